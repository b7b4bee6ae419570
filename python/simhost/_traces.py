"""Recorded signals as numpy arrays: `Trace` (one signal) and `Recording` (several, by name).

A Trace holds a signal's changes: ``times`` in femtoseconds (int64, increasing) and ``values``
from each time on (std_ulogic codes as uint8, ``STD_ULOGIC[code]``, or float64 for reals). Its
arrays are read-only, so that one Trace can be handed out again while nothing changed.
"""
from __future__ import annotations

from collections.abc import Mapping
from typing import Any, Iterable, Iterator, Union

import numpy as np

from . import _core
from ._args import checked

STD_ULOGIC = _core.STD_ULOGIC
_CHARS = np.array(list(STD_ULOGIC), dtype="<U1")
_KINDS = ("std_ulogic", "real")
_FS_PER_SECOND = 10**15


def _pandas(what: str) -> Any:
    try:
        import pandas
    except ImportError:
        raise ImportError(f"{what} needs pandas, which is not installed (Debian: python3-pandas)") from None
    return pandas


def _frozen(name: str, what: str, array: Any, dtype: Any, copy: bool) -> np.ndarray:
    try:
        a = np.array(array, dtype=dtype, copy=copy)
    except (TypeError, ValueError, OverflowError):
        raise _core.ArgumentError(f"Trace {_core._excerpt(name)}: {what} are not an array of {np.dtype(dtype)}: "
                                  f"{_core._excerpt(repr(array))}") from None
    if a.ndim != 1:
        raise _core.StimulusError(f"Trace {_core._excerpt(name)}: expected one-dimensional {what}, not an array of shape {a.shape}")
    a.flags.writeable = False
    return a


_INT64 = np.iinfo(np.int64)


def _time_fs(time: Any) -> int:
    """One time in femtoseconds: an integer within 64 bits (before 0 too: nothing is recorded
    there), or any time the Simulation takes ("10 ns", (1.5, "ns")); StimulusError otherwise."""
    if isinstance(time, (int, np.integer)) and not isinstance(time, bool):
        if not _INT64.min <= time <= _INT64.max:
            raise _core.StimulusError(f"at: time {int(time)} fs is out of the 64-bit range")
        return int(time)
    return _core._time_fs(time, "at")


def _times_fs(times: Any) -> Any:
    """An array of times in femtoseconds, each as `_time_fs` takes it."""
    if isinstance(times, np.ndarray) and times.dtype.kind in "iu":
        if times.dtype.kind == "u" and times.size and times.max() > _INT64.max:
            raise _core.StimulusError(f"at: time {int(times.max())} fs is out of the 64-bit range")
        return times.astype(np.int64, copy=False)
    return np.array([_time_fs(t) for t in times], dtype=np.int64)


class Trace:
    """One recorded signal: its changes from the start of the recording.

    Parameters
    ----------
    name : str
        The signal's name.
    kind : {"std_ulogic", "real"}
    times : array_like of int
        Times of the changes in femtoseconds, increasing.
    values : array_like
        The value from each time on: std_ulogic codes (uint8, index into ``STD_ULOGIC``) or floats.
    """

    __slots__ = ("name", "kind", "times", "values")

    def __init__(self, name: str, kind: str, times: Any, values: Any, *, _copy: bool = True) -> None:
        if kind not in _KINDS:
            raise _core.StimulusError(f"Trace {_core._excerpt(name)}: kind {_core._excerpt(repr(kind))} is not one of {_KINDS}")
        self.name = str(name)
        self.kind = kind
        self.times = _frozen(name, "times", times, np.int64, _copy)
        self.values = _frozen(name, "values", values, np.float64 if kind == "real" else np.uint8, _copy)
        if len(self.times) != len(self.values):
            raise _core.StimulusError(f"Trace {_core._excerpt(name)}: {len(self.times)} times and {len(self.values)} values")

    def __reduce__(self) -> tuple:
        return (Trace, (self.name, self.kind, np.array(self.times), np.array(self.values)))

    def __len__(self) -> int:
        return len(self.times)

    def __repr__(self) -> str:
        return f"<simhost.Trace {self.name}: {len(self.times)} changes>"

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Trace):
            return NotImplemented
        if self.kind == "real" and other.kind == "real":
            # Reals by their bits: NaN equals itself, -0.0 differs from 0.0.
            same_values = np.array_equal(self.values.view(np.uint64), other.values.view(np.uint64))
        else:
            same_values = np.array_equal(self.values, other.values)
        return (self.name == other.name and self.kind == other.kind and np.array_equal(self.times, other.times)
                and same_values)

    __hash__ = None

    @property
    def values_str(self) -> np.ndarray:
        """The std_ulogic values as one-character strings (a numpy array of '<U1')."""
        if self.kind == "real":
            raise TypeError(f"values_str: {_core._excerpt(self.name)} is a real signal (its values are floats already)")
        return _CHARS[self.values]

    @checked
    def at(self, time: Any) -> Any:
        """The value at the end of the time step at `time`: the last change at or before it.

        Parameters
        ----------
        time : time or array_like of times
            "10 ns", (1.5, "ns"), femtoseconds; or an array of them (numpy integers of
            femtoseconds are looked up together, by one ``searchsorted``).

        Returns
        -------
        str or float, or numpy.ndarray
            A std_ulogic character or a float; for an array, an array of the same shape
            ('<U1' characters or float64).

        Raises
        ------
        StimulusError
            For a bad time, or one before the first change (also a ValueError).
        """
        scalar = not isinstance(time, (list, range, np.ndarray))
        if not scalar:
            fs = _times_fs(time)
        else:
            fs = np.array([_time_fs(time)], dtype=np.int64)
        i = np.searchsorted(self.times, fs, side="right") - 1
        if i.size and i.min() < 0:
            first = fs.ravel()[np.argmin(i.ravel())]
            raise _core.StimulusError(f"at: {_core._excerpt(self.name)}: nothing recorded at or before "
                                      f"{_core._format_fs(int(first))}")
        if self.kind == "real":
            got = self.values[i]
            return float(got[0]) if scalar else got
        got = _CHARS[self.values[i]]
        return str(got[0]) if scalar else got

    @checked
    def to_pandas(self) -> Any:
        """The changes as a pandas DataFrame.

        Returns
        -------
        pandas.DataFrame
            Indexed by ``time_fs`` (int64), with columns ``time_s`` (float seconds) and
            ``value`` (a categorical of the nine std_ulogic characters, or floats).

        Raises
        ------
        ImportError
            Without pandas.
        """
        pd = _pandas("Trace.to_pandas")
        index = pd.Index(self.times, name="time_fs")
        return pd.DataFrame({"time_s": self.times / _FS_PER_SECOND, "value": _pandas_values(pd, self, None)},
                            index=index)


def _pandas_values(pd: Any, trace: "Trace", rows: Any) -> Any:
    """The trace's values (at the changes, or forward-filled at the row indices `rows`, -1 for
    before the first change) as a pandas column."""
    if trace.kind == "real":
        if rows is None:
            return trace.values
        out = trace.values[np.maximum(rows, 0)].astype(np.float64)
        out[rows < 0] = np.nan
        return out
    codes = trace.values.astype(np.int8) if rows is None else np.where(rows < 0, -1, trace.values[np.maximum(rows, 0)]).astype(np.int8)
    return pd.Categorical.from_codes(codes, categories=list(STD_ULOGIC))


class Recording(Mapping):
    """Recorded signals by name (case-insensitive), as a read-only mapping of name to Trace.

    ``Simulation.record()`` gives one that grows as the simulation runs (reading a trace takes
    the changes so far, the open time step's value included; the same Trace object is handed out
    again while nothing changed); ``read_wave`` and unpickling give fixed ones. Iteration gives
    the names in recording order; ``len`` their number.
    """

    def __init__(self, traces: Iterable["Trace"] = (), truncated: Union[bool, str] = False) -> None:
        self._core = None
        self._traces = {}
        for t in traces:
            self._traces[t.name.lower()] = t
        self._cache = {}
        #: True when the file read was cut short: the traces hold the part before the cut,
        #: and ``truncation`` says where.
        self.truncated = bool(truncated)
        self.truncation = None

    @classmethod
    def _live(cls, core: Any) -> "Recording":
        r = cls()
        r._core = core
        return r

    def __reduce__(self) -> tuple:
        return (Recording, ([self[name] for name in self.names], self.truncated))

    @property
    def names(self) -> list:
        """The recorded signals' names, in order."""
        if self._core is not None:
            return list(self._core.names)
        return [t.name for t in self._traces.values()]

    @property
    def nbytes(self) -> int:
        """Memory the recorded changes take."""
        if self._core is not None:
            return self._core.nbytes
        return sum(t.times.nbytes + t.values.nbytes for t in self._traces.values())

    def __getitem__(self, name: str) -> "Trace":
        if not isinstance(name, str):
            raise KeyError(name)
        if self._core is None:
            try:
                return self._traces[name.lower()]
            except KeyError:
                raise KeyError(f"not recorded: {_core._excerpt(name)}") from None
        key = self._core._key(name)
        lower = name.lower()
        hit = self._cache.get(lower)
        if hit is not None and hit[0] == key:
            return hit[1]
        trace = Trace(*self._core._arrays(name), _copy=False)
        self._cache[lower] = (key, trace)
        return trace

    def __contains__(self, name: object) -> bool:
        if not isinstance(name, str):
            return False
        if self._core is not None:
            return name in self._core
        return name.lower() in self._traces

    def __iter__(self) -> Iterator[str]:
        return iter(self.names)

    def __len__(self) -> int:
        return len(self.names)

    def __repr__(self) -> str:
        cut = ", truncated" if self.truncated else ""
        return f"<simhost.Recording of {len(self)} signals{cut}>"

    @checked
    def to_pandas(self) -> Any:
        """Every trace in one pandas DataFrame, one row per time at which some signal changed.

        Returns
        -------
        pandas.DataFrame
            Indexed by ``time_fs`` (the union of the change times), with a ``time_s`` column and
            one column per signal holding its value from that time on (a categorical of the nine
            std_ulogic characters, or floats; missing before the signal's first change).

        Raises
        ------
        ImportError
            Without pandas.
        """
        pd = _pandas("Recording.to_pandas")
        traces = [self[name] for name in self.names]
        times = np.unique(np.concatenate([t.times for t in traces])) if traces else np.empty(0, np.int64)
        columns = {"time_s": times / _FS_PER_SECOND}
        for t in traces:
            columns[t.name] = _pandas_values(pd, t, np.searchsorted(t.times, times, side="right") - 1)
        return pd.DataFrame(columns, index=pd.Index(times, name="time_fs"))
