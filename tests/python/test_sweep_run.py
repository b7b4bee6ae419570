"""The sweep's run on a local cluster: timeouts that hold against code keeping the interpreter
lock, a script read from standard input, workers that keep dying, batches that meet a death,
fail-fast, the rows streamed as they finish, and the parts of the run on their own."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

import simhost
import sweep_jobs
from simhost import _sweep_client

HERE = pathlib.Path(__file__).resolve().parent


def env(**extra):
    path = [str(pathlib.Path(simhost.__file__).parent.parent), str(HERE)]
    return {**os.environ, "PYTHONPATH": os.pathsep.join(path + [os.environ.get("PYTHONPATH", "")]), **extra}


def script_on_stdin(code, **extra):
    """`python3 - <<EOF` of `code`, as a CI step runs one; a sweep that never returns fails here
    after two minutes rather than hang the suite."""
    return subprocess.run([sys.executable, "-"], input=code, capture_output=True, text=True, env=env(**extra),
                          timeout=120)


def test_a_sweep_in_a_script_on_standard_input_runs_and_its_testbenches_with_it(examples):
    r = script_on_stdin(f"""
import simhost

def defined_here(sim):
    sim.run_for("5 ns")
    return sim.now[0]

frame = simhost.sweep([{str(examples[0])!r}, simhost.Job(test=defined_here)], workers=2)
print(list(frame["status"]), list(frame["result"]))
""")
    assert (r.returncode, r.stdout) == (0, "['passed', 'passed'] [None, 5000000]\n"), r.stderr
    assert r.stderr == ""


def test_a_timeout_ends_a_job_that_holds_the_interpreter_lock_and_the_next_jobs_run(examples):
    """The job never lets the lock go: its worker is ended from outside, by its nanny; the
    terminal stays quiet."""
    r = script_on_stdin(f"""
import time
import simhost, sweep_jobs
start = time.monotonic()
frame = simhost.sweep([simhost.Job(test=sweep_jobs.holds_the_interpreter_lock), {str(examples[0])!r},
                       {str(examples[1])!r}], workers=1, timeout=2)
for row in frame.itertuples():
    print(row.status, row.message)
print(time.monotonic() - start < 60)
""")
    lines = r.stdout.splitlines()
    assert r.returncode == 0 and len(lines) == 4, (r.stdout, r.stderr)
    assert re.fullmatch(r"timeout timed out after 2.0 s; its worker tcp://127.0.0.1:\d+ was ended", lines[0])
    assert lines[1:] == ["passed ", "passed ", "True"]
    assert r.stderr == ""


def test_a_local_cluster_whose_workers_keep_dying_stops_with_one_error(tmp_path):
    (tmp_path / "a.stim").write_text("1 ns input_0 1\n")
    r = subprocess.run([sys.executable, "-m", "simhost.sweep", "a.stim", "--workers", "2"], capture_output=True,
                       text=True, cwd=tmp_path, timeout=120,
                       env=env(DASK_DISTRIBUTED__WORKER__PRELOAD='["dies_at_start"]'))
    # Around it, what the dying workers and Dask's forkserver print themselves, which may come
    # after it. The last to die was most often ended by its preload's exit(7); one the cluster's
    # close ended meanwhile (a slow, sanitized build) dies of a signal.
    assert r.returncode == 1, r
    ours = [line for line in r.stderr.splitlines() if line.startswith("simhost.sweep: ")]
    assert len(ours) == 1 and re.fullmatch(
        r"simhost\.sweep: error: sweep: the local cluster's worker processes keep dying \(\d+ times, "
        r"the last (exited with status 7|was killed by (signal \d+|unknown signal))\)", ours[0]), r.stderr


def test_a_death_in_a_batch_counts_only_against_the_job_that_ran(examples, tmp_path):
    """Four jobs a task: the batch that met a death runs again job by job, uncounted."""
    jobs = [examples[0], simhost.Job(test=sweep_jobs.dies_once, args=(str(tmp_path / "died"),)), examples[1],
            examples[2], simhost.Job(test=sweep_jobs.dies_always), examples[3], examples[0], examples[1]]
    frame = simhost.sweep(jobs, workers=1, retries=1, batch_size=4)
    assert list(frame["status"]) == ["passed"] * 4 + ["error"] + ["passed"] * 3, frame[["name", "message"]]
    assert frame["result"][1] == "survived"
    assert re.fullmatch(r"the worker running it died, 2 times; last tcp://127.0.0.1:\d+: exited with status 3",
                        frame["message"][4])


def test_fail_fast_cancels_the_jobs_not_finished(examples, source_dir):
    bad = source_dir / "tests/ghdl/faults/bad_value.stim"
    jobs = [bad] + [simhost.Job(test=sweep_jobs.sleeps, args=(2,)) for _ in range(4)]
    frame = simhost.sweep(jobs, workers=1, fail_fast=True)
    assert frame["status"][0] == "error"
    assert (frame["message"][2:] == "cancelled: bad_value did not pass (fail_fast)").all(), frame["message"]
    rows = list(simhost.sweep(jobs, workers=1, fail_fast=True, as_completed=True))
    assert rows[0]["name"] == "bad_value" and rows[0]["status"] == "error"
    assert sorted(r["name"] for r in rows) == ["bad_value"] + [f"sleeps_{k}" for k in range(1, 5)]


def test_rows_stream_as_jobs_finish_and_leaving_the_stream_cancels_the_rest(examples):
    jobs = [simhost.Job(test=sweep_jobs.sleeps, args=(3,))] + list(examples)
    rows = simhost.sweep(jobs, workers=2, as_completed=True)
    first = next(rows)
    assert first["status"] == "passed" and first["name"] != "sleeps"  # the slow job finishes last
    rest = list(rows)
    assert [r["name"] for r in rest][-1] == "sleeps" and len(rest) == len(examples)
    rows = simhost.sweep(jobs, workers=1, as_completed=True)
    next(rows)
    rows.close()  # the cluster is closed with the jobs not run


def test_no_noise_on_the_terminal_for_a_result_that_cannot_be_sent_or_a_timeout(capfd):
    frame = simhost.sweep([simhost.Job(test=sweep_jobs.returns_a_lock), simhost.Job(test=sweep_jobs.hangs)],
                          workers=2, timeout=2, progress=False)
    assert list(frame["status"]) == ["error", "timeout"]
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("jobs, threads, timeout, size", [
    (60, 15, None, 1),      # few jobs: one a task, the scheduler balances
    (300, 15, None, 5),     # four tasks a thread at least
    (100_000, 15, None, _sweep_client.BATCH_MOST),
    (300, 15, 10.0, 1),     # with a timeout each job tells its start: one a task
    (3, 0, None, 1),        # a cluster with no worker yet
])
def test_batch_sizes(jobs, threads, timeout, size):
    assert _sweep_client.batch_size(jobs, threads, timeout) == size


def test_the_progress_line_gives_jobs_per_second_and_the_time_left():
    p = _sweep_client.Progress(10, True)
    assert p.line(4, 1, p.start + 2.0) == ("simhost.sweep: 4/10 done, 1 not passed, 2.0 jobs/s, 2.0 s elapsed, "
                                           "about 3.0 s left")
    assert p.line(0, 0, p.start) == "simhost.sweep: 0/10 done, 0 not passed, 0.0 s elapsed"


def test_the_dashboard_link_or_why_there_is_none(examples, capfd):
    simhost.sweep(examples[:1], workers=1, dashboard=True, progress=False)
    err = capfd.readouterr().err
    if _sweep_client.dashboard_available():
        assert re.fullmatch(r"simhost\.sweep: dashboard at http://\S+\n", err), err
    else:
        assert err == "simhost.sweep: no dashboard: it needs bokeh (Debian package python3-bokeh)\n"


class FakeClient:
    """What the run asks of a client, recorded in order."""

    def __init__(self):
        self.calls = []

    def cancel(self, futures):
        self.calls.append(("cancel", [f.key for f in futures]))

    def run(self, function, *args, workers=None, nanny=False, wait=True):
        self.calls.append(("run", function.__name__, args, workers, nanny))


class FakeFuture:
    def __init__(self, key, status):
        self.key, self.status = key, status


class FakeRun(_sweep_client.Run):
    """The run's death reporting and watchdog without a cluster: submissions are recorded."""

    def __init__(self, names, retries=1, timeout=None):
        import threading
        self.client, self.names, self.retries, self.timeout, self.local = FakeClient(), names, retries, timeout, None
        self.tasks, self.task_of, self.started, self.timed_out = {}, {}, {}, {}
        self.tries, self.deaths = _sweep_client.collections.Counter(), _sweep_client.collections.Counter()
        self.explained, self.lock, self.submitted = 0, threading.Lock(), []

    def task(self, key, indices, status="error"):
        f = FakeFuture(key, status)
        self.tasks[f] = indices
        for i in indices:
            self.task_of[i] = f
        return f

    def submit(self, groups):
        self.submitted += groups
        for g in groups:
            self.task(f"again{len(self.submitted)}", g, "pending")


def killed(allowed_failures=0):
    import distributed

    class Worker:
        address, pid = "tcp://127.0.0.1:1", 99
    exc = distributed.KilledWorker("k", Worker(), allowed_failures)
    return (type(exc), exc, None)


def test_a_batch_that_met_a_death_runs_again_job_by_job_uncounted_and_a_job_alone_counts_its_deaths():
    run = FakeRun(["a", "b", "c"], retries=1)
    assert run.settle(run.task("t0", [0, 1, 2]), killed()) == []
    assert run.submitted == [[0], [1], [2]] and not run.tries
    assert run.settle(run.task_of[1], killed()) == []       # alone: counted, and run again (retries=1)
    assert run.submitted[-1] == [1] and run.deaths[1] == 1
    [(i, row)] = run.settle(run.task_of[1], killed())        # the retries used up: its row
    assert (i, row["status"], row["worker"]) == (1, "error", "tcp://127.0.0.1:1")
    assert row["message"] == "the worker running it died, 2 times; last tcp://127.0.0.1:1"
    remote = FakeRun(["a"], retries=0)                       # a scheduler that ran it again 3 times itself
    [(_, row)] = remote.settle(remote.task("t", [0]), killed(allowed_failures=3))
    assert row["message"] == "the worker running it died, 4 times; last tcp://127.0.0.1:1"


def test_the_watchdog_cancels_a_late_job_before_its_nanny_ends_its_worker_and_its_row_is_timeout():
    run = FakeRun(["slow", "quick"], timeout=2.0)
    slow, quick = run.task("t0", [0], "pending"), run.task("t1", [1], "pending")
    run.started = {0: {"tag": "t0", "worker": "tcp://w:1", "pid": 7, "at": 100.0},
                   1: {"tag": "t1", "worker": "tcp://w:2", "pid": 8, "at": 101.5}}
    late = run.late(102.5)
    assert [i for i, _ in late] == [0]
    for i, info in late:
        run.end(i, info)
    run.end(*late[0])  # once only
    assert run.client.calls == [("cancel", ["t0"]), ("run", "end_worker_process", (7,), ["tcp://w:1"], True)]
    slow.status = "cancelled"
    [(i, row)] = run.settle(slow, None)
    assert (i, row["status"], row["message"]) == (0, "timeout", "timed out after 2.0 s; its worker tcp://w:1 was ended")
    quick.status = "finished"
    assert run.settle(quick, [{"name": "quick", "status": "passed", "result": None}]) == \
        [(1, {"name": "quick", "status": "passed", "result": None})]
