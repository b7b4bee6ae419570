"""Waveform files read back as a Recording."""
from __future__ import annotations

import os
from typing import Iterable, Union

from . import _core
from ._core import WaveError
from ._args import checked
from ._traces import Recording, Trace


@checked
def read_wave(path: Union[str, "os.PathLike[str]"], signals: Union[str, Iterable[str], None] = None) -> Recording:
    """Reads a VCD or FST file (written by simhost or another tool) into a Recording.

    Parameters
    ----------
    path : str or os.PathLike
        The file; VCD or FST is told by its first byte, not its name.
    signals : str or list of str, optional
        Names or globs of the signals to read (all by default). A name carries its scope path
        ("tb.dut.input_0") when the file's variables lie in more than one scope.

    Returns
    -------
    Recording
        Scalar variables (std_ulogic, bit: '0' and '1') and reals, times in femtoseconds; one
        value per time (the last of a time step, as Simulation.record keeps them). Vectors are
        left out. ``truncated`` is True for a VCD cut short (the changes before the cut are
        there; ``truncation`` says where).

    Raises
    ------
    WaveError
        For a file that cannot be read, is not a waveform, is malformed (its line), an FST cut
        short or never finished, or a pattern that matches no signal.
    """
    traces, truncated, where = _core._read_wave(path, signals)
    # The reader tells names apart regardless of ASCII case; a Recording regardless of any
    # case (str.lower): two names one only in the other's non-ASCII case would be one signal.
    seen: dict = {}
    for t in traces:
        other = seen.setdefault(t[0].lower(), t[0])
        if other != t[0]:
            raise WaveError(f"{os.fsdecode(path)}: two variables named \"{_core._excerpt(other)}\" and "
                            f"\"{_core._excerpt(t[0])}\": signals are told apart by name, regardless of case; "
                            "select the others to read them")
    rec = Recording([Trace(*t, _copy=False) for t in traces], truncated=truncated)
    rec.truncation = where or None
    return rec
