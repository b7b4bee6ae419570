"""Misuse and faults: each is a Python exception of the kind the simhost command reports, with
its one-line message, and never a crash."""
import os
import pathlib
import shutil
import signal
import subprocess
import sys

import numpy as np
import pytest

import simhost


def at_100ns(sim):
    sim.set("input_0", "1")
    sim.run_until("100 ns")


def nothing(sim):
    pass


def trace_at(time):
    """A misuse: the value of a recorded trace at `time`."""
    def misuse(sim):
        rec = sim.record(["input_0"])
        sim.run_for("1 ns")
        return rec["input_0"].at(time)
    return misuse


LONG = "x" * 100000
LONG_SHOWN = "x" * 40 + "... (100000 bytes)"


# (id, preparation, misuse, exception, start of the message)
MISUSE = [
    ("set unknown signal", nothing, lambda s: s.set("nosuch", "1"), simhost.StimulusError,
     'set: unknown signal "nosuch"'),
    ("read unknown signal", nothing, lambda s: s["input_14"], simhost.StimulusError, 'get: unknown signal "input_14"'),
    ("signal not a string", nothing, lambda s: s.set(0, "1"), simhost.StimulusError,
     "set: a signal is named by a string, not 0"),
    ("record unknown signal", nothing, lambda s: s.record(["output", "nosuch*"]), simhost.StimulusError,
     'record: "nosuch*" matches no signal'),
    ("watch unknown signal", nothing, lambda s: s.on_change("nosuch", print), simhost.StimulusError,
     'on_change: unknown signal "nosuch"'),
    ("wait on unknown signal", nothing, lambda s: s.run_until_change("nosuch", "1 ns"), simhost.StimulusError,
     'run_until_change: unknown signal "nosuch"'),
    ("lower-case value", nothing, lambda s: s.set("input_0", "h"), simhost.StimulusError,
     "set: bad value 'h' for input_0 (expected one of U X 0 1 Z W L H -, or 0, 1, False, True)"),
    ("two characters", nothing, lambda s: s.set("input_0", "01"), simhost.StimulusError, "set: bad value '01'"),
    ("an integer value", nothing, lambda s: s.set("input_0", 2), simhost.StimulusError, "set: bad value 2 "),
    ("a float value", nothing, lambda s: s.set("input_0", 1.0), simhost.StimulusError, "set: bad value 1.0 "),
    ("no value", nothing, lambda s: s.set("input_0", None), simhost.StimulusError, "set: bad value None "),
    ("a missing value", nothing, lambda s: s.set("input_0"), TypeError, "set() missing argument 'value'"),
    ("an unknown keyword", nothing, lambda s: s.run_until(when="1 ns"), TypeError,
     "run_until() got an unexpected or repeated argument 'when'"),
    ("write the output", nothing, lambda s: s.set("output", "1"), simhost.StimulusError,
     'set: "output" is not an input port'),
    ("write a real", nothing, lambda s: s.set("Event_Time_0", "1"), simhost.StimulusError,
     'set: "event_time_0" is not an input port'),
    ("assign the output", nothing, lambda s: s.__setitem__("OUTPUT", "0"), simhost.StimulusError,
     'set: "output" is not an input port'),
    ("run back in time", at_100ns, lambda s: s.run_until("99 ns"), simhost.StimulusError,
     "run_until: time goes backwards: 99 ns is before the current time 100 ns"),
    ("set back in time", at_100ns, lambda s: s.set("input_1", "1", at="50 ns"), simhost.StimulusError,
     "set: input_1 at 50 ns: the time is not after the last cycle (the next free one is 100 ns)"),
    ("set in a past delta", at_100ns, lambda s: (s.set("input_1", "1"), s.run_for(0), s.set("input_2", "1", at=("100 ns", 0))),
     simhost.StimulusError, "set: input_2 at 100 ns: the time is not after the last cycle (the next free one is 100 ns +2)"),
    ("a negative delta", nothing, lambda s: s.set("input_1", "1", at=("1 ns", -1)), simhost.StimulusError,
     "set: bad at=('1 ns', -1)"),
    ("a bad unit", nothing, lambda s: s.run_for("10 parsec"), simhost.StimulusError, 'run_for: bad time "10 parsec"'),
    ("a negative time", nothing, lambda s: s.run_for(-1), simhost.StimulusError, "run_for: time -1 fs is out of range"),
    ("a float time", nothing, lambda s: s.run_until(1.5), simhost.StimulusError, "run_until: bad time 1.5"),
    ("a fraction of a femtosecond", nothing, lambda s: s.run_until("1.0000005 ns"), simhost.StimulusError,
     'run_until: time "1.0000005 ns" is not a whole number of femtoseconds'),
    ("beyond 64 bits", at_100ns, lambda s: s.run_for(2**63 - 1), simhost.StimulusError, "run_for: "),
    ("a wave file too late", at_100ns, lambda s: s.write_wave("late.vcd"), simhost.Error,
     "write_wave: the simulation has already run to 100 ns; a waveform file starts at time 0"),
    ("an unknown wave format", nothing, lambda s: s.write_wave("run.txt"), simhost.WaveError,
     'run.txt: unknown waveform format ".txt" (expected .fst or .vcd)'),
    ("a wave file that cannot be written", nothing, lambda s: s.write_wave("no/such/dir/run.vcd"), simhost.WaveError,
     "no/such/dir/run.vcd: cannot write the waveform: No such file or directory"),
    ("a wave file of no signal", nothing, lambda s: s.write_wave("run.vcd", []), simhost.StimulusError,
     "write_wave: the selection is empty (signals=None writes every signal)"),
    ("a wave file written twice", lambda s: s.write_wave("run.fst"), lambda s: s.write_wave("./run.fst"),
     simhost.WaveError, "./run.fst: the waveform would overwrite this simulation's waveform run.fst (the same file)"),
    ("a wave file named by a number", nothing, lambda s: s.write_wave(5), TypeError,
     "expected a file name (str or os.PathLike), not 5"),
    ("a stimulus that cannot be read", nothing, lambda s: s.run_stimulus("no/such.stim"), simhost.StimulusError,
     "no/such.stim: cannot open: No such file or directory"),
    ("a run inside a callback", nothing, lambda s: (s.on_change("input_0", lambda *a: s.run_for(1)),
                                                    s.set("input_0", "1"), s.run()), simhost.Error,
     "run: the simulation is already running (a run cannot start in an on_change callback)"),
    ("no such callback", nothing, lambda s: s.remove_on_change(12345), simhost.Error, "remove_on_change: no callback"),
    ("a callback handle not a number", nothing, lambda s: s.remove_on_change("1"), simhost.ArgumentError,
     "remove_on_change: expected a whole number, not '1'"),
    ("a callback that cannot be called", nothing, lambda s: s.on_change("input_0", 5), simhost.ArgumentError,
     "on_change: the callback is not callable: 5"),
    ("signals not a list", nothing, lambda s: s.record(5), simhost.ArgumentError,
     "record: expected a name, a glob or a list of them, not 5"),
    ("a stimulus text not a str", nothing, lambda s: s.run_stimulus(text=b"1 ns input_0 1"), simhost.ArgumentError,
     "run_stimulus: text and name are str, not b'1 ns input_0 1'"),
    # The run's own waveform as its stimulus: refused before it is read.
    ("its own VCD as the stimulus", lambda s: s.write_wave("run.vcd"), lambda s: s.run_stimulus("run.vcd"),
     simhost.StimulusError, "run_stimulus: run.vcd is the VCD this simulation writes, not a stimulus"),
    ("its own FST as the stimulus", lambda s: s.write_wave("run.fst"), lambda s: s.run_stimulus(pathlib.Path("./run.fst")),
     simhost.StimulusError, "run_stimulus: run.fst is the FST this simulation writes, not a stimulus"),
    # Text no UTF-8 can hold (a lone surrogate): it names nothing, and the message shows it.
    ("a lone surrogate in a signal name", nothing, lambda s: s.set("input_\ud800", "1"), simhost.StimulusError,
     'set: unknown signal "input_\\ud800"'),
    ("a lone surrogate read", nothing, lambda s: s["\udcff"], simhost.StimulusError, 'get: unknown signal "\\udcff"'),
    ("a lone surrogate recorded", nothing, lambda s: s.record(["\ud800*"]), simhost.StimulusError,
     'record: "\\ud800*" matches no signal'),
    ("a lone surrogate in a time", nothing, lambda s: s.run_until("1 \ud800s"), simhost.StimulusError,
     'run_until: bad time "1 \\ud800s"'),
    ("a lone surrogate in a file name", nothing, lambda s: s.write_wave("\ud800.vcd"), simhost.ArgumentError,
     "the file name '\\ud800.vcd' cannot be encoded for the file system"),
    # A trace's time as every time is taken.
    ("a trace at 2**70", nothing, trace_at(2**70), simhost.StimulusError,
     "at: time 1180591620717411303424 fs is out of the 64-bit range"),
    ("a trace at nan", nothing, trace_at(float("nan")), simhost.StimulusError, "at: bad time nan"),
    ("a trace at 1.5", nothing, trace_at(1.5), simhost.StimulusError, "at: bad time 1.5"),
    ("a trace at None", nothing, trace_at(None), simhost.StimulusError, "at: bad time None"),
    ("a trace at a huge unsigned", nothing, trace_at(np.array([2**64 - 1], dtype=np.uint64)), simhost.StimulusError,
     "at: time 18446744073709551615 fs is out of the 64-bit range"),
    # A message quotes 40 characters of an argument, however long.
    ("a long signal name", nothing, lambda s: s.set(LONG, "1"), simhost.StimulusError,
     f'set: unknown signal "{LONG_SHOWN}"'),
    ("a long value", nothing, lambda s: s.set("input_0", LONG), simhost.StimulusError,
     "set: bad value '" + "x" * 39 + "... (100002 bytes) for input_0"),
    ("a long time", nothing, lambda s: s.run_until(LONG), simhost.StimulusError, f'run_until: bad time "{LONG_SHOWN}"'),
    ("a long glob", nothing, lambda s: s.record([LONG]), simhost.StimulusError, f'record: "{LONG_SHOWN}" matches no signal'),
    ("a long keyword", nothing, lambda s: s.run_until(**{LONG: 1}), simhost.ArgumentError,
     f"run_until() got an unexpected or repeated argument '{LONG_SHOWN}'"),
    ("a long unit", nothing, lambda s: s.time(LONG), simhost.StimulusError, "time: unknown unit '" + "x" * 39 + "..."),
    # A call no signature takes (the compiled methods' and the package's own): one line naming
    # the method and what was wrong.
    ("an unknown keyword to record", nothing, lambda s: s.record(signal="x"), simhost.ArgumentError,
     "record: unexpected keyword argument 'signal'"),
    ("a long keyword to record", nothing, lambda s: s.record(**{LONG: 1}), simhost.ArgumentError,
     f"record: unexpected keyword argument '{LONG_SHOWN}'"),
    ("a long keyword to run_stimulus", nothing, lambda s: s.run_stimulus(**{LONG: 1}), simhost.ArgumentError,
     f"run_stimulus: unexpected keyword argument '{LONG_SHOWN}'"),
    ("a missing argument to get", nothing, lambda s: s.get(), simhost.ArgumentError, "get: missing argument 'name'"),
    ("a missing argument to on_change", nothing, lambda s: s.on_change("input_0"), simhost.ArgumentError,
     "on_change: missing argument 'callback'"),
    ("an argument to run", nothing, lambda s: s.run("1 ns"), simhost.ArgumentError, "run: takes no arguments (1 given)"),
    ("an extra argument to write_wave", nothing, lambda s: s.write_wave("a.vcd", None, 1), simhost.ArgumentError,
     "write_wave: takes at most 2 positional arguments (3 given)"),
    ("an argument given twice", nothing, lambda s: s.on_change("input_0", print, name="input_1"),
     simhost.ArgumentError, "on_change: argument 'name' given twice"),
    ("an extra argument to time", nothing, lambda s: s.time("ns", "ps"), simhost.ArgumentError,
     "time: too many positional arguments"),
    ("a keyword to the trace's at", nothing, lambda s: s.record(["input_0"])["input_0"].at(when=1),
     simhost.ArgumentError, "at: unexpected keyword argument 'when'"),
    ("an argument to to_pandas", nothing, lambda s: s.record(["input_0"]).to_pandas("x"), simhost.ArgumentError,
     "to_pandas: too many positional arguments"),
    # Bad arguments to the package's own functions.
    ("a wave file named None", nothing, lambda s: s.write_wave(None), simhost.ArgumentError,
     "write_wave: expected a file name (str or os.PathLike), not None"),
    ("a waveform read from None", nothing, lambda s: simhost.read_wave(None), simhost.ArgumentError,
     "read_wave: expected a file name (str or os.PathLike), not None"),
    ("a waveform's signals a number", nothing, lambda s: simhost.read_wave("a.vcd", 5), simhost.ArgumentError,
     "read_wave: expected a name, a glob or a list of them, not 5"),
    ("a waveform's signal a number", nothing, lambda s: simhost.read_wave("a.vcd", [5]), simhost.StimulusError,
     "read_wave: a signal is named by a string, not 5"),
    ("an empty wave file name", nothing, lambda s: s.write_wave(""), simhost.ArgumentError,
     "expected a file name, not an empty one"),
    ("an empty stimulus file name", nothing, lambda s: s.run_stimulus(""), simhost.ArgumentError,
     "expected a file name, not an empty one"),
    ("a trace of one kind too many", nothing, lambda s: simhost.Trace("t", "bit", [], []), simhost.StimulusError,
     "Trace t: kind 'bit' is not one of"),
    ("a trace at a time before it", nothing, trace_at(-5), simhost.StimulusError,
     "at: input_0: nothing recorded at or before -5 fs"),
    ("a trace of times not numbers", nothing, lambda s: simhost.Trace("t", "std_ulogic", ["x"], [0]),
     simhost.ArgumentError, "Trace t: times are not an array of int64: ['x']"),
    ("a task not a coroutine", nothing, lambda s: s.start_soon(LONG), simhost.ArgumentError,
     "expected a coroutine (call the async function), not '" + "x" * 39 + "... (100002 bytes)"),
    ("a test not callable", nothing, lambda s: s.run_test(5), simhost.ArgumentError,
     "run_test: the test is not callable: 5"),
    ("a test not async", nothing, lambda s: s.run_test(lambda sim: LONG), simhost.ArgumentError,
     "run_test: <lambda>.<locals>.<lambda> is not an async function (it returned '" + "x" * 39 + "... (100002 bytes))"),
]


@pytest.mark.parametrize("prepare, misuse, kind, message", [c[1:] for c in MISUSE], ids=[c[0] for c in MISUSE])
def test_misuse_raises_and_leaves_the_simulation_usable(tmp_path, monkeypatch, prepare, misuse, kind, message):
    monkeypatch.chdir(tmp_path)
    with simhost.Simulation() as sim:
        prepare(sim)
        before = sim.now
        with pytest.raises(kind) as err:
            misuse(sim)
        assert str(err.value).startswith(message), str(err.value)
        assert "\n" not in str(err.value) and len(str(err.value)) < 300
        assert isinstance(err.value, simhost.Error)
        # Nothing changed, and the simulation goes on.
        assert sim.now[0] >= before[0]
        sim.set("input_3", "1")
        sim.run_for("1 ns")
        assert sim["input_3"] == "1"


@pytest.mark.parametrize("args, kind, message", [
    ({"stop_delta": 2**70}, simhost.StimulusError,
     "stop_delta: 1180591620717411303424 is not a whole number from 1 to 1073741824"),
    ({"stop_delta": 0}, simhost.StimulusError, "stop_delta: 0 is not a whole number from 1 to 1073741824"),
    ({"stop_delta": 1.5}, simhost.ArgumentError, "stop_delta: expected a whole number, not 1.5"),
    ({"model": "lib\ud800.so"}, simhost.ArgumentError, "the file name 'lib\\ud800.so' cannot be encoded for the file system"),
    ({"resolution": LONG}, simhost.StimulusError, f'resolution: bad time "{LONG_SHOWN}"'),
    ({"modell": "x"}, simhost.ArgumentError, "Simulation: unexpected keyword argument 'modell'"),
    ({LONG: 1}, simhost.ArgumentError, f"Simulation: unexpected keyword argument '{LONG_SHOWN}'"),
], ids=["stop_delta beyond 64 bits", "stop_delta 0", "stop_delta a float", "a model name with a lone surrogate",
        "a long resolution", "an unknown keyword", "a long keyword"])
def test_bad_arguments_of_the_constructor(args, kind, message):
    with pytest.raises(kind) as err:
        simhost.Simulation(**args)
    assert str(err.value).startswith(message) and isinstance(err.value, simhost.Error), str(err.value)
    simhost.Simulation().close()


def test_a_stimulus_text_is_named_in_its_messages_by_an_excerpt():
    with simhost.Simulation() as sim:
        with pytest.raises(simhost.StimulusError) as err:
            sim.run_stimulus(text="1 ns nosuch 1\n", name=LONG)
    assert str(err.value) == f"{LONG_SHOWN}:1: unknown signal 'nosuch'"


def test_stimulus_errors_are_simulation_errors_and_value_errors():
    assert issubclass(simhost.StimulusError, simhost.Error)
    assert issubclass(simhost.StimulusError, ValueError)
    for kind in (simhost.ModelFault, simhost.ManifestError, simhost.ModelLoadError, simhost.WaveError):
        assert issubclass(kind, simhost.Error)
    assert issubclass(simhost.ArgumentError, simhost.Error) and issubclass(simhost.ArgumentError, TypeError)


def test_one_simulation_at_a_time():
    first = simhost.Simulation()
    with pytest.raises(simhost.Error, match="another Simulation is open"):
        simhost.Simulation()
    first.close()
    with pytest.raises(simhost.Error, match="run: the Simulation is closed"):
        first.run()
    first.close()  # closing twice is fine
    with simhost.Simulation() as second:
        second.run_for("1 ns")
    del first
    simhost.Simulation().close()


def test_the_bad_resolution_and_missing_model_are_reported():
    with pytest.raises(simhost.StimulusError, match=r"resolution: 3 ps is not a power of ten"):
        simhost.Simulation(resolution="3 ps")
    with pytest.raises(simhost.ModelLoadError, match="no/libx.so: no such model library"):
        simhost.Simulation("no/libx.so")
    simhost.Simulation().close()


def cli_error(cli, *args, cwd):
    r = subprocess.run([cli, *args], capture_output=True, text=True, cwd=cwd)
    assert r.returncode != 0 and r.stderr.startswith("simhost: error: ") and r.stderr.count("\n") == 1, r.stderr
    return r.stderr[len("simhost: error: "):-1]


FAULTS = [(31, "negative delay"), (32, "not a std_ulogic"), (33, "zero-delay loop"),
          # Signals raised in the model's own code.
          (41, "SIGSEGV (access to unmapped memory) at NULL in model code"),
          (42, "SIGFPE (integer division by zero) in model code")]


@pytest.mark.parametrize("phase, what", FAULTS, ids=[f[1] for f in FAULTS])
def test_a_model_fault_leaves_the_simulation_unusable_with_the_message_of_simhost_run(
        faulty, simhost_cli, tmp_path, monkeypatch, phase, what):
    lib = faulty(phase)
    monkeypatch.chdir(tmp_path)
    (tmp_path / "a.stim").write_text("1 ns a 1\n2 ns a 0\n")  # the faults of 41 and 42 come at 2 ns
    want = cli_error(simhost_cli, "run", "--model", lib, "--stimulus", "a.stim", "--vcd", "a.vcd", cwd=tmp_path)
    assert what in want
    sim = simhost.Simulation(pathlib.Path(lib))
    try:
        sim.write_wave("a.vcd")
        sim.set("a", "1", at="1 ns")
        sim.set("a", "0", at="2 ns")
        with pytest.raises(simhost.ModelFault) as err:
            sim.run()
        assert str(err.value) == want
        assert (tmp_path / "a.vcd").read_text().endswith("\n")  # written out, valid up to the last step
        # Everything after that is an error naming the fault, and a new simulation can be made
        # while the faulted one still exists.
        for use in (lambda: sim.run(), lambda: sim["a"], lambda: sim.set("a", "0"), lambda: sim.now,
                    lambda: sim.record(), lambda: sim.run_for("1 ns")):
            with pytest.raises(simhost.ModelFault) as err:
                use()
            assert str(err.value).endswith(": this Simulation stopped on a fault and cannot go on: " + want)
        with simhost.Simulation() as other:
            other.run_for("1 ns")
    finally:
        sim.close()


@pytest.mark.parametrize("kind", ["vcd", "fst"])
def test_a_fault_after_a_run_keeps_the_step_whose_values_it_reported(tmp_path, monkeypatch, kind):
    monkeypatch.chdir(tmp_path)
    sim = simhost.Simulation()
    try:
        sim.write_wave("a." + kind)
        sim.set("input_1", "1", at="5 ns")
        sim.run_until("5 ns")  # the 5 ns step ran, its values read, not yet finished
        assert sim["input_1"] == "1" and sim["event_time_1"] == 5e-9
        with pytest.raises(simhost.StimulusError) as err:
            sim.run_stimulus(text="3 ns input_2 1\n")
        assert str(err.value).endswith(f"; the {kind.upper()} a.{kind} is complete up to 5 ns"), str(err.value)
    finally:
        sim.close()
    if kind == "vcd":
        assert "#5000000\n" in (tmp_path / "a.vcd").read_text()


def test_a_fault_outside_model_code_still_ends_the_interpreter_with_a_message():
    # ctypes reading address 0 while a Simulation exists: not the model's fault.
    code = "import ctypes, simhost\nsim = simhost.Simulation()\nsim.run_for('1 ns')\nctypes.string_at(0)\n"
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    # SIGSEGV's default action, or AddressSanitizer's report and abort when it is preloaded.
    assert r.returncode == (-signal.SIGABRT if "ASAN_OPTIONS" in os.environ else -signal.SIGSEGV), r
    assert "simhost: fatal: SIGSEGV (access to unmapped memory) outside model code, address 0x0\n" in r.stderr


def test_a_fault_at_elaboration_raises_from_the_constructor(faulty):
    lib = faulty(10)  # the process body is never set
    with pytest.raises(simhost.ModelFault, match="model fault"):
        simhost.Simulation(lib)
    lib = faulty(43)  # a null pointer written through
    with pytest.raises(simhost.ModelFault, match=r"elaborating process 1 'p' \(phase 43\): SIGSEGV"):
        simhost.Simulation(lib)
    simhost.Simulation().close()


def test_a_bad_manifest_is_a_manifest_error(faulty, tmp_path, simhost_cli):
    lib = faulty(1)
    (tmp_path / "faulty.json").write_text('{"format": "simhost-model"')
    want = cli_error(simhost_cli, "info", "--model", lib, cwd=tmp_path)
    with pytest.raises(simhost.ManifestError) as err:
        simhost.Simulation(lib)
    assert str(err.value) == want


@pytest.mark.parametrize("kind", ["vcd", "fst"])
@pytest.mark.parametrize("name", sorted(p.name for p in (
    pathlib.Path(os.environ.get("SIMHOST_SOURCE_DIR", ".")) / "tests/ghdl/faults").glob("*.stim")))
def test_a_faulty_stimulus_gives_the_message_of_simhost_run(source_dir, simhost_cli, tmp_path, monkeypatch, name, kind):
    stim = tmp_path / name
    shutil.copy(source_dir / "tests/ghdl/faults" / name, stim)
    monkeypatch.chdir(tmp_path)
    want = cli_error(simhost_cli, "run", "--stimulus", name, "--wave", f"cli.{kind}", cwd=tmp_path)
    with simhost.Simulation() as sim:
        sim.write_wave(f"cli.{kind}")
        with pytest.raises(simhost.StimulusError) as err:
            sim.run_stimulus(name)
    assert str(err.value) == want


def test_a_wave_file_never_overwrites_the_manifest(source_dir, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    shutil.copy(source_dir / "model/pin_delay.json", "m.vcd")
    text = (tmp_path / "m.vcd").read_text()
    with simhost.Simulation(manifest="m.vcd") as sim:
        with pytest.raises(simhost.WaveError) as err:
            sim.write_wave("./m.vcd")
        assert str(err.value) == ("./m.vcd: the waveform would overwrite the manifest m.vcd (the same file): "
                                  "an output never overwrites an input")
    assert (tmp_path / "m.vcd").read_text() == text
