"""Drive a compiled simulation model from Python: set inputs, run, read and record signals.

The package wraps ``simhost._core``, the compiled extension over libsimhost's ``Simulation``;
the modules beside it are written in Python over the same names.
"""
from ._core import (
    STD_ULOGIC,
    Error,
    ManifestError,
    ModelFault,
    ModelLoadError,
    StimulusError,
    WaveError,
    __version__,
    default_model,
)
from ._simulation import Simulation
from ._traces import Recording, Trace

# The classes and exceptions show, pickle and document as members of the package.
for _cls in (Error, ManifestError, ModelFault, ModelLoadError, Recording, Simulation, StimulusError, Trace, WaveError):
    _cls.__module__ = __name__
del _cls

__all__ = [
    "STD_ULOGIC",
    "Error",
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
]
