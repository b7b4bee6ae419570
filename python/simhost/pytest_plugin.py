"""pytest support: ``pytest -p simhost.pytest_plugin`` (registered as the entry point
``simhost`` of the group ``pytest11`` once the package is installed).

- The fixture ``sim`` gives each test a fresh ``simhost.Simulation()`` (the model built with the
  package; the marker ``@pytest.mark.simhost(model=..., stop_time=..., ...)`` passes other
  arguments to Simulation).
- After every test, whatever it did, its Simulation and any other it left open are closed, so a
  test that fails with a Simulation open never makes a later one fail ("another Simulation is
  open in this process").
- An ``async def`` test that takes ``sim`` runs as a testbench: ``sim.run_test``.
"""
from __future__ import annotations

import functools
import inspect
from typing import Any, Iterator

import pytest

from . import _core


def pytest_configure(config: Any) -> None:
    config.addinivalue_line("markers", "simhost(model=None, **options): the arguments of the sim fixture's Simulation")


@pytest.fixture
def sim(request: Any) -> Iterator[Any]:
    """A fresh simhost.Simulation, closed after the test."""
    from ._simulation import Simulation

    marker = request.node.get_closest_marker("simhost")
    args = marker.args if marker else ()
    kwargs = dict(marker.kwargs) if marker else {}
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

    @functools.wraps(function)
    def testbench(_sim: Any) -> Any:
        return function(**kwargs)

    pyfuncitem.funcargs["sim"].run_test(testbench)
    return True
