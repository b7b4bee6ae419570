"""The small hand-written models of tests/host from Python: real input ports (set() with a float,
the recording, the waves and read_wave), a model without inputs, the slot rule, model code that
calls exit, _exit or abort or throws (a ModelFault, here and in a sweep row), and the host's
cbrt bound to the model as in the command."""
import ctypes
import ctypes.util
import math
import os
import pathlib
import re
import subprocess
import sys

import pytest

import simhost

MODELS = pathlib.Path(os.environ.get("SIMHOST_ABI_MODELS", "."))


def model(name):
    return str(MODELS / f"lib{name}.so")


# cbrt(X) correctly rounded, where the C library's cbrt is an ulp away.
X = float.fromhex("0x1.3a53c0fa35c93p+2")
CBRT_X = float.fromhex("0x1.b326d1084932fp+0")


def test_a_real_input_port_takes_a_float_and_its_values_reach_the_recording_and_the_waves(tmp_path):
    with simhost.Simulation(model("scaler")) as sim:
        sim.write_wave(tmp_path / "s.fst")
        sim.write_wave(tmp_path / "s.vcd")
        rec = sim.record(["vin", "vout"])
        sim.set("en", "1")
        sim.set("vin", 1.5, at="2 ns")
        sim.set("vin", -2.0e-3, at="4 ns")
        sim.set("vin", 8, at="6 ns")  # an integer is a real's value too
        sim.run_for("10 ns")
        assert sim.get("vin") == 8.0 and sim.get("vout") == 16.0 and sim.get("root") == 2.0
        assert list(rec["vin"].values) == [0.0, 1.5, -2.0e-3, 8.0]
        assert list(rec["vout"].values) == [0.0, 3.0, -4.0e-3, 16.0]
    for name in ("s.fst", "s.vcd"):
        waves = simhost.read_wave(tmp_path / name)
        assert list(waves["vin"].values) == [0.0, 1.5, -2.0e-3, 8.0], name
        assert list(waves["vin"].times) == [0, 2_000_000, 4_000_000, 6_000_000], name


@pytest.mark.parametrize("value, why", [
    ("1.5", "expected a finite float for a real port"),
    (True, "expected a finite float for a real port"),
    (None, "expected a finite float for a real port"),
    (math.inf, "expected a finite float for a real port"),
    (math.nan, "expected a finite float for a real port"),
    (10 ** 400, "beyond the range of a real"),
])
def test_a_real_port_refuses_what_is_no_finite_number(value, why):
    with simhost.Simulation(model("scaler")) as sim:
        with pytest.raises(simhost.StimulusError, match=f"set: bad value .* for vin \\({why}\\)"):
            sim.set("vin", value)
        with pytest.raises(simhost.StimulusError, match=r"for en \(expected one of U X 0 1"):
            sim.set("en", 1.5)


def test_a_stimulus_drives_a_real_port_as_in_the_command(tmp_path):
    stim = tmp_path / "s.stim"
    stim.write_text("0 ns en 1\n2 ns vin 1.5\n4 ns vin -2.0e-3\n")
    with simhost.Simulation(model("scaler")) as sim:
        sim.run_stimulus(stim)
        assert sim.get("vout") == -4.0e-3


def test_a_model_without_inputs_runs_to_its_stop_time_or_its_end():
    with simhost.Simulation(model("osc"), stop_time="30 ns") as sim:
        sim.run()
        assert sim.now[0] == 30_000_000 and sim.get("clk") == "0"
    with simhost.Simulation(model("osc")) as sim:
        sim.run()
        assert sim.now[0] == 40_000_000
    with simhost.Simulation(model("osc"), stop_time="12 ns") as sim:
        sim.run_stimulus(text="# no events\n")
        assert sim.now[0] == 12_000_000


def test_slots_numbered_by_signal_or_densely_both_wake():
    with simhost.Simulation(model("gate")) as sim:
        sim.set("a", "1")
        sim.set("b", "1")
        sim.run_for("3 ns")
        assert (sim.get("y"), sim.get("b_late")) == ("1", "1")


def test_the_manifest_of_a_versioned_library_is_found_or_named(tmp_path):
    lib = tmp_path / "libgate-1.0.so"
    lib.write_bytes(pathlib.Path(model("gate")).read_bytes())
    with pytest.raises(simhost.ManifestError, match=r"gate-1\.0\.json: no manifest beside the model library"):
        simhost.Simulation(lib)
    with simhost.Simulation(lib, manifest=MODELS / "gate.json") as sim:
        assert sim.signals[0] == "y"


ESCAPES = [(way, re.escape(message)) for way, message in [
    ("exit", "the model's code called exit(3)"),
    ("_exit", "the model's code called _exit(4)"),
    ("abort", "the model's code called abort()"),
    ("throw", "the model's code threw a C++ exception (std::runtime_error: out of the model)")]]


@pytest.mark.parametrize("way, message", ESCAPES)
def test_model_code_that_leaves_is_a_model_fault_and_the_waves_hold_what_came_before(tmp_path, monkeypatch,
                                                                                     way, message):
    monkeypatch.setenv("SIMHOST_TEST_ESCAPE", way)
    sim = simhost.Simulation(model("escape"))
    sim.write_wave(tmp_path / "e.vcd")
    sim.run_for("6 ns")
    sim.set("go", "1")
    with pytest.raises(simhost.ModelFault, match=f"^model fault at 6 ns \\(delta 0\\) in process 1 'escape': {message}"):
        sim.run_for("5 ns")
    sim.close()
    assert simhost.read_wave(tmp_path / "e.vcd")["y"].values.tolist() == [0, 2]  # 'U', then '0' at 1 ns
    monkeypatch.setenv("SIMHOST_TEST_ESCAPE", f"{way},at_elaboration")
    with pytest.raises(simhost.ModelFault, match=f"elaborating process 1 'escape' \\(phase 1\\): {message}"):
        simhost.Simulation(model("escape"))
    # The interpreter's own exit is the C library's still.
    done = subprocess.run([sys.executable, "-c", "import simhost, sys; simhost.Simulation(sys.argv[1]).close(); "
                           "sys.exit(7)", model("escape")], env=dict(os.environ, SIMHOST_TEST_ESCAPE=way))
    assert done.returncode == 7


def test_model_code_that_calls_exit_is_a_failed_sweep_row(tmp_path, monkeypatch):
    monkeypatch.setenv("SIMHOST_TEST_ESCAPE", "exit")
    stim = tmp_path / "go.stim"
    stim.write_text("5 ns go 1\n")
    frame = simhost.sweep([simhost.Job(stimulus=stim, model=model("escape"))], workers=1)
    row = frame.iloc[0]
    assert row["status"] == "failed", row["message"]
    assert "model fault at 5 ns (delta 0) in process 1 'escape': the model's code called exit(3)" in row["message"]


def test_the_models_cbrt_is_the_hosts_in_python_as_in_the_command(tmp_path, simhost_cli):
    libm = ctypes.CDLL(ctypes.util.find_library("m"))
    libm.cbrt.restype = ctypes.c_double
    libm.cbrt.argtypes = [ctypes.c_double]
    assert libm.cbrt(X) != CBRT_X, "the C library's cbrt rounds X correctly: the case shows nothing"
    with simhost.Simulation(model("scaler")) as sim:
        sim.set("vin", X)
        sim.run_for("2 ns")
        assert sim.get("root").hex() == CBRT_X.hex()
    stim = tmp_path / "x.stim"
    stim.write_text(f"0 ns vin {X!r}\n")
    subprocess.run([simhost_cli, "run", "--model", model("scaler"), "--stimulus", stim, "--vcd", tmp_path / "x.vcd",
                    "-q"], check=True)
    assert simhost.read_wave(tmp_path / "x.vcd")["root"].values[-1].hex() == CBRT_X.hex()
