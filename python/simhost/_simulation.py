"""The package's Simulation: the compiled one, with recordings as `Recording`, times in any
unit, and the coroutine testbenches of `simhost.triggers`."""
from . import _core
from ._traces import Recording

_UNIT_FS = {"fs": 1, "ps": 10**3, "ns": 10**6, "us": 10**9, "ms": 10**12, "sec": 10**15, "s": 10**15}


class Simulation(_core.Simulation):
    __doc__ = _core.Simulation.__doc__

    def record(self, signals=None):
        """Records the changes of some signals (names or globs; all by default) from now on.

        Returns
        -------
        Recording
            Grows as the simulation runs; it outlives the Simulation.
        """
        return Recording._live(super().record(signals))

    def time(self, unit="fs"):
        """The current time (``now[0]``) as a float in `unit` (fs, ps, ns, us, ms, sec or s)."""
        try:
            size = _UNIT_FS[unit.lower()]
        except (KeyError, AttributeError):
            raise _core.StimulusError(f"time: unknown unit {unit!r} (expected one of fs ps ns us ms sec)") from None
        return self.now[0] / size
