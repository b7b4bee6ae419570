"""Sweep timeouts against model code that never returns (the escape model's endless loop, which
holds the interpreter lock inside a run): each such job is `timeout`, the jobs queued behind it
on the same worker are not blamed for the death of the worker the timeout ended, and its
waveform is left as a stopped run's: a VCD complete up to a time step, no empty file. A testbench
that calls sys.exit() is its own row."""
import os
import pathlib
import subprocess

import simhost

MODELS = pathlib.Path(os.environ.get("SIMHOST_ABI_MODELS", "."))
ESCAPE = MODELS / "libescape.so"


def test_a_model_that_loops_times_out_and_leaves_a_valid_waveform_and_the_next_job_is_not_blamed(
        examples, tmp_path, monkeypatch, simhost_cli):
    # 'go' toggles between 0 and H (no rising edge) for 40,000 steps, then rises: the model loops.
    long_stim = tmp_path / "long.stim"
    long_stim.write_text("".join(f"{k * 10} ns go {'H' if k % 2 else '0'}\n" for k in range(1, 40001)) +
                         "400020 ns go 1\n")
    (tmp_path / "short.stim").write_text("10 ns go 1\n")
    full = tmp_path / "full.vcd"  # the same stimulus run to its end, the model not looping
    subprocess.run([simhost_cli, "run", "--model", ESCAPE, "--stimulus", long_stim, "--vcd", full, "--quiet"],
                   check=True, env={k: v for k, v in os.environ.items() if k != "SIMHOST_TEST_ESCAPE"})
    monkeypatch.setenv("SIMHOST_TEST_ESCAPE", "loop")
    waves = tmp_path / "waves"
    # One worker: the job after a looping one is handed that worker as soon as the late job is
    # cancelled, before the worker is ended. Without retries a death counted against it would
    # be its row.
    frame = simhost.sweep([simhost.Job(stimulus=long_stim, model=ESCAPE, name="loops_long"), str(examples[0]),
                           simhost.Job(stimulus=tmp_path / "short.stim", model=ESCAPE, name="loops_short"),
                           str(examples[1])],
                          workers=1, timeout=2, retries=0, progress=False, wave_dir=waves, wave_format="vcd")
    rows = {row.name: row for row in frame.itertuples()}
    for name in ("loops_long", "loops_short"):
        assert rows[name].status == "timeout", rows
        assert rows[name].message.startswith("timed out after 2.0 s; its worker "), rows
    for stim in examples[:2]:
        assert (rows[stim.stem].status, rows[stim.stem].message) == ("passed", ""), rows
    # The long run's VCD: its bytes a full run's up to the start of a time stamp's line.
    written, whole = (waves / "loops_long.vcd").read_bytes(), full.read_bytes()
    assert rows["loops_long"].wave == str(waves / "loops_long.vcd")
    assert whole.startswith(written) and len(written) < len(whole) and whole[len(written):][:1] == b"#"
    assert not simhost.read_wave(waves / "loops_long.vcd").truncated
    # The short run got nothing out: no empty file is left under its name.
    assert not (waves / "loops_short.vcd").exists() and rows["loops_short"].wave == ""


def test_an_ended_fst_run_leaves_no_empty_file_nor_its_private_directory(tmp_path, monkeypatch):
    monkeypatch.setenv("SIMHOST_TEST_ESCAPE", "loop")
    (tmp_path / "short.stim").write_text("10 ns go 1\n")
    waves = tmp_path / "waves"
    waves.mkdir()
    (waves / "old.fst").write_bytes(b"an old waveform")  # an earlier FST: whole until replaced
    frame = simhost.sweep([simhost.Job(stimulus=tmp_path / "short.stim", model=ESCAPE, name=name)
                           for name in ("new", "old")], workers=1, timeout=2, progress=False, wave_dir=waves)
    assert list(frame["status"]) == ["timeout", "timeout"]
    assert sorted(os.listdir(waves)) == ["old.fst"]
    assert (waves / "old.fst").read_bytes() == b"an old waveform"
    assert list(frame["wave"]) == ["", str(waves / "old.fst")]


def exits(sim):
    sim.run_for("1 ns")
    raise SystemExit(0)


def interrupts_itself(sim):
    raise KeyboardInterrupt


def test_a_testbench_that_calls_sys_exit_is_its_own_row_and_its_worker_lives(examples):
    """sys.exit() in a testbench is the job's error, as any exception is: not a death of its
    worker, run again and counted as one."""
    frame = simhost.sweep([simhost.Job(test=exits), simhost.Job(test=interrupts_itself), str(examples[0])],
                          workers=1, retries=0, progress=False)
    assert [(r.status, r.message) for r in frame.itertuples()] == [
        ("error", f"SystemExit: 0 (test_sweep_timeouts.py:{exits.__code__.co_firstlineno + 2})"),
        ("error", f"KeyboardInterrupt (test_sweep_timeouts.py:{interrupts_itself.__code__.co_firstlineno + 1})"),
        ("passed", "")]
    assert frame["worker"].nunique() == 1


def test_an_ended_jobs_vcd_is_cut_back_only_when_the_run_wrote_it(tmp_path):
    """A VCD changed since the job started is cut back to its last complete step; one older than
    the job (a run ended before it opened its waveform leaves an earlier sweep's) stays whole."""
    import time
    from simhost import _sweep_client
    written = b"$version simhost $end\n$enddefinitions $end\n#0\n$dumpvars\n0!\n$end\n#10\n1!\n#20\n0"
    vcd = tmp_path / "w.vcd"
    vcd.write_bytes(written)
    assert _sweep_client.settle_ended_wave(str(vcd), since=time.time()) == str(vcd)
    assert vcd.read_bytes() == written[:written.rindex(b"#20")]
    vcd.write_bytes(written)
    os.utime(vcd, (1e9, 1e9))
    assert _sweep_client.settle_ended_wave(str(vcd), since=time.time()) == str(vcd)
    assert vcd.read_bytes() == written
    vcd.write_bytes(written[:30])  # its header cut short: no VCD, and the run's own
    assert _sweep_client.settle_ended_wave(str(vcd), since=time.time()) is None and not vcd.exists()
