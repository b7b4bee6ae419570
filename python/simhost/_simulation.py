"""The package's Simulation: the compiled one, with recordings as `Recording`, times in any
unit, a logger in simulated time, and the coroutine testbenches of `simhost.triggers`."""
from __future__ import annotations

import logging
from typing import Any, Callable, Coroutine, Iterable, Optional, Union

from . import _core
from ._args import checked
from ._log import sim_logger
from ._traces import Recording
from .triggers import Task, _Scheduler

class Simulation(_core.Simulation):
    __doc__ = _core.Simulation.__doc__

    @checked
    def record(self, signals: Union[str, Iterable[str], None] = None) -> Recording:
        """Records the changes of some signals (names or globs; all by default) from now on.

        Returns
        -------
        Recording
            Grows as the simulation runs; it outlives the Simulation.
        """
        return Recording._live(super().record(signals))

    @checked
    def time(self, unit: str = "fs") -> float:
        """The current time (``now[0]``) as a float in `unit` (fs, ps, ns, us, ms, sec or s)."""
        size = _core._time_unit_fs(unit) if isinstance(unit, str) else None  # the units of every time
        if size is None:
            raise _core.StimulusError(
                f"time: unknown unit {_core._excerpt(repr(unit))} (expected one of fs ps ns us ms sec)")
        return self.now[0] / size

    @property
    def log(self) -> logging.Logger:
        """The logger "simhost.sim": its records carry ``sim_time_fs``, this Simulation's time,
        and print to standard error as cocotb's do (``   126.00ns INFO     simhost.sim  message``)."""
        return sim_logger(self)

    @checked
    def start_soon(self, coro: Union[Coroutine, Task], name: Optional[str] = None) -> Task:
        """Starts the coroutine `coro` (or a Task not yet started) as a task beside the running
        test (or, before run_test, at its start). It first runs after the tasks already due at
        this point.

        Returns
        -------
        Task
            Awaitable (its result) and cancellable.
        """
        if isinstance(coro, Task):
            if coro._started:
                raise _core.Error(f"start_soon: {coro!r} has been started already")
            task = coro
        else:
            task = Task(coro, name)
        scheduler = _Scheduler.current
        if scheduler is not None and scheduler.sim is self:
            scheduler.start(task)
        else:
            task._started = True
            self.__dict__.setdefault("_pending_tasks", []).append(task)
        return task

    @checked
    def run_test(self, test: Callable[..., Coroutine], *args: Any) -> Any:
        """Runs the testbench ``test(self, *args)`` (an async function) to its end.

        Returns the test's result; raises its exception, or that of a task that failed with
        no one awaiting it (see simhost.triggers). The tasks still running at the end are
        cancelled. A simulation with nothing left to do while the test awaits is a
        simhost.Error naming the trigger. Inside the test, the blocking runs (run_until,
        run_for, run, run_until_change, run_stimulus) are refused: triggers run the simulation.
        """
        if _Scheduler.current is not None:
            raise _core.Error("run_test: a test is running already")
        if not callable(test):
            raise _core.ArgumentError(f"run_test: the test is not callable: {_core._excerpt(repr(test))}")
        coro = test(self, *args)
        if not hasattr(coro, "send"):
            raise _core.ArgumentError(f"run_test: {_core._excerpt(getattr(test, '__qualname__', repr(test)))} is not an "
                                      f"async function (it returned {_core._excerpt(repr(coro))})")
        scheduler = _Scheduler(self)
        main = Task(coro, getattr(test, "__name__", None))
        scheduler.start(main)
        for task in self.__dict__.pop("_pending_tasks", []):
            scheduler.start(task)
        return scheduler.run(main)
