"""Write the binary stimulus form from numpy arrays (its layout: docs/command.md)."""
from __future__ import annotations

import os
import struct
import tempfile
from typing import Iterable, Optional, Sequence, Union

import numpy as np

from . import _core

__all__ = ["write_stimulus"]

_MAGIC = b"\x89STIM\r\n\x1a"
_VERSION = 1
_FIXED_HEADER = 40
# One record: step, delta, signal index, value; little-endian, 24 bytes.
_RECORD = np.dtype([("step", "<i8"), ("delta", "<u4"), ("signal", "<u4"), ("value", "<u8")])
_CODES = {c: i for i, c in enumerate("UX01ZWLH-")}


def _unit_fs(unit: Union[str, int]) -> int:
    if isinstance(unit, (int, np.integer)) and not isinstance(unit, bool):
        if unit < 1:
            raise ValueError(f"write_stimulus: unit {unit} fs: at least 1 fs")
        return int(unit)
    if isinstance(unit, str):
        text = unit.strip()
        count, _, name = text.rpartition(" ")
        size = _core._time_unit_fs(name)
        if size is not None and (count == "" or count.isdigit()) and int(count or 1) >= 1:
            return int(count or 1) * size
    raise ValueError(f"write_stimulus: bad unit {unit!r} (expected fs, ps, ns, us, ms or sec, e.g. '1 ps', "
                     "or femtoseconds as an int)")


_CHARS = np.array(sorted(_CODES))
_CODE_OF_SORTED = np.array([_CODES[c] for c in _CHARS], dtype="<u8")


def _logic_codes(vals: np.ndarray, names: np.ndarray, events: np.ndarray) -> np.ndarray:
    """The std_ulogic codes of `vals` (characters, Logic values or codes 0..8)."""
    if vals.dtype.kind in "iu":
        ok = (vals >= 0) & (vals <= 8)
        codes = vals.astype("<u8")
    else:
        text = vals.astype(str) if vals.dtype.kind in "US" else np.array(
            [str(v) if isinstance(v, str) else "UX01ZWLH-"[int(v)]
             if isinstance(v, (int, np.integer)) and not isinstance(v, bool) and 0 <= v <= 8 else "?" for v in vals], dtype=str)
        at = np.searchsorted(_CHARS, text).clip(0, len(_CHARS) - 1)
        ok = _CHARS[at] == text
        codes = _CODE_OF_SORTED[at]
    if not ok.all():
        i = int(np.flatnonzero(~ok)[0])
        raise ValueError(f"write_stimulus: event {int(events[i])}: bad value {vals[i]!r} for {names[i]} "
                         "(expected one of U X 0 1 Z W L H - or a code 0..8)")
    return codes


def _header(unit_fs: int, records: int, names: Sequence[str], real: Sequence[bool]) -> bytes:
    table = bytearray()
    for name, is_real in zip(names, real):
        raw = name.encode("utf-8", "surrogateescape")  # a name read from bytes keeps them
        table += struct.pack("<II", 1 if is_real else 0, len(raw)) + raw + b"\0" * (-len(raw) % 8)
    fixed = _MAGIC + struct.pack("<IIqQII", _VERSION, _FIXED_HEADER + len(table), unit_fs, records, len(names), 0)
    return fixed + bytes(table)


def write_stimulus(path: Union[str, os.PathLike], times: np.ndarray, signals: Sequence, values: Sequence,
                   deltas: Optional[np.ndarray] = None, *, unit: Union[str, int] = "fs",
                   reals: Iterable[str] = ()) -> int:
    """Write events to a binary stimulus file, which ``simhost run --stimulus``, ``run_stimulus``
    and the sweep read as they read a text one (they tell the two apart by the first bytes).

    Parameters
    ----------
    path : str or os.PathLike
        The file to write (replaced if it exists).
    times : numpy.ndarray of int
        Each event's time, in `unit`s, non-negative, in non-decreasing order.
    signals : sequence of str
        Each event's input port, by its name in the model's manifest (case does not matter).
    values : sequence
        Each event's value: for a std_ulogic port one of ``U X 0 1 Z W L H -`` (a str or a
        ``Logic``) or its code 0..8; for a port named in `reals` a finite float.
    deltas : numpy.ndarray of int, optional
        Each event's delta cycle at its time (default 0 for all).
    unit : str or int, default "fs"
        The time unit of `times`: "fs", "ps", "ns", "us", "ms", "sec", optionally with a count
        ("10 ps"), or femtoseconds as an int.
    reals : iterable of str
        The real ports among `signals`: their values are floats.

    Returns
    -------
    int
        The number of events written.

    Raises
    ------
    ValueError
        Arrays of different lengths, a negative time or delta, a bad std_ulogic value, a real
        value that is not finite, a bad unit. The order of the events and the names against the
        model's manifest are checked when the file is read, with the text form's messages (the
        record number, 1 first, where the text gives the line).

    Examples
    --------
    >>> import numpy as np, simhost
    >>> simhost.write_stimulus("s.bin", np.array([0, 5, 5]), ["input_0", "input_0", "input_1"],
    ...                        ["1", "0", "1"], deltas=np.array([0, 0, 1]), unit="ns")
    3
    """
    unit_fs = _unit_fs(unit)
    times = np.asarray(times)
    n = len(times)
    sig = np.asarray(signals)
    if sig.ndim != 1 or times.ndim != 1 or len(sig) != n or len(values) != n:
        raise ValueError(f"write_stimulus: times, signals and values must be 1-D of one length "
                         f"(got {n}, {len(sig)}, {len(values)})")
    if deltas is None:
        deltas = np.zeros(n, dtype=np.int64)
    deltas = np.asarray(deltas)
    if deltas.shape != (n,):
        raise ValueError(f"write_stimulus: deltas must be 1-D of the length of times ({n}), got {deltas.shape}")
    if n and not np.issubdtype(times.dtype, np.integer):
        raise ValueError(f"write_stimulus: times must be integers (in units of {unit}), got {times.dtype}")
    if n and (times.min() < 0 or deltas.min() < 0 or deltas.max() > 0xFFFFFFFF):
        raise ValueError("write_stimulus: a time is negative, or a delta outside 0..4294967295")
    names, index = np.unique(sig.astype(str), return_inverse=True)
    real_names = {str(r).lower() for r in reals}
    is_real = np.array([str(name).lower() in real_names for name in names], dtype=bool)
    real_event = is_real[index] if n else np.zeros(0, dtype=bool)

    bits = np.zeros(n, dtype="<u8")
    raw = np.asarray(values)
    if raw.ndim != 1:
        raw = np.asarray(values, dtype=object)
    if real_event.any():
        try:
            floats = raw[real_event].astype(np.float64)
        except (TypeError, ValueError) as e:
            raise ValueError(f"write_stimulus: a real port's value is not a number: {e}") from None
        bad = np.flatnonzero(~np.isfinite(floats))
        if len(bad):
            at = int(np.flatnonzero(real_event)[bad[0]])
            raise ValueError(f"write_stimulus: event {at}: bad value {raw[at]!r} for {names[index[at]]} "
                             "(a real is finite: inf and nan are not values of a VHDL real)")
        bits[real_event] = floats.view("<u8")
    logic = ~real_event
    if logic.any():
        bits[logic] = _logic_codes(raw[logic], names[index[logic]], np.flatnonzero(logic))
    records = np.empty(n, dtype=_RECORD)
    records["step"] = times
    records["delta"] = deltas
    records["signal"] = index
    records["value"] = bits
    header = _header(unit_fs, n, [str(x) for x in names], list(is_real))
    # Written beside the target and renamed over it: a failed write leaves no partial file.
    path = os.fspath(path)
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix=".stimulus-", suffix=".tmp")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(header)
            f.write(records.tobytes())
        os.chmod(tmp, 0o666 & ~_umask())
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise
    return n


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask
