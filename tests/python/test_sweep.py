"""simhost.sweep: the same jobs serially, on a local cluster and on a cluster of Dask's own
processes; faults isolated to their rows; JUnit XML; the command line."""
import decimal
import json
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

import pandas
import pytest

import simhost
import sweep_jobs
from stimfiles import UNITS

HERE = pathlib.Path(__file__).resolve().parent
_SUMMARY = re.compile(r"simhost: simulated (?:to (?P<to>[\d.]+ \w+) \(--stop-time\), last activity at (?P<last>[\d.]+ \w+)"
                      r"|(?P<went>[\d.]+ \w+)): (?P<steps>\d+) time steps?, (?P<cycles>\d+) delta cycles?, "
                      r"(?P<events>\d+) events?, (?P<transactions>\d+) transactions?")


def fs(text):
    value, unit = text.split()
    return int(decimal.Decimal(value) * UNITS[unit])


def simhost_run(cli, stimulus, wave, stop_time=None):
    """The figures of `simhost run`'s summary, as the sweep's columns."""
    args = [cli, "run", "--stimulus", stimulus, "--wave", wave] + (["--stop-time", stop_time] if stop_time else [])
    r = subprocess.run(args, capture_output=True, text=True, check=True)
    m = _SUMMARY.match(r.stdout)
    assert m, r.stdout
    to = fs(m["to"] or m["went"])
    return {"events": int(m["events"]), "transactions": int(m["transactions"]), "time_steps": int(m["steps"]),
            "delta_cycles": int(m["cycles"]), "simulated_to_fs": to,
            "last_activity_fs": fs(m["last"]) if m["last"] else to}


def cli_message(cli, *args):
    r = subprocess.run([cli, *args], capture_output=True, text=True)
    assert r.returncode != 0 and r.stderr.startswith("simhost: error: "), r.stderr
    return r.stderr[len("simhost: error: "):-1]


def worker_env():
    """The environment of a Dask process started by a test: the package and this directory on its
    path."""
    path = [str(pathlib.Path(simhost.__file__).parent.parent), str(HERE)]
    return {**os.environ, "PYTHONPATH": os.pathsep.join(path + [os.environ.get("PYTHONPATH", "")])}


@pytest.fixture(scope="module")
def dask_cluster(tmp_path_factory):
    """A scheduler and two workers of one thread each, Dask's own commands on 127.0.0.1 on ports
    they choose (the scheduler file says which), ended with the module's tests."""
    if not (shutil.which("dask-scheduler") and shutil.which("dask-worker")):
        pytest.skip("dask-scheduler and dask-worker are not installed (Debian python3-distributed)")
    work = tmp_path_factory.mktemp("dask")
    scheduler_file = work / "scheduler.json"
    env = {**worker_env(), "DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES": "1",
           "DASK_DISTRIBUTED__SCHEDULER__WORKER_SATURATION": "1.0"}
    procs = []

    def start(*args):
        log = open(work / f"{len(procs)}.log", "w")
        procs.append(subprocess.Popen(args, cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT,
                                      start_new_session=True))
        log.close()
    try:
        start("dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
              "--scheduler-file", str(scheduler_file))
        for _ in range(2):
            start("dask-worker", "--scheduler-file", str(scheduler_file), "--host", "127.0.0.1", "--nthreads", "1",
                  "--no-dashboard", "--local-directory", str(work))
        import distributed
        deadline = time.monotonic() + 30
        while not scheduler_file.exists():
            assert time.monotonic() < deadline, "the scheduler did not start"
            assert procs[0].poll() is None, (work / "0.log").read_text()
            time.sleep(0.05)
        address = json.loads(scheduler_file.read_text())["address"]
        with distributed.Client(address, timeout=30) as client:
            client.wait_for_workers(2, timeout=30)
        yield {"address": address, "scheduler_file": scheduler_file}
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
        for p in reversed(procs):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()


@pytest.fixture(scope="module")
def good_jobs(examples, random_stimulus):
    """Stimuli (the examples, two random ones, one to a stop time) and testbenches, plain and
    async, with what each testbench returns."""
    stimuli = [simhost.Job(stimulus=p) for p in examples]
    stimuli += [simhost.Job(stimulus=random_stimulus(20000, 1)),
                simhost.Job(stimulus=random_stimulus(20000, 2), stop_time="2 us", name="to_2us")]
    tests = [(simhost.Job(test=sweep_jobs.branch_23ns, args=(23,), name="plain"), ("0", 123_000_000)),
             (simhost.Job(test=sweep_jobs.async_branch_23ns, args=(23,), name="async"), ("0", 123_000_000))]
    with simhost.Simulation() as sim:  # the recording and trace a worker must send back the same
        tests.append((simhost.Job(test=sweep_jobs.recorded), sweep_jobs.recorded(sim)))
    return stimuli, tests


def check_good_rows(frame, good_jobs, wave_dir, simhost_cli, tmp_path):
    stimuli, tests = good_jobs
    assert list(frame["name"]) == [os.path.splitext(os.path.basename(j.stimulus))[0] if j.name is None else j.name
                                   for j in stimuli] + ["plain", "async", "recorded"]
    assert list(frame["status"]) == ["passed"] * len(frame), frame[["name", "message"]]
    assert (frame["message"] == "").all()
    for job, row in zip(stimuli, frame.itertuples(index=False)):
        cli_wave = tmp_path / f"cli_{row.name}.fst"
        want = simhost_run(simhost_cli, job.stimulus, cli_wave, job.stop_time)
        assert {k: getattr(row, k) for k in want} == want, row.name
        assert row.wave == str(wave_dir / f"{row.name}.fst")
        assert pathlib.Path(row.wave).read_bytes() == cli_wave.read_bytes(), row.name
        assert row.result is None
    for (_, result), row in zip(tests, frame.iloc[len(stimuli):].itertuples(index=False)):
        assert row.result == result, row.name
        assert row.events > 0 and row.simulated_to_fs == 300_000_000 and row.last_activity_fs == 123_000_000
    assert (frame["wall_s"] > 0).all() and (frame["cpu_s"] > 0).all() and (frame["peak_rss_kib"] > 0).all()
    assert frame["worker"].str.startswith("tcp://127.0.0.1:").all()


@pytest.mark.parametrize("where", ["serially", "local cluster of 3", "dask processes"])
def test_the_same_jobs_give_the_rows_of_simhost_run_wherever_they_run(
        where, good_jobs, simhost_cli, tmp_path, request):
    jobs = good_jobs[0] + [job for job, _ in good_jobs[1]]
    wave_dir = tmp_path / "waves"
    if where == "dask processes":
        frame = simhost.sweep(jobs, scheduler=request.getfixturevalue("dask_cluster")["address"], wave_dir=wave_dir)
    else:
        frame = simhost.sweep(jobs, workers=1 if where == "serially" else 3, wave_dir=wave_dir)
        assert frame["worker"].nunique() == (1 if where == "serially" else 3)
    check_good_rows(frame, good_jobs, wave_dir, simhost_cli, tmp_path)


def test_a_fault_is_the_row_of_its_job_and_stops_no_other_and_junit_xml_says_which(
        faulty, source_dir, examples, tmp_path, simhost_cli):
    lib = faulty(31)  # a negative delay
    (tmp_path / "lying.json").write_text('{"format": "simhost-model"')
    (tmp_path / "a.stim").write_text("1 ns a 1\n")
    bad = source_dir / "tests/ghdl/faults/bad_value.stim"
    exact = re.escape
    waves = tmp_path / "waves"
    waves.mkdir()
    cases = [  # a job, its status and a pattern of its message
        (simhost.Job(stimulus=examples[0]), "passed", ""),
        (simhost.Job(stimulus=bad), "error",
         exact(cli_message(simhost_cli, "run", "--stimulus", bad, "--wave", waves / "bad_value.fst"))),
        (simhost.Job(stimulus=tmp_path / "a.stim", model=lib, name="model_fault"), "failed",
         exact(cli_message(simhost_cli, "run", "--model", lib, "--stimulus", tmp_path / "a.stim",
                           "--wave", waves / "model_fault.fst"))),
        (simhost.Job(stimulus=tmp_path / "a.stim", model=lib, manifest=tmp_path / "lying.json", name="lying_manifest"),
         "error", exact(str(tmp_path / "lying.json")) + ": .+"),
        (simhost.Job(test=sweep_jobs.branch_23ns, args=(25,), name="assertion"), "failed",
         r"AssertionError: output fell at 123000000 fs, not 125 ns \(sweep_jobs.py:\d+\)"),
        (simhost.Job(test=sweep_jobs.raises_another_exception), "error",
         r"ZeroDivisionError: integer division or modulo by zero \(sweep_jobs.py:\d+\)"),
        (simhost.Job(test=sweep_jobs.returns_a_lock), "error",
         r"its result could not be sent back: TypeError: cannot pickle .+lock.+"),
        (simhost.Job(test=sweep_jobs.hangs), "timeout", r"timed out after 3.0 s; its worker tcp://127.0.0.1:\d+ was ended"),
        (simhost.Job(test=sweep_jobs.dies_once, args=(str(tmp_path / "died"),)), "passed", ""),
        (simhost.Job(test=sweep_jobs.dies_always), "error",
         r"the worker running it died, 2 times; last tcp://127.0.0.1:\d+: exited with status 3"),
        (simhost.Job(stimulus=examples[1]), "passed", ""),
    ]
    frame = simhost.sweep([job for job, _, _ in cases], workers=2, retries=1, timeout=3.0, wave_dir=waves)
    names = [job.name or job.default_name for job, _, _ in cases]
    assert list(frame["name"]) == names
    for row, (_, status, message) in zip(frame.itertuples(index=False), cases):
        assert (row.status, re.fullmatch(message, row.message) is not None) == (status, True), (row.name, row.message)
    rows = frame.set_index("name")
    assert rows.loc["dies_once", "result"] == "survived"
    assert (tmp_path / "died").exists()
    assert rows.loc["model_fault", "wave"] == str(tmp_path / "waves/model_fault.fst")  # written up to the fault
    assert pandas.isna(rows.loc["bad_value", "events"]) and rows.loc["branch_23ns", "events"] == 29

    path = tmp_path / "sweep.xml"
    simhost.write_junit(frame, path)
    suite = ET.parse(path).getroot().find("testsuite")
    assert (suite.get("tests"), suite.get("failures"), suite.get("errors")) == ("11", "2", "6")
    testcases = suite.findall("testcase")
    assert [t.get("name") for t in testcases] == names
    for t, row in zip(testcases, frame.itertuples(index=False)):
        kinds = {"passed": [], "failed": ["failure"], "error": ["error"], "timeout": ["error"]}[row.status]
        reports = [c for c in t if c.tag != "system-out"]
        assert [c.tag for c in reports] == kinds, row.name
        assert all(c.get("message") == row.message == c.text for c in reports)


def test_ctrl_c_returns_the_rows_finished_so_far(examples):
    jobs = [examples[0], examples[1], simhost.Job(test=sweep_jobs.interrupts_the_client, args=(os.getpid(),)),
            examples[2]]
    frame = simhost.sweep(jobs, workers=1)
    assert list(frame["status"]) == ["passed", "passed", "error", "error"]
    assert list(frame["message"])[2:] == ["cancelled", "cancelled"]


def test_a_client_given_stays_open_and_a_worker_of_several_threads_runs_its_jobs_in_turn(examples):
    import distributed
    with distributed.LocalCluster(n_workers=1, threads_per_worker=4, processes=True, dashboard_address=None,
                                  silence_logs=50) as cluster, distributed.Client(cluster) as client:
        frame = simhost.sweep(examples * 2, client=client)
        assert list(frame["status"]) == ["passed"] * 8, frame["message"]
        assert client.submit(sum, [1, 2]).result() == 3


@pytest.mark.parametrize("bad, message", [
    (dict(workers=0), "workers must be a positive integer"),
    (dict(client=object(), scheduler="tcp://127.0.0.1:1"), "give client=, scheduler= or scheduler_file=, one of them"),
    (dict(retries=-1), "retries must be a non-negative integer"),
    (dict(timeout=0), "timeout must be a positive number"),
    (dict(wave_format="png"), "wave_format must be one of fst, vcd"),
    (dict(wave_format="x" * 1000), r"wave_format must be one of fst, vcd, not 'x{39}\.\.\. \(1002 bytes\)$"),
    (dict(timeout="soon"), "timeout must be a positive number of seconds, not 'soon'"),
    (dict(worker=2), "sweep: unexpected keyword argument 'worker'"),
])
def test_bad_arguments_are_refused_before_anything_runs(bad, message, examples):
    with pytest.raises(simhost.Error, match=message):
        simhost.sweep(examples, **bad)


@pytest.mark.parametrize("jobs, message", [
    (lambda ex: [simhost.Job(stimulus=ex[0], name="x"), simhost.Job(stimulus=ex[1], name="x")], "two jobs are named 'x'"),
    (lambda ex: [simhost.Job(stimulus=ex[0], name="a/b")], "cannot name a waveform file"),
])
def test_names_that_would_share_a_waveform_are_refused(jobs, message, examples, tmp_path):
    with pytest.raises(ValueError, match=message):
        simhost.sweep(jobs(examples), wave_dir=tmp_path)


def test_repeated_default_names_are_numbered(examples):
    jobs = [simhost.Job(stimulus=examples[0]), simhost.Job(stimulus=examples[0]), simhost.Job(stimulus=examples[1])]
    assert simhost._sweep._names(jobs, None) == ["branch_23ns_1", "branch_23ns_2", "branch_25ns"]


@pytest.mark.parametrize("kwargs, message", [
    (dict(), "give a stimulus or a test"),
    (dict(stimulus="a.stim", test=print), "give a stimulus or a test"),
    (dict(test=3), "test must be callable"),
    (dict(test=print, stop_time="1 ns"), "stop_time is for a stimulus"),
    (dict(stimulus=5), "stimulus must be a file name \\(str or os.PathLike\\), not int"),
    (dict(stimulus=""), "stimulus must be a file name, not ''"),
    (dict(test=print, args=5), "args must be a tuple of the test's arguments, not int"),
    (dict(test=print, name=5), "name must be a str, not int"),
    (dict(stimulus="a.stim", signal="x"), "Job: unexpected keyword argument 'signal'"),
])
def test_a_job_is_a_stimulus_or_a_testbench(kwargs, message):
    with pytest.raises(simhost.Error, match=message):
        simhost.Job(**kwargs)


def sweep_cli(*args, cwd):
    return subprocess.run([sys.executable, "-m", "simhost.sweep", "--workers", "2", *map(str, args)],
                          capture_output=True, text=True, cwd=cwd, env=worker_env())


def test_the_command_line_writes_the_table_and_exits_0_when_all_passed(source_dir, tmp_path):
    r = sweep_cli(source_dir / "examples/*.stim", "--csv", "t.csv", "--json", "t.json", "--junit", "t.xml",
                  "--wave-dir", "w", "--wave-format", "vcd", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("simhost.sweep: 4 jobs in ") and ": 4 passed, 0 failed, 0 error, 0 timeout\n" in r.stdout
    assert "  slowest: " in r.stdout
    csv = pandas.read_csv(tmp_path / "t.csv")
    assert list(csv.columns) == list(simhost._sweep.COLUMNS[:-1]) and len(csv) == 4
    rows = json.loads((tmp_path / "t.json").read_text())
    assert [r["name"] for r in rows] == list(csv["name"]) and rows[0]["events"] == csv["events"][0]
    assert ET.parse(tmp_path / "t.xml").getroot().find("testsuite").get("tests") == "4"
    assert sorted(p.name for p in (tmp_path / "w").iterdir()) == sorted(f"{n}.vcd" for n in csv["name"])


def test_the_command_line_exits_1_when_a_job_failed(source_dir, tmp_path):
    bad = source_dir / "tests/ghdl/faults/bad_value.stim"
    r = sweep_cli(source_dir / "examples/branch_23ns.stim", bad, "--stop-time", "1 us", cwd=tmp_path)
    assert r.returncode == 1, r.stderr
    assert ": 1 passed, 0 failed, 1 error, 0 timeout\n" in r.stdout
    assert f"  ERROR bad_value: {bad}:" in r.stdout


@pytest.mark.parametrize("args, message", [
    ([], "the following arguments are required: STIMULUS"),
    (["nothing*.stim"], "nothing*.stim: matches no file"),
    (["missing.stim"], "missing.stim: no such stimulus file"),
    (["a.stim", "--stop-time", "soon"], "--stop-time: bad time \"soon\""),
    (["a.stim", "--csv", "a.stim"], "a.stim: --csv would overwrite the stimulus /"),
    (["a.stim", "--csv", "t", "--junit", "t"], "t: --junit would overwrite --csv"),
    (["a.stim", "--workers", "2", "--scheduler", "tcp://127.0.0.1:1"], "--workers is for the local cluster"),
    (["a.stim", "--scheduler", "nonsense://127.0.0.1:1"], "cannot reach the scheduler nonsense://127.0.0.1:1: unknown"),
    # An argument quoted is an excerpt, its control characters escaped.
    (["a.stim", "--workers", "x" * 1000], "argument --workers: invalid int value: '" + "x" * 40 + "... (1000 bytes)'\n"),
    (["a.stim", "--wave-format", "\x1b[2J"], "invalid choice: '\\x1b[2J'"),
    (["a.stim", "--" + "x" * 1000], "unrecognized argument --" + "x" * 38 + "... (1002 bytes)\n"),
    # No abbreviation is taken for an option; a near miss gets a suggestion.
    (["a.stim", "--worker", "2"], "unrecognized argument --worker; did you mean --workers?\n"),
    (["a.stim", "--stop", "1 ns"], "unrecognized argument --stop; did you mean --stop-time?\n"),
    (["x" * 1000 + "*"], "x" * 40 + "... (1001 bytes): matches no file\n"),
    (["a.stim", "--timeout", "soon"], "argument --timeout: invalid float value: 'soon'"),
    # An empty value is no value; a table has a directory to go into before anything runs.
    (["a.stim", "--wave-dir", ""], "--wave-dir: the value is empty"),
    (["a.stim", "--csv", "no/dir/t.csv"], "no/dir/t.csv: --csv cannot be written: no such directory"),
    (["a.stim", "--model", "nosuch.so"], "nosuch.so: --model: no such file"),
    (["a.stim", "--manifest", "nosuch.json"], "nosuch.json: --manifest: no such file"),
    (["a.stim", "--manifest", "."], ".: --manifest: not a regular file"),  # a directory, a FIFO: there
])
def test_the_command_line_exits_2_for_bad_usage(args, message, tmp_path):
    (tmp_path / "a.stim").write_text("1 ns input_0 1\n")
    r = subprocess.run([sys.executable, "-m", "simhost.sweep", *args], capture_output=True, text=True, cwd=tmp_path,
                       env=worker_env())
    assert r.returncode == 2 and r.stdout == "", (r.stdout, r.stderr)
    assert r.stderr.startswith("simhost.sweep: error: ") and message in r.stderr and r.stderr.count("\n") == 1, r.stderr
    assert (tmp_path / "a.stim").read_text() == "1 ns input_0 1\n"


def test_a_table_that_cannot_be_written_is_exit_1_and_the_others_are_written(source_dir, tmp_path):
    (tmp_path / "t.csv").mkdir()
    r = sweep_cli(source_dir / "examples/branch_23ns.stim", "--csv", "t.csv", "--json", "t.json", cwd=tmp_path)
    assert r.returncode == 1 and ": 1 passed, 0 failed" in r.stdout, r
    assert r.stderr == "simhost.sweep: error: t.csv: cannot write --csv: Is a directory\n", r.stderr
    assert json.loads((tmp_path / "t.json").read_text())[0]["status"] == "passed"


def test_the_progress_line_says_how_far_the_sweep_is_and_is_cleared(examples, capfd):
    simhost.sweep(examples, workers=1, progress=True)
    err = capfd.readouterr().err
    assert re.match(r"\rsimhost\.sweep: [0-4]/4 done, 0 not passed(, [\d.]+ jobs/s)?, \d+\.\d s elapsed"
                    r"(, about \d+\.\d s left)?\x1b\[K",
                    err), err
    assert err.endswith("\r\x1b[K")
    simhost.sweep(examples[:1], workers=1, progress=False)
    assert capfd.readouterr().err == ""


def test_on_dask_processes_rows_stream_as_jobs_finish_and_a_job_whose_worker_died_is_submitted_again(
        dask_cluster, examples, tmp_path):
    """The scheduler runs a task again once itself (allowed-failures 1 in the fixture): a job
    that kills its worker twice is submitted again by the sweep (retries=1); with retries=0 it is
    an error row after two deaths."""
    jobs = list(examples) + [simhost.Job(test=sweep_jobs.dies_until, args=(str(tmp_path / "twice"), 2), name="twice")]
    rows = list(simhost.sweep(jobs, scheduler_file=dask_cluster["scheduler_file"], retries=1, as_completed=True))
    assert sorted(r["name"] for r in rows) == sorted([p.stem for p in examples] + ["twice"])
    assert all(r["status"] == "passed" for r in rows), rows
    assert next(r for r in rows if r["name"] == "twice")["result"] == 2
    frame = simhost.sweep([simhost.Job(test=sweep_jobs.dies_until, args=(str(tmp_path / "again"), 9))],
                          scheduler=dask_cluster["address"], retries=0)
    assert frame["status"][0] == "error"
    assert re.fullmatch(r"the worker running it died, 2 times; last tcp://127.0.0.1:\d+", frame["message"][0])


def test_the_command_line_on_a_scheduler_file_stops_at_the_first_failure_with_fail_fast(
        dask_cluster, source_dir, tmp_path):
    bad = source_dir / "tests/ghdl/faults/bad_value.stim"
    slow = [tmp_path / f"s{k}.stim" for k in range(6)]
    for p in slow:
        p.write_text("".join(f"{t} ns input_0 {t % 2}\n" for t in range(1, 200_000)))
    r = subprocess.run([sys.executable, "-m", "simhost.sweep", bad, *slow, "--fail-fast", "--scheduler-file",
                        dask_cluster["scheduler_file"], "--csv", "t.csv"],
                       capture_output=True, text=True, cwd=tmp_path, env=worker_env())
    assert r.returncode == 1, r.stderr
    table = pandas.read_csv(tmp_path / "t.csv", keep_default_na=False)
    assert table["status"][0] == "error"
    # The jobs that finished before the failure was known passed; the others were cancelled.
    cancelled = table["message"] == "cancelled: bad_value did not pass (fail_fast)"
    assert (cancelled | (table["status"] == "passed"))[1:].all(), table[["name", "message"]]


def test_the_last_activity_is_the_commands_with_no_waveform_and_before_close(good_jobs, simhost_cli, tmp_path):
    """Every row without a waveform, and stats() during a run, give simhost run's "last
    activity at"."""
    stimuli = good_jobs[0]
    frame = simhost.sweep(stimuli, workers=2)
    for job, row in zip(stimuli, frame.itertuples(index=False)):
        want = simhost_run(simhost_cli, job.stimulus, tmp_path / "cli.fst", job.stop_time)
        assert (row.last_activity_fs, row.simulated_to_fs) == (want["last_activity_fs"], want["simulated_to_fs"]), \
            row.name
        with simhost.Simulation(stop_time=job.stop_time) as sim:
            sim.run_stimulus(job.stimulus)
            assert sim.stats()["last_activity_fs"] == want["last_activity_fs"], row.name
        assert sim.stats()["last_activity_fs"] == want["last_activity_fs"], row.name
    with simhost.Simulation() as sim:  # the output falls at 123 ns: the step run to, not yet ended
        sweep_jobs.to_branch_23ns(sim, "123 ns")
        assert sim.stats()["last_activity_fs"] == 123_000_000
        sim.run_until("200 ns")
        assert sim.stats()["last_activity_fs"] == 123_000_000


def test_on_dask_processes_a_timeout_ends_the_worker_from_its_nanny(dask_cluster, examples):
    """The job holds the interpreter lock: its worker is ended by the nanny, from outside."""
    frame = simhost.sweep([simhost.Job(test=sweep_jobs.holds_the_interpreter_lock), examples[0]],
                          scheduler=dask_cluster["address"], timeout=2)
    assert list(frame["status"]) == ["timeout", "passed"], frame["message"]
    assert re.fullmatch(r"timed out after 2.0 s; its worker tcp://127.0.0.1:\d+ was ended", frame["message"][0])


def test_the_command_line_runs_the_model_and_manifest_given(source_dir, tmp_path):
    """--model and --manifest as Job(model=..., manifest=...): here a model without inputs, whose
    library has no manifest beside it, on a stimulus with no events."""
    lib = tmp_path / "libclock.so"
    lib.write_bytes((pathlib.Path(os.environ["SIMHOST_ABI_MODELS"]) / "libosc.so").read_bytes())
    manifest = tmp_path / "elsewhere.json"
    manifest.write_text((source_dir / "tests/host/osc.json").read_text())
    (tmp_path / "quiet.stim").write_text("# no events: the clock runs by itself\n")
    r = sweep_cli("quiet.stim", "--model", lib, "--manifest", manifest, "--stop-time", "30 ns",
                  "--json", "t.json", "--csv", "t.csv", cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    row = json.loads((tmp_path / "t.json").read_text())[0]
    assert row["status"] == "passed" and row["simulated_to_fs"] == 30_000_000 and row["events"] > 0, row
    refused = sweep_cli("quiet.stim", "--model", lib, "--manifest", manifest, "--csv", manifest, cwd=tmp_path)
    assert refused.returncode == 2 and "would overwrite the manifest" in refused.stderr, refused.stderr
