"""A clock driven on an input port by a task of the running testbench."""
from __future__ import annotations

from typing import Any, Optional

from . import _core
from ._args import checked
from .triggers import Task, Timer, _duration_fs, _Scheduler

__all__ = ["Clock"]


class Clock:
    """Drives `signal`, an input port, with a clock of `period` in `unit` (a number; or a time
    such as "10 ns" with no unit): ``1`` for the first half period (``0`` with start_high=False),
    then the other value for the rest, and so on. As the port starts at U, and U to 1 is no
    edge, the first rising edge is at one period. An odd number of femtoseconds gives the
    first half the smaller part."""

    @checked
    def __init__(self, signal: str, period: Any, unit: Optional[str] = "fs", start_high: bool = True) -> None:
        if not isinstance(signal, str):
            raise _core.ArgumentError(f"Clock: the signal is named by a str, not {_core._excerpt(repr(signal))}")
        if isinstance(period, str) and unit == "fs":
            unit = None  # "10 ns" carries its unit
        self.signal = signal
        self.period_fs = _duration_fs(period, unit, "Clock")
        if self.period_fs < 2:
            raise _core.StimulusError("Clock: the period must be at least 2 fs (two halves)")
        self.start_high = bool(start_high)
        self.task: Optional[Task] = None

    @checked
    def start(self, start_high: Optional[bool] = None) -> Task:
        """Starts the clock as a task of the running testbench; returns the task (cancel() it,
        or stop(), to stop the clock)."""
        scheduler = _Scheduler.running("Clock.start")
        if self.task is not None and not self.task.done():
            raise _core.Error(f"Clock.start: the clock on {_core._excerpt(self.signal)} is running already")
        high = self.start_high if start_high is None else bool(start_high)
        self.task = Task(self._drive(scheduler.sim, high), name=f"Clock({self.signal})")
        scheduler.start(self.task)
        return self.task

    @checked
    def stop(self) -> None:
        if self.task is not None:
            self.task.cancel()

    async def _drive(self, sim: Any, high: bool) -> None:
        first = self.period_fs // 2
        halves = ((("1" if high else "0"), Timer(first)), (("0" if high else "1"), Timer(self.period_fs - first)))
        set_ = sim.set
        name = self.signal
        while True:
            for value, timer in halves:
                set_(name, value)
                await timer

    def __repr__(self) -> str:
        return f"Clock({self.signal!r}, {self.period_fs}, 'fs')"
