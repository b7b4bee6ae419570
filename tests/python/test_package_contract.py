"""The package's contract: the scheduler's codes as enums both sides share, a typed package
(py.typed, a stub that covers the compiled core), and signatures on the compiled methods."""
import ast
import inspect
import pathlib

import pytest

import simhost
from simhost import _core


def test_the_scheduler_codes_are_enums_the_core_uses():
    assert [(m.name, int(m)) for m in _core.EdgeKind] == [("ANY", 0), ("RISING", 1), ("FALLING", 2)]
    assert [m.name for m in _core.AdvanceMode] == ["NEXT_TIMER", "SETTLED", "NEXT_DELTA"]
    assert [m.name for m in _core.StopReason] == ["EDGE", "REACHED", "NOTHING_LEFT"]
    assert simhost.RisingEdge._kind is _core.EdgeKind.RISING
    with simhost.Simulation() as sim:
        # Nothing waits: run to the end, nothing left.
        assert sim._advance(_core.AdvanceMode.NEXT_TIMER) == (_core.StopReason.NOTHING_LEFT, [])
        with pytest.raises(simhost.Error, match="edge kind 7"):
            sim._add_edge(0, 7, (0, None, None))


def _stub():
    path = pathlib.Path(simhost.__file__).with_name("_core.pyi")
    return ast.parse(path.read_text())


def test_the_stub_covers_the_compiled_core_and_the_package_is_typed():
    assert pathlib.Path(simhost.__file__).with_name("py.typed").exists()
    tree = _stub()
    top = {n.name if not isinstance(n, (ast.AnnAssign, ast.Assign)) else
           (n.target.id if isinstance(n, ast.AnnAssign) else n.targets[0].id)
           for n in tree.body if not isinstance(n, (ast.Import, ast.ImportFrom, ast.Expr))}
    public = {n for n in vars(_core) if not n.startswith("__") or n == "__version__"}
    assert public - top == set()
    classes = {n.name: {m.name for m in n.body if isinstance(m, ast.FunctionDef)}
               for n in tree.body if isinstance(n, ast.ClassDef)}
    for cls in ("Simulation", "_Recording"):
        members = {n for n in vars(getattr(_core, cls)) if not n.startswith("__") or n in ("__getitem__",)}
        assert members - classes[cls] == set(), cls


def test_compiled_methods_have_signatures():
    assert str(inspect.signature(simhost.Simulation)) == \
        "(model=None, *, manifest=None, resolution=None, stop_delta=5000, stop_time=None)"
    assert str(inspect.signature(simhost.Simulation.set)) == "(self, /, name, value, at=None)"
    assert str(inspect.signature(simhost.Simulation.run_stimulus)) == "(self, /, path=None, *, text=None, name='<text>')"
    assert str(inspect.signature(_core._time_fs)) == "(time, what='time')"
    for name, member in vars(_core.Simulation).items():
        if callable(member) and not name.startswith("__"):
            inspect.signature(member)  # every compiled method has one
    with simhost.Simulation() as sim:
        assert str(inspect.signature(sim.get)) == "(name)"


def test_the_package_functions_are_typed():
    from simhost import (_args, _clock, _commands, _log, _simulation, _testing, _traces, _values, _waves, pytest_plugin,
                         test, triggers)
    missing = []
    for module in (triggers, _simulation, _testing, _clock, _values, _traces, _args, _waves, test, pytest_plugin, _log,
                   _commands):
        for name, f in vars(module).items():
            for fn in ([f] if inspect.isfunction(f) else
                       [m for m in vars(f).values() if inspect.isfunction(m)] if inspect.isclass(f) else []):
                made = fn.__qualname__.startswith("TestOptions.")  # written by dataclass
                if fn.__module__ == module.__name__ and "return" not in fn.__annotations__ and not made:
                    missing.append(f"{module.__name__}.{fn.__qualname__}")
    assert missing == []
