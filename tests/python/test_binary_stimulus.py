"""The binary stimulus form end to end: a text stimulus and its binary twin (stimgen both ways,
write_stimulus from numpy with reals) give the same waves byte for byte and the same faults,
from a file or standard input, by the command and by run_stimulus; write_stimulus's own checks."""
import os
import pathlib
import re
import subprocess

import numpy as np
import pytest

import simhost

MODELS = pathlib.Path(os.environ.get("SIMHOST_ABI_MODELS", "."))
SCALER = str(MODELS / "libscaler.so")


def run(cli, stim, tmp_path, tag, *options, stdin=None):
    """The command's exit status, stderr, VCD and FST bytes on `stim` ("-" reads `stdin`)."""
    out = tmp_path / tag  # the same names in each run's directory: the messages name them
    out.mkdir()
    vcd, fst = out / "w.vcd", out / "w.fst"
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as f:
        p = subprocess.run([cli, "run", "--stimulus", stim, "--vcd", vcd, "--wave", fst, "-q", *options],
                           stdin=f, capture_output=True, text=True, errors="replace")
    read = lambda path: path.read_bytes() if path.exists() else None  # noqa: E731
    return p.returncode, p.stderr.replace(str(stim), "STIM").replace(str(out), "DIR"), read(vcd), read(fst)


@pytest.mark.parametrize("seed", [1, 6, 11])
@pytest.mark.parametrize("resolution", ["1 fs", "1 ps", "10 ns"])
def test_stimgen_text_and_binary_give_the_same_waves_and_faults(tmp_path, simhost_cli, stimgen, seed, resolution):
    text, binary = tmp_path / "s.stim", tmp_path / "s.dat"  # the name tells nothing
    subprocess.run([stimgen, "--events", "3000", "--seed", str(seed), "--out", text], check=True)
    subprocess.run([stimgen, "--events", "3000", "--seed", str(seed), "--binary", "--out", binary], check=True)
    assert binary.stat().st_size == 40 + 14 * 16 + 3000 * 24
    t = run(simhost_cli, text, tmp_path, "t", "--resolution", resolution)
    b = run(simhost_cli, binary, tmp_path, "b", "--resolution", resolution)
    assert (b[0], b[2], b[3]) == (t[0], t[2], t[3])
    if t[0] == 0:
        assert resolution == "1 fs" and b[1] == t[1] == ""
    else:
        # The text's line is the record's number plus one (stimgen's comment line).
        line = int(re.search(r"STIM:(\d+):", t[1]).group(1))
        assert b[1] == t[1].replace(f"STIM:{line}:", f"STIM:{line - 1}:")
    piped = run(simhost_cli, "-", tmp_path, "p", "--resolution", resolution, stdin=binary)
    assert (piped[0], piped[2], piped[3]) == (b[0], b[2], b[3])
    assert piped[1] == b[1].replace("STIM", "<stdin>")


def scaler_events(n, seed):
    rng = np.random.default_rng(seed)
    times = np.cumsum(rng.integers(0, 4, n)) * 250  # ps: several events a time
    signals = np.where(rng.integers(0, 3, n) == 0, "en", "vin")
    deltas = np.zeros(n, dtype=np.int64)
    for i in range(1, n):  # one event a signal a (time, delta)
        if times[i] == times[i - 1]:
            deltas[i] = deltas[i - 1] + 1
    reals = rng.standard_normal(n) * 10.0 ** rng.integers(-300, 300, n)
    reals[::7] = -0.0
    logic = np.array(list("UX01ZWLH-"))[rng.integers(0, 9, n)]
    values = np.where(signals == "vin", reals.astype(object), logic.astype(object))
    return times, signals, values, deltas


def test_write_stimulus_reals_and_std_ulogic_match_their_text_twin(tmp_path, simhost_cli):
    times, signals, values, deltas = scaler_events(4000, 3)
    binary = tmp_path / "s.bin"
    assert simhost.write_stimulus(binary, times, signals, values, deltas, unit="ps", reals=["vin"]) == 4000
    text = tmp_path / "s.stim"
    text.write_text("".join(f"{t} ps +{d} {s} {repr(v) if isinstance(v, float) else v}\n"
                            for t, s, v, d in zip(times, signals, values, deltas)))
    t = run(simhost_cli, text, tmp_path, "t", "--model", SCALER)
    b = run(simhost_cli, binary, tmp_path, "b", "--model", SCALER)
    assert t[0] == 0 and t[1] == ""
    assert b == t
    # run_stimulus reads it through the same path: the same recorded values.
    got = []
    for path in (text, binary):
        with simhost.Simulation(SCALER) as sim:
            rec = sim.record(["vout", "en"])
            sim.run_stimulus(str(path))
            got.append([(rec["vout"].times.tobytes(), rec["vout"].values.tobytes()), rec["en"].values.tobytes()])
    assert got[0] == got[1]


def test_write_stimulus_codes_logic_values_and_a_unit_with_a_count(tmp_path, simhost_cli):
    a, b = tmp_path / "a.bin", tmp_path / "b.bin"
    simhost.write_stimulus(a, np.array([0, 1, 1]), ["input_0", "input_0", "input_1"], ["1", "0", "H"],
                           deltas=[0, 0, 1], unit="10 ns")
    simhost.write_stimulus(b, [0, 10, 10], np.array(["input_0", "input_0", "input_1"]),
                           np.array([3, 2, simhost.Logic("H")], dtype=object), deltas=np.array([0, 0, 1]), unit="ns")
    ra, rb = run(simhost_cli, a, tmp_path, "a"), run(simhost_cli, b, tmp_path, "b")
    assert ra[0] == 0 and ra[2] == rb[2]


@pytest.mark.parametrize("args, kwargs, message", [
    (([0, 1], ["input_0"], ["1", "0"]), {}, "must be 1-D of one length"),
    (([0, -1], ["input_0"] * 2, ["1", "0"]), {}, "a time is negative"),
    (([0, 1], ["input_0"] * 2, ["1", "0"]), {"deltas": [0, -1]}, "a delta outside"),
    (([0.5], ["input_0"], ["1"]), {}, "times must be integers"),
    (([0, 1], ["input_0"] * 2, ["1", "2"]), {}, "event 1: bad value '2' for input_0"),
    (([0], ["input_0"], [9]), {}, "event 0: bad value 9 for input_0"),
    (([0], ["vin"], [float("nan")]), {"reals": ["vin"]}, "event 0: bad value nan for vin (a real is finite"),
    (([0], ["vin"], ["x"]), {"reals": ["vin"]}, "a real port's value is not a number"),
    (([0], ["input_0"], ["1"]), {"unit": "furlong"}, "bad unit 'furlong'"),
    (([0], ["input_0"], ["1"]), {"unit": 0}, "unit 0 fs: at least 1 fs"),
])
def test_write_stimulus_refuses_bad_arrays_and_keeps_the_file_it_would_replace(tmp_path, args, kwargs, message):
    path = tmp_path / "s.bin"
    path.write_bytes(b"before")
    with pytest.raises(ValueError, match=re.escape(message)):
        simhost.write_stimulus(path, *args, **kwargs)
    assert path.read_bytes() == b"before"
    assert [p.name for p in tmp_path.iterdir()] == ["s.bin"]


def test_names_that_are_no_identifiers_are_written_and_refused_by_the_reader_on_one_line(tmp_path, simhost_cli):
    for i, name in enumerate(["inp\udcffut_0", "in\nput_0"]):  # bytes that are not UTF-8; a newline
        path = tmp_path / f"s{i}.bin"
        simhost.write_stimulus(path, [0], [name], ["1"])
        code, err, _, _ = run(simhost_cli, path, tmp_path, f"r{i}")
        assert code == 2
        assert err.count("\n") == 1 and "STIM: name table entry 0: unknown signal 'in" in err
        assert "; did you mean input_0?" in err


def test_a_binary_stimulus_against_another_models_manifest_names_the_entry(tmp_path, simhost_cli):
    path = tmp_path / "s.bin"
    simhost.write_stimulus(path, [0], ["input_0"], ["1"])
    code, err, _, _ = run(simhost_cli, path, tmp_path, "x", "--model", SCALER)
    assert code != 0
    assert "STIM: name table entry 0: unknown signal 'input_0'" in err
    with simhost.Simulation(SCALER) as sim, pytest.raises(simhost.StimulusError, match="name table entry 0"):
        sim.run_stimulus(str(path))


def test_the_sweep_runs_a_binary_stimulus_as_its_text_twin(tmp_path, stimgen):
    text, binary = tmp_path / "t.stim", tmp_path / "b.bin"
    subprocess.run([stimgen, "--events", "500", "--seed", "2", "--out", text], check=True)
    subprocess.run([stimgen, "--events", "500", "--seed", "2", "--binary", "--out", binary], check=True)
    rows = simhost.sweep([text, binary], workers=1, wave_dir=tmp_path / "w", wave_format="vcd")
    assert rows["status"].tolist() == ["passed", "passed"], rows["message"].tolist()
    assert rows["events"].tolist()[0] == rows["events"].tolist()[1]
    waves = [pathlib.Path(w) for w in rows["wave"]]
    assert waves[0].read_bytes() == waves[1].read_bytes()
