"""Many simulations at once: a regression or a sweep of stimuli and Python testbenches on Dask.

Each job runs in a Dask worker process that has one thread, so that a worker holds one
Simulation at a time (the host interface serves one kernel per process); the same code runs on
one local worker, on a local cluster of worker processes and on a remote cluster. The results
come back as a pandas DataFrame, one row per job.
"""
import collections
import inspect
import logging
import math
import os
import re
import sys
import threading
import time
import traceback
import uuid
from dataclasses import dataclass

from . import _core
from ._args import checked
from ._simulation import Simulation

STATUSES = ("passed", "failed", "error", "timeout")
COLUMNS = ("name", "status", "message", "events", "transactions", "time_steps", "delta_cycles",
           "simulated_to_fs", "last_activity_fs", "wall_s", "cpu_s", "peak_rss_kib", "wave", "worker",
           "result")
# The run's counts: each column from the stats() key of the same figure.
STATS_COLUMNS = {"events": "events", "transactions": "transactions", "time_steps": "time_steps",
                 "delta_cycles": "cycles", "simulated_to_fs": "simulated_to_fs",
                 "last_activity_fs": "last_activity_fs"}
WAVE_FORMATS = ("fst", "vcd")
POLL_S = 0.05        # how often the client looks for finished jobs, timeouts and progress
PROGRESS_EVERY_S = 0.2
NANNY_WAIT_S = 2.0    # how long a local worker's death may take to reach its nanny's log
TIMEOUT_EXIT = 124    # the status a worker ends with when its job ran out of time (as timeout(1))
_DEATH = re.compile(r"Worker process (\d+) (was killed by signal \d+|was killed by unknown signal|exited with status \d+)")


@dataclass(frozen=True)
class Job:
    """One simulation of a sweep: a stimulus file or a Python testbench.

    Parameters
    ----------
    stimulus : str or os.PathLike, optional
        A stimulus file, run as ``simhost run --stimulus`` runs it.
    test : callable, optional
        A testbench: ``test(sim, *args)``, a plain or ``async`` function given a fresh
        `Simulation`; it fails by raising (``AssertionError``: status ``failed``). What it
        returns goes into the ``result`` column, and must pickle.
    args : tuple
        The testbench's further arguments.
    name : str, optional
        The row's name and the waveform's file name (default: the stimulus file's stem, or the
        testbench function's name; repeated defaults are numbered).
    stop_time, resolution : str or int, optional
        As ``--stop-time`` and ``--resolution`` (``stop_time`` for stimulus jobs).
    signals : list of str, optional
        The signals in the waveform (names or globs; default all).
    model, manifest : str or os.PathLike, optional
        Another model library, or another manifest, as for `Simulation`.
    """
    stimulus: object = None
    test: object = None
    args: tuple = ()
    name: str = None
    stop_time: object = None
    resolution: object = None
    signals: object = None
    model: object = None
    manifest: object = None

    def __post_init__(self):
        if (self.stimulus is None) == (self.test is None):
            raise _core.StimulusError("Job: give a stimulus or a test (one of them)")
        if self.test is not None and not callable(self.test):
            raise _core.ArgumentError(f"Job: test must be callable, not {type(self.test).__name__}")
        if self.name is not None and not isinstance(self.name, str):
            raise _core.ArgumentError(f"Job: name must be a str, not {type(self.name).__name__}")
        if isinstance(self.args, (str, bytes)) or not hasattr(self.args, "__iter__"):
            raise _core.ArgumentError(f"Job: args must be a tuple of the test's arguments, not {type(self.args).__name__}")
        if self.test is not None and self.stop_time is not None:
            raise _core.StimulusError("Job: stop_time is for a stimulus; a testbench runs as far as it runs")
        if isinstance(self.signals, str):
            object.__setattr__(self, "signals", self.signals.split(","))
        object.__setattr__(self, "args", tuple(self.args))
        # Paths are made absolute where the job is made: a remote worker sees the same shared
        # storage, not the same current directory.
        for attr in ("stimulus", "model", "manifest"):
            value = getattr(self, attr)
            if value is None:
                continue
            if not isinstance(value, (str, os.PathLike)):
                raise _core.ArgumentError(f"Job: {attr} must be a file name (str or os.PathLike), not "
                                          f"{type(value).__name__}")
            path = os.fspath(value)
            if not isinstance(path, str) or not path:
                raise _core.ArgumentError(f"Job: {attr} must be a file name, not {_core._excerpt(repr(path))}")
            object.__setattr__(self, attr, os.path.abspath(path))

    @property
    def default_name(self):
        if self.stimulus is not None:
            return os.path.splitext(os.path.basename(self.stimulus))[0]
        return getattr(self.test, "__name__", "test")


Job.__init__ = checked(Job.__init__)


def _as_job(job):
    if isinstance(job, Job):
        return job
    if isinstance(job, (str, os.PathLike)):
        return Job(stimulus=job)
    raise _core.ArgumentError(f"sweep: a job is a simhost.Job or a stimulus path, not {type(job).__name__}")


def _names(jobs, wave_dir):
    """The rows' names: as given, else the default, numbered where defaults repeat."""
    given = [j.name for j in jobs if j.name is not None]
    repeated = {n for n in given if given.count(n) > 1}
    if repeated:
        raise _core.StimulusError(f"sweep: two jobs are named {_core._excerpt(repr(sorted(repeated)[0]))}")
    defaults = collections.Counter(j.default_name for j in jobs if j.name is None)
    seen = collections.Counter()
    names = []
    for j in jobs:
        if j.name is not None:
            names.append(j.name)
            continue
        base = j.default_name
        seen[base] += 1
        name = f"{base}_{seen[base]}" if defaults[base] > 1 or base in given else base
        names.append(name)
    if wave_dir is not None:
        for n in names:
            if not n or n in (".", "..") or "/" in n or "\0" in n:
                raise _core.StimulusError(f"sweep: the job name {_core._excerpt(repr(n))} cannot name a waveform file in wave_dir")
    return names


# ---- On the worker ----

def _one_line(e, where=True):
    """An exception as one line: simhost's own messages as they are, others with their type and
    (`where`) the file and line that raised them in the testbench."""
    text = str(e).strip().splitlines()[0] if str(e).strip() else ""
    if isinstance(e, _core.Error):
        return text
    frames = traceback.extract_tb(e.__traceback__) if where else []
    where = f" ({os.path.basename(frames[-1].filename)}:{frames[-1].lineno})" if frames else ""
    return f"{type(e).__name__}: {text}{where}" if text else f"{type(e).__name__}{where}"


def _status_of(e):
    """failed: the check failed (an assertion) or the model did (a fault, as simhost run's exit
    status 1); error: the job could not run as asked (bad input, another exception)."""
    return "failed" if isinstance(e, (AssertionError, _core.ModelFault)) else "error"


def _reset_peak_rss():
    # Linux resets the process's peak resident memory (VmHWM) when "5" is written here.
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def _peak_rss_kib():
    try:
        with open("/proc/self/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    except (OSError, StopIteration):
        import resource
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def _simulate(job, wave):
    """(stats, result) of one job, in this process."""
    sim = Simulation(job.model, manifest=job.manifest, resolution=job.resolution, stop_time=job.stop_time)
    result = None
    with sim:
        if wave:
            sim.write_wave(wave, job.signals)
        if job.stimulus is not None:
            sim.run_stimulus(job.stimulus)
        elif inspect.iscoroutinefunction(job.test):
            result = sim.run_test(job.test, *job.args)
        else:
            result = job.test(sim, *job.args)
    return sim.stats(), result


# One Simulation at a time in a process: on a worker of several threads, its jobs take turns.
_one_at_a_time = threading.Lock()


def run_job(job, name, wave, topic=None):
    """Runs one job in this process and returns its row (a dict); what the job raises is its
    row's status and message. `topic`: the Dask event topic told when the job starts."""
    with _one_at_a_time:
        return _run_job(job, name, wave, topic)


def _run_job(job, name, wave, topic):
    worker = ""
    try:
        import distributed
        w = distributed.get_worker()
        worker = w.address
        if topic:
            w.log_event(topic, {"name": name, "worker": worker, "pid": os.getpid()})
    except (ImportError, ValueError):
        pass
    row = {"name": name, "status": "passed", "message": "", "wave": "", "worker": worker, "result": None}
    _reset_peak_rss()
    wall, cpu = time.perf_counter(), time.process_time()
    try:
        stats, row["result"] = _simulate(job, wave)
        row.update({col: stats[key] for col, key in STATS_COLUMNS.items()})
    except Exception as e:  # noqa: BLE001 - whatever a job raises is its row
        row["status"], row["message"] = _status_of(e), _one_line(e)
    row["wall_s"] = time.perf_counter() - wall
    row["cpu_s"] = time.process_time() - cpu
    row["peak_rss_kib"] = _peak_rss_kib()
    if wave and os.path.exists(wave):
        row["wave"] = wave
    return row


def _on_scheduler(client, ask, keys):
    """{key: what the scheduler's task state says} for the tasks it knows: `ask` is "held"
    (whether the task's result is in memory) or "worker" (the address of the worker running
    it, or None). The function sent is defined here so that it travels by value: a scheduler
    need not have this package."""
    def states(keys, ask, dask_scheduler=None):
        tasks = dask_scheduler.tasks
        if ask == "held":
            return {k: tasks[k].state == "memory" for k in keys if k in tasks}
        return {k: tasks[k].processing_on.address if tasks[k].processing_on else None for k in keys if k in tasks}
    return client.run_on_scheduler(states, keys=list(keys), ask=ask)


async def _exit_worker():
    os._exit(TIMEOUT_EXIT)


# ---- On the client ----

class _Deaths(logging.Handler):
    """Why a local worker process ended, from its nanny's log: {pid: 'killed by signal 9'}."""

    def __init__(self):
        super().__init__(logging.INFO)
        self.causes = {}

    def emit(self, record):
        m = _DEATH.search(record.getMessage())
        if m:
            self.causes[int(m[1])] = m[2]


class _LocalCluster:
    """A cluster of `workers` processes of one thread each, on this machine, for one sweep. A
    worker that dies takes part in `retries` + 1 attempts at most of the job it ran; the
    scheduler hands a worker a job only when its thread is free, so that only the job running
    on a worker that dies counts the death."""

    def __init__(self, workers, retries):
        import dask
        import distributed
        self.deaths = _Deaths()
        self._logger = logging.getLogger("distributed.nanny")
        self._saved = (self._logger.level, self._logger.propagate)
        self._logger.setLevel(logging.INFO)
        self._logger.propagate = False  # the rows give the causes; the nanny's warnings are noise
        self._logger.addHandler(self.deaths)
        try:
            with dask.config.set({"distributed.scheduler.allowed-failures": retries,
                                  "distributed.scheduler.worker-saturation": 1.0}):
                self.cluster = distributed.LocalCluster(
                    n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                    # The scheduler's HTTP server on a free port, not on 8787 that another
                    # cluster may hold.
                    scheduler_kwargs={"dashboard_address": ":0"},
                    silence_logs=logging.CRITICAL)
                self.client = distributed.Client(self.cluster)
        except BaseException:
            self._restore()
            raise

    def _restore(self):
        self._logger.removeHandler(self.deaths)
        self._logger.setLevel(self._saved[0])
        self._logger.propagate = self._saved[1]

    def close(self):
        try:
            self.client.close()
            self.cluster.close()
        finally:
            self._restore()


def _cpus():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _duration(s):
    return f"{s:.1f} s" if s < 60 else f"{int(s // 60)} min {int(s % 60):02d} s"


class _Progress:
    """The progress line on stderr: done/total, failures so far, elapsed, time left."""

    def __init__(self, total, on):
        self.total, self.on = total, on
        self.start = time.monotonic()
        self.last = 0.0
        self.shown = False

    def update(self, done, bad, force=False):
        now = time.monotonic()
        if not self.on or (not force and now - self.last < PROGRESS_EVERY_S):
            return
        self.last = now
        elapsed = now - self.start
        left = f", about {_duration(elapsed / done * (self.total - done))} left" if done else ""
        sys.stderr.write(f"\rsimhost.sweep: {done}/{self.total} done, {bad} not passed, "
                         f"{_duration(elapsed)} elapsed{left}\x1b[K")
        sys.stderr.flush()
        self.shown = True

    def clear(self):
        if self.shown:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


def _capacity(client, cached, now):
    """The threads of the cluster's workers (at least 1), asked of the scheduler once a second."""
    if now - cached[1] >= 1.0:
        try:
            cached[0] = max(1, sum(client.nthreads().values()))
        except Exception:  # noqa: BLE001 - the last figure serves until the scheduler answers
            pass
        cached[1] = now
    return cached[0]


def _died_message(exc, deaths, wait_s):
    """The row's message for a job whose workers died: how often, where last, and the cause
    when the nanny told it (`deaths`: {pid: cause}; the scheduler may learn of the death first,
    so the nanny is waited for up to `wait_s`)."""
    attempts = getattr(exc, "allowed_failures", None)
    last = getattr(getattr(exc, "last_worker", None), "address", "")
    pid = getattr(getattr(exc, "last_worker", None), "pid", None)
    deadline = time.monotonic() + wait_s
    while pid is not None and pid not in deaths and time.monotonic() < deadline:
        time.sleep(0.01)
    cause = f": {deaths[pid]}" if pid in deaths else ""
    times = f"{attempts + 1} times" if attempts is not None else "repeatedly"
    return f"the worker running it died, {times}; last {last}{cause}"


def _rows_frame(rows):
    import pandas
    frame = pandas.DataFrame(rows, columns=list(COLUMNS))
    for col in ("events", "transactions", "time_steps", "delta_cycles", "simulated_to_fs", "last_activity_fs",
                "peak_rss_kib"):
        frame[col] = frame[col].astype("Int64")
    for col in ("wall_s", "cpu_s"):
        frame[col] = frame[col].astype("float64")
    frame["status"] = pandas.Categorical(frame["status"], categories=list(STATUSES))
    return frame


@checked
def sweep(jobs, *, client=None, scheduler=None, workers=None, wave_dir=None, wave_format="fst", retries=1,
          timeout=None, progress=None):
    """Runs many simulations on Dask worker processes and returns a row for each.

    Parameters
    ----------
    jobs : iterable of Job or str or os.PathLike
        The simulations; a path is ``Job(stimulus=path)``.
    client : distributed.Client, optional
        An existing cluster's client (left open). Its workers should have one thread each.
    scheduler : str, optional
        The address of a cluster started with ``dask-scheduler`` and ``dask-worker``
        (``"tcp://host:8786"``); connected to for the call.
    workers : int, optional
        Without `client` or `scheduler`: the worker processes of the local cluster started and
        shut down by the call (default: the CPUs this process may run on).
    wave_dir : str or os.PathLike, optional
        Where each job's waveform ``NAME.fst`` (or ``.vcd``) is written, by the worker: on a
        remote cluster a directory the workers share.
    wave_format : {"fst", "vcd"}
    retries : int
        How often a job whose worker died is run again, on another worker, before it is an
        ``error`` (on a local cluster; a remote scheduler's ``allowed-failures`` decides there).
    timeout : float, optional
        Seconds a job may run; then it is ``timeout`` and its worker is ended (a nanny restarts
        it).
    progress : bool, optional
        A progress line on stderr (default: when stderr is a terminal).

    Returns
    -------
    pandas.DataFrame
        One row per job in the order given: ``name``, ``status`` (``passed``, ``failed``,
        ``error``, ``timeout``), ``message`` (one line, empty when passed), the run's
        ``events``, ``transactions``, ``time_steps``, ``delta_cycles``, ``simulated_to_fs``,
        ``last_activity_fs`` (as ``simhost run`` prints them), ``wall_s``, ``cpu_s``,
        ``peak_rss_kib`` (of the worker process during the job), ``wave`` (the path, or
        empty), ``worker`` (its address) and ``result`` (what a testbench returned). Ctrl-C
        cancels the jobs not finished and returns the rows as they stand (the others
        ``error``, "cancelled").
    """
    if isinstance(jobs, (str, os.PathLike, Job)) or not hasattr(jobs, "__iter__"):
        raise _core.ArgumentError(f"sweep: jobs are a list of simhost.Job or stimulus paths, not "
                                  f"{_core._excerpt(repr(jobs))}")
    jobs = [_as_job(j) for j in jobs]
    if client is not None and scheduler is not None:
        raise _core.StimulusError("sweep: give client= or scheduler=, not both")
    if workers is not None and (client is not None or scheduler is not None):
        raise _core.StimulusError("sweep: workers= is for the local cluster; the cluster given has its own workers")
    if workers is not None and (not isinstance(workers, int) or workers < 1):
        raise _core.StimulusError(f"sweep: workers must be a positive integer, not {_core._excerpt(repr(workers))}")
    if not isinstance(retries, int) or retries < 0:
        raise _core.StimulusError(f"sweep: retries must be a non-negative integer, not {_core._excerpt(repr(retries))}")
    if timeout is not None and (not isinstance(timeout, (int, float)) or isinstance(timeout, bool) or
                                not timeout > 0):
        raise _core.StimulusError(f"sweep: timeout must be a positive number of seconds, not {_core._excerpt(repr(timeout))}")
    if wave_format not in WAVE_FORMATS:
        raise _core.StimulusError(f"sweep: wave_format must be one of {', '.join(WAVE_FORMATS)}, not "
                         f"{_core._excerpt(repr(wave_format))}")
    if wave_dir is not None and (not isinstance(wave_dir, (str, os.PathLike)) or not os.fspath(wave_dir)):
        raise _core.ArgumentError(f"sweep: wave_dir must name a directory, not {_core._excerpt(repr(wave_dir))}")
    names = _names(jobs, wave_dir)
    waves = [None] * len(jobs)
    if wave_dir is not None:
        wave_dir = os.path.abspath(os.fspath(wave_dir))
        os.makedirs(wave_dir, exist_ok=True)
        waves = [os.path.join(wave_dir, f"{n}.{wave_format}") for n in names]
    rows = [None] * len(jobs)
    if not jobs:
        return _rows_frame([])

    local = None
    if client is None:
        import distributed
        if scheduler is not None:
            try:
                client = distributed.Client(scheduler)
            except (OSError, ValueError) as e:
                raise ConnectionError(f"sweep: cannot reach the scheduler {scheduler}: {e}") from None
        else:
            local = _LocalCluster(workers or _cpus(), retries)
            client = local.client
    try:
        _run(client, jobs, names, waves, rows, timeout, local,
             _Progress(len(jobs), sys.stderr.isatty() if progress is None else progress))
    finally:
        if local is not None:
            local.close()
        elif scheduler is not None:
            client.close()
    return _rows_frame(rows)


def _run(client, jobs, names, waves, rows, timeout, local, progress):
    import distributed
    token = uuid.uuid4().hex[:12]
    # With a timeout, each job tells this client when it starts (an event through the
    # scheduler, a cost of its own, so not sent otherwise).
    topic = f"simhost-sweep-{token}" if timeout is not None else None
    started = {}  # job index -> {"name", "worker", "pid", "at": the client's clock}
    lock = threading.Lock()
    index_of = {name: i for i, name in enumerate(names)}

    def on_start(event):
        _, msg = event
        i = index_of.get(msg.get("name"))
        if i is not None:
            with lock:
                started[i] = dict(msg, at=time.monotonic())

    if topic:
        client.subscribe_topic(topic, on_start)
    deaths = local.deaths.causes if local is not None else {}
    queue = collections.deque(range(len(jobs)))
    inflight = {}  # future -> job index
    capacity = [1, -math.inf]
    done = bad = 0

    def finish(i, row):
        nonlocal done, bad
        rows[i] = row
        done += 1
        bad += row["status"] != "passed"

    def empty_row(i, status, message):
        info = started.get(i, {})
        return {"name": names[i], "status": status, "message": message, "wave": "",
                "worker": info.get("worker", ""), "result": None,
                **({"wall_s": time.monotonic() - info["at"]} if "at" in info else {})}

    pending = distributed.as_completed()
    try:
        while queue or inflight:
            # A worker given jobs ahead of the one it runs would count its death against all of
            # them. A sweep larger than twice the cluster's threads is handed to the scheduler
            # whole: it then queues the jobs itself and gives a worker one when its thread is
            # free (worker-saturation 1.0). A smaller one is given one job per thread from here.
            limit = _capacity(client, capacity, time.monotonic())
            if len(jobs) > 2 * limit:
                limit = len(jobs)
            while queue and len(inflight) < limit:
                i = queue.popleft()
                f = client.submit(run_job, jobs[i], names[i], waves[i], topic, key=f"simhost-sweep-{token}-{i}",
                                  pure=False)
                inflight[f] = i
                pending.add(f)
            # The rows are fetched in batches: each fetch costs the scheduler as much as a job.
            time.sleep(POLL_S)
            finished = pending.next_batch(block=False) if pending.has_ready() else []
            ok = [f for f in finished if f.status == "finished" and f in inflight]
            try:
                rows_back = client.gather(ok) if ok else []
            except Exception:  # noqa: BLE001 - each one is looked at below
                rows_back = [None] * len(ok)
            for f, row in zip(ok, rows_back):
                if row is None:
                    try:
                        row = f.result()
                    except Exception as e:  # noqa: BLE001
                        if f.status != "finished":  # lost with its worker: run again by the scheduler
                            pending.add(f)
                            continue
                        row = empty_row(inflight[f], "error", f"its result could not be sent back: {_one_line(e, False)}")
                finish(inflight.pop(f), row)
            for f in finished:
                if f in inflight and f.status != "error":
                    # Its row was lost with the worker that held it: the scheduler runs it again.
                    pending.add(f)
                elif f in inflight:
                    i = inflight.pop(f)
                    exc = f.exception()
                    row = empty_row(i, "error", f"the job could not run: {_one_line(exc, False)}")
                    if isinstance(exc, distributed.KilledWorker):
                        row["message"] = _died_message(exc, deaths, NANNY_WAIT_S if local is not None else 0)
                        row["worker"] = getattr(exc.last_worker, "address", "")
                    finish(i, row)
            if timeout is not None:
                now = time.monotonic()
                late = {f: i for f, i in inflight.items()
                        if i in started and now - started[i]["at"] > timeout and f.status == "pending"}
                try:
                    running_on = _on_scheduler(client, "worker", [f.key for f in late]) if late else {}
                except Exception:  # noqa: BLE001 - then the worker that said it started the job
                    running_on = {f.key: started[i]["worker"] for f, i in late.items()}
                for f, i in late.items():
                    info = started[i]
                    if running_on.get(f.key) != info["worker"]:
                        continue  # run again since (its worker died): it says when it starts
                    # The job's thread cannot be stopped: its worker process is ended once the
                    # scheduler has let the job go (so that it is not run again).
                    client.cancel([f])
                    del inflight[f]
                    try:
                        client.run(_exit_worker, workers=[info["worker"]], wait=False, on_error="ignore")
                    except Exception:  # noqa: BLE001 - a worker already gone needs no ending
                        pass
                    finish(i, empty_row(i, "timeout", f"timed out after {_duration(timeout)}; "
                                                      f"its worker {info['worker']} was ended"))
            progress.update(done, bad)
    except KeyboardInterrupt:
        # The jobs finished by now keep their rows; the others are let go. The scheduler knows
        # of a job's end before this client does.
        try:
            held = {k for k, yes in _on_scheduler(client, "held", [f.key for f in inflight]).items() if yes}
        except Exception:  # noqa: BLE001 - then what this client knows
            held = set()
        ok = [f for f in inflight if f.status == "finished" or f.key in held]
        try:
            for f, row in zip(ok, client.gather(ok)):
                finish(inflight.pop(f), row)
        except Exception:  # noqa: BLE001 - what cannot be had at once is cancelled with the rest
            pass
        client.cancel(list(inflight))
    finally:
        progress.clear()
        try:
            if topic:
                client.unsubscribe_topic(topic)
        except Exception:  # noqa: BLE001 - a closed connection has no subscription left
            pass
    for i, row in enumerate(rows):
        if row is None:
            rows[i] = empty_row(i, "error", "cancelled")


@checked
def write_junit(frame, path, suite="simhost.sweep"):
    """Writes a sweep's rows as JUnit XML: one testcase per job (its wall time), a failed job's
    <failure> and an erring or timed-out job's <error> with its message."""
    import xml.etree.ElementTree as ET
    if not hasattr(frame, "itertuples") or not {"name", "status", "message", "wall_s", "wave"} <= set(frame.columns):
        raise _core.ArgumentError(f"write_junit: expected the DataFrame simhost.sweep returns, not "
                                  f"{_core._excerpt(repr(frame))}")
    counts = collections.Counter(frame["status"].astype(str))
    root = ET.Element("testsuites")
    total_s = float(frame["wall_s"].fillna(0).sum())
    s = ET.SubElement(root, "testsuite", name=suite, tests=str(len(frame)), failures=str(counts["failed"]),
                      errors=str(counts["error"] + counts["timeout"]), skipped="0", time=f"{total_s:.3f}")
    for row in frame.itertuples(index=False):
        wall = 0.0 if row.wall_s != row.wall_s else row.wall_s  # NaN: never ran
        case = ET.SubElement(s, "testcase", classname=suite, name=str(row.name), time=f"{wall:.3f}")
        if row.status == "failed":
            ET.SubElement(case, "failure", message=row.message, type="failed").text = row.message
        elif row.status in ("error", "timeout"):
            ET.SubElement(case, "error", message=row.message, type=str(row.status)).text = row.message
        if row.wave:
            ET.SubElement(case, "system-out").text = f"waveform: {row.wave}"
    ET.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)
