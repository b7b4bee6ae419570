"""Drive a compiled simulation model from Python: set inputs, run, read and record signals, and
write testbenches as cocotb users do.

The package wraps ``simhost._core``, the compiled extension over libsimhost's ``Simulation``;
the modules beside it are written in Python over the same names. ``simhost.sweep`` and
``simhost.test`` are functions (the sweep; the test decorator) and ``python3 -m`` commands.
"""
import sys as _sys

# numpy first: without it the package cannot load, and the message says for which interpreter.
try:
    import numpy as _numpy  # noqa: F401
except ImportError as _e:
    raise ImportError(
        f"simhost needs numpy, which {_sys.executable} (Python {_sys.version.split()[0]}) cannot import: install it "
        "for that interpreter (Debian: apt install python3-numpy; in a venv, make it with --system-site-packages)"
    ) from _e
del _sys, _numpy

from ._core import (
    STD_ULOGIC,
    ArgumentError,
    Error,
    ManifestError,
    ModelFault,
    ModelLoadError,
    StimulusError,
    WaveError,
    __version__,
    default_model,
)
from ._values import Logic
from ._simulation import Simulation
from ._traces import Recording, Trace
from ._waves import read_wave
from .triggers import (CancelledError, Combine, Edge, Event, FallingEdge, First, Lock, NextDelta, Queue, QueueEmpty,
                       QueueFull, ReadOnly, RisingEdge, SimTimeoutError, Task, Timer, Trigger, with_timeout)
from ._clock import Clock
from ._log import SimTimeFormatter
from ._testing import test
from ._sweep import Job, sweep, write_junit
from ._stimulus import write_stimulus

# The classes and exceptions show, pickle and document as members of the package.
for _cls in (ArgumentError, Error, ManifestError, ModelFault, ModelLoadError, Recording, Simulation, StimulusError,
             Trace, WaveError, CancelledError, SimTimeoutError, QueueEmpty, QueueFull, Logic):
    _cls.__module__ = __name__
del _cls

__all__ = [
    "CancelledError",
    "Clock",
    "Combine",
    "Edge",
    "Event",
    "FallingEdge",
    "First",
    "Lock",
    "Logic",
    "NextDelta",
    "Queue",
    "QueueEmpty",
    "QueueFull",
    "ReadOnly",
    "RisingEdge",
    "SimTimeFormatter",
    "SimTimeoutError",
    "Task",
    "Timer",
    "Trigger",
    "with_timeout",
    "STD_ULOGIC",
    "ArgumentError",
    "Error",
    "Job",
    "ManifestError",
    "ModelFault",
    "ModelLoadError",
    "Recording",
    "Simulation",
    "StimulusError",
    "Trace",
    "WaveError",
    "__version__",
    "default_model",
    "read_wave",
    "sweep",
    "test",
    "write_junit",
    "write_stimulus",
]
