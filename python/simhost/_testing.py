"""Tests as cocotb writes them: the ``@simhost.test(...)`` decorator, and one test run in this
process (the runner, ``python3 -m simhost.test``, runs each in a process of its own)."""
from __future__ import annotations

import importlib.util
import inspect
import os
import re
import sys
import time
import traceback
from dataclasses import dataclass, field
from typing import Any, Callable, Optional, Union

from . import _core
from ._args import printable

__all__ = ["TestOptions", "test"]


@dataclass(frozen=True)
class TestOptions:
    """What ``@simhost.test(...)`` says of a test; the Simulation it gets is
    ``Simulation(model, **simulation)``."""

    timeout_time: Any = None
    timeout_unit: str = "ns"
    expect_fail: bool = False
    expect_error: tuple = ()
    skip: bool = False
    model: Any = None
    simulation: dict = field(default_factory=dict)


def test(_function: Optional[Callable] = None, *, timeout_time: Any = None, timeout_unit: str = "ns",
         expect_fail: bool = False, expect_error: Union[type, tuple] = (), skip: bool = False, model: Any = None,
         **simulation: Any) -> Any:
    """Marks a test for ``python3 -m simhost.test``: an async or plain function taking the
    Simulation, as cocotb's ``@cocotb.test()``. ``@simhost.test`` works without parentheses.

    Parameters
    ----------
    timeout_time, timeout_unit
        An async test still running after this much simulated time fails with SimTimeoutError.
    expect_fail
        The test passes if it fails an assertion, and fails if it passes.
    expect_error
        An exception type (or a tuple of them): the test passes if it raises one.
    skip
        Not run; reported as skipped.
    model, **simulation
        The Simulation the test gets: ``Simulation(model, **simulation)`` (manifest,
        resolution, stop_delta, stop_time).
    """
    if isinstance(expect_error, type):
        expect_error = (expect_error,)
    if not isinstance(expect_error, tuple) or not all(isinstance(e, type) and issubclass(e, BaseException)
                                                      for e in expect_error):
        raise _core.ArgumentError(f"test: expect_error is an exception type or a tuple of them, not "
                                  f"{_core._excerpt(repr(expect_error))}")
    unknown = set(simulation) - {"manifest", "resolution", "stop_delta", "stop_time"}
    if unknown:
        raise _core.ArgumentError(f"test: unexpected keyword argument '{_core._excerpt(sorted(unknown)[0])}'")
    options = TestOptions(timeout_time, timeout_unit, bool(expect_fail), expect_error, bool(skip), model, simulation)

    def mark(function: Callable) -> Callable:
        if not callable(function):
            raise _core.ArgumentError(f"test: decorates a function, not {_core._excerpt(repr(function))}")
        if timeout_time is not None and not inspect.iscoroutinefunction(function):
            raise _core.ArgumentError(f"test: {function.__name__}: timeout_time needs an async test (a plain "
                                      f"function runs the simulation itself)")
        function._simhost_test = options
        return function

    if _function is not None:
        if not callable(_function):
            raise _core.ArgumentError(f"test: decorates a function, not {_core._excerpt(repr(_function))}")
        return mark(_function)
    return mark


def module_name(path: str) -> str:
    """The module name a test file is imported as: its stem, made an identifier."""
    stem = os.path.splitext(os.path.basename(path))[0]
    return re.sub(r"\W", "_", stem) or "_"


def load_tests(path: str) -> list:
    """The tests of the file `path` in the order they are defined: [(name, function)]."""
    name = module_name(path)
    if name in sys.modules:  # a file named simhost.py or os.py: imported beside that module, not over it
        name = f"_simhost_test_{name}"
    folder = os.path.dirname(os.path.abspath(path))
    if folder not in sys.path:
        sys.path.insert(0, folder)
    spec = importlib.util.spec_from_file_location(name, path)
    if spec is None or spec.loader is None:
        raise ImportError(f"{path}: not a Python file")
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    tests = [(n, f) for n, f in vars(module).items()
             if callable(f) and isinstance(getattr(f, "_simhost_test", None), TestOptions)]
    tests.sort(key=lambda nf: getattr(getattr(nf[1], "__code__", None), "co_firstlineno", 0))
    return tests


def _one_line(e: BaseException) -> str:
    text = str(e).strip().splitlines()
    return f"{type(e).__name__}: {printable(text[0])}" if text else type(e).__name__


def run_one(function: Callable, options: TestOptions) -> dict:
    """Runs one test in this process: {status PASS/FAIL/SKIP, message, traceback, sim_time_fs,
    real_time_s}."""
    from ._simulation import Simulation
    from .triggers import with_timeout

    result = {"status": "SKIP", "message": "skip=True", "traceback": "", "sim_time_fs": 0, "real_time_s": 0.0}
    if options.skip:
        return result
    start = time.perf_counter()
    outcome: Optional[BaseException] = None
    sim = None
    try:
        sim = Simulation(options.model, **options.simulation)
        if inspect.iscoroutinefunction(function):
            if options.timeout_time is not None:
                async def timed(s: Any) -> Any:
                    return await with_timeout(function(s), options.timeout_time, options.timeout_unit)
                timed.__name__ = function.__name__
                sim.run_test(timed)
            else:
                sim.run_test(function)
        else:
            function(sim)
    except KeyboardInterrupt:
        raise
    except BaseException as e:  # noqa: B902 - the test's outcome (a sys.exit() in it too)
        outcome = e
    finally:
        if sim is not None:
            try:
                result["sim_time_fs"] = sim.now[0]
            except _core.Error:
                pass
            try:
                sim.close()
                result["sim_time_fs"] = sim.stats()["simulated_to_fs"]
            except Exception as e:  # noqa: BLE001 - a waveform that could not be finished
                outcome = outcome or e
    result["real_time_s"] = time.perf_counter() - start
    expected = options.expect_error or ((AssertionError,) if options.expect_fail else ())
    if expected:
        if outcome is not None and isinstance(outcome, expected):
            result.update(status="PASS", message="")
        elif outcome is None:
            result.update(status="FAIL", message=f"the test passed, but it was expected to raise "
                                                 f"{' or '.join(e.__name__ for e in expected)}")
        else:
            result.update(status="FAIL", message=_one_line(outcome),
                          traceback="".join(traceback.format_exception(outcome)))
    elif outcome is None:
        result.update(status="PASS", message="")
    else:
        result.update(status="FAIL", message=_one_line(outcome), traceback="".join(traceback.format_exception(outcome)))
    return result
