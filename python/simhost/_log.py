"""Logging in simulated time: records of `Simulation.log` carry the simulated time and print as
cocotb's do (``   126.00ns INFO     simhost.sim   message``)."""
from __future__ import annotations

import logging
import sys
import weakref
from typing import Any, Optional

__all__ = ["SimTimeFormatter", "sim_logger"]

LOGGER_NAME = "simhost.sim"


class SimTimeFormatter(logging.Formatter):
    """`record.sim_time_fs` in nanoseconds with two decimals, the level, the logger's name and the
    message, as cocotb's log lines; "-.--ns" for a record with no simulated time."""

    def format(self, record: logging.LogRecord) -> str:
        fs = getattr(record, "sim_time_fs", None)
        when = f"{fs / 1e6:.2f}ns" if fs is not None else "-.--ns"
        line = f"{when:>11} {record.levelname:<8} {record.name:<20} {record.getMessage()}"
        if record.exc_info and not record.exc_text:
            record.exc_text = self.formatException(record.exc_info)
        if record.exc_text:
            line += "\n" + record.exc_text
        if record.stack_info:
            line += "\n" + self.formatStack(record.stack_info)
        return line


class _SimTime(logging.Filter):
    """Adds `sim_time_fs`, the current time of the Simulation whose log it is (after close(), the
    time it ran to; None if there is none)."""

    def __init__(self) -> None:
        super().__init__()
        self.sim: Optional[weakref.ref] = None

    def filter(self, record: logging.LogRecord) -> bool:
        sim = self.sim() if self.sim is not None else None
        fs = None
        if sim is not None:
            try:
                fs = sim.now[0]
            except Exception:  # noqa: BLE001 - closed, or stopped on a fault
                try:
                    fs = sim.stats()["simulated_to_fs"]
                except Exception:  # noqa: BLE001
                    fs = None
        record.sim_time_fs = fs
        return True


class _Stderr(logging.StreamHandler):
    """To whatever sys.stderr is at each record (pytest and the test runner replace it)."""

    @property
    def stream(self) -> Any:
        return sys.stderr

    @stream.setter
    def stream(self, value: Any) -> None:
        pass


_filter = _SimTime()


def sim_logger(sim: Any) -> logging.Logger:
    """The logger "simhost.sim", its records timed by `sim` (one Simulation per process). Set
    up once: level INFO, a handler to standard error with SimTimeFormatter, not propagated (add
    handlers to it to send its records elsewhere)."""
    log = logging.getLogger(LOGGER_NAME)
    if _filter not in log.filters:
        log.addFilter(_filter)
        handler = _Stderr()
        handler.setFormatter(SimTimeFormatter())
        log.addHandler(handler)
        log.setLevel(logging.INFO)
        log.propagate = False
    _filter.sim = weakref.ref(sim)
    return log
