"""pytest support: ``pytest -p simhost.pytest_plugin`` (registered as the entry point
``simhost`` of the group ``pytest11`` once the package is installed).

- The fixture ``sim`` gives each test a fresh ``simhost.Simulation()`` (the model built with the
  package; the marker ``@pytest.mark.simhost(model=..., stop_time=..., ...)`` passes other
  arguments to Simulation).
- After every test, whatever it did, its Simulation and any other it left open are closed, so a
  test that fails with a Simulation open never makes a later one fail ("another Simulation is
  open in this process").
- An ``async def`` test that takes ``sim`` runs as a testbench: ``sim.run_test``.
- A function marked ``@simhost.test(...)`` keeps its options: skip, expect_fail and
  expect_error as pytest's skip and strict xfail (an expected failure shows as xfailed),
  timeout_time as with_timeout, model and the Simulation's keywords for ``sim``.
"""
from __future__ import annotations

import functools
import inspect
from typing import Any, Iterator

import pytest

from . import _core


def pytest_configure(config: Any) -> None:
    config.addinivalue_line("markers", "simhost(model=None, **options): the arguments of the sim fixture's Simulation")


def _options(function: Any) -> Any:
    from ._testing import TestOptions
    options = getattr(function, "_simhost_test", None)
    return options if isinstance(options, TestOptions) else None


def pytest_collection_modifyitems(items: list) -> None:
    for item in items:
        options = _options(getattr(item, "obj", None))
        if options is None:
            continue
        if options.skip:
            item.add_marker(pytest.mark.skip(reason="simhost.test(skip=True)"))
        expected = options.expect_error or ((AssertionError,) if options.expect_fail else ())
        if expected:
            item.add_marker(pytest.mark.xfail(raises=expected, strict=True, reason="simhost.test expects it to fail"))


@pytest.fixture
def sim(request: Any) -> Iterator[Any]:
    """A fresh simhost.Simulation, closed after the test."""
    from ._simulation import Simulation

    options = _options(request.function)
    args: tuple = (options.model,) if options is not None and options.model is not None else ()
    kwargs = dict(options.simulation) if options is not None else {}
    marker = request.node.get_closest_marker("simhost")
    if marker:
        args = marker.args or args
        kwargs.update(marker.kwargs)
    simulation = Simulation(*args, **kwargs)
    try:
        yield simulation
    finally:
        simulation.close()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_teardown(item: Any, nextitem: Any) -> Iterator[None]:
    yield
    # A Simulation the test opened itself and left open (a failure before close(), a variable
    # still holding it) is closed here, so that the next test can open one.
    _core._close_live()


@pytest.hookimpl(tryfirst=True)
def pytest_pyfunc_call(pyfuncitem: Any) -> Any:
    function = pyfuncitem.obj
    if not inspect.iscoroutinefunction(function) or "sim" not in pyfuncitem.funcargs:
        return None
    names = pyfuncitem._fixtureinfo.argnames
    kwargs = {name: pyfuncitem.funcargs[name] for name in names}

    options = _options(function)

    @functools.wraps(function)
    def testbench(_sim: Any) -> Any:
        if options is not None and options.timeout_time is not None:
            from .triggers import with_timeout
            return with_timeout(function(**kwargs), options.timeout_time, options.timeout_unit)
        return function(**kwargs)

    pyfuncitem.funcargs["sim"].run_test(testbench)
    return True
