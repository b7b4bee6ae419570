"""The sweep on its client: the local cluster, the submission of the jobs in batches, the stream
of their rows as they finish, the timeout watchdog and the report of workers' deaths.

The rows come from `distributed.as_completed(..., with_results=True)`: nothing polls the
scheduler. A task is a batch of jobs, run in turn by one worker process; a batch whose worker
died is submitted again job by job, without counting, so that a death counts only against the
job that ran alone when it happened. With a timeout, each job is a task of its own and tells the
client when it starts; a job past its time is cancelled and its worker process ended by its
nanny, from outside (the job may hold the interpreter lock for good).
"""
import atexit
import collections
import importlib.util
import logging
import os
import pickle
import re
import shutil
import sys
import tempfile
import threading
import time
import uuid

from . import _core
from ._sweep_worker import Pickled, end_worker_process, exit_worker, one_line, run_batch

NANNY_WAIT_S = 2.0      # how long a local worker's death may take to reach its nanny's log
KILL_WAIT_S = 30.0      # how long a timed-out job's row waits for its process to be told to end
WATCH_S = 0.1           # how often the watchdog looks at the running jobs' clocks and the deaths
BATCHES_PER_THREAD = 4  # tasks per worker thread a sweep of small jobs is packed into, at least
BATCH_MOST = 64         # jobs in a task, at most
_DEATH = re.compile(r"Worker process (\d+) (was killed by signal \d+|was killed by unknown signal|exited with status \d+)")


def duration(s):
    return f"{s:.1f} s" if s < 60 else f"{int(s // 60)} min {int(s % 60):02d} s"


def cpus():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class Deaths(logging.Handler):
    """Why a local worker process ended, from its nanny's log: {pid: 'killed by signal 9'}, and
    how many ended."""

    def __init__(self, on_many=None, many=0):
        super().__init__(logging.INFO)
        self.causes = {}
        self.count = 0
        self.last = ""
        self.on_many, self.many = on_many, many

    def emit(self, record):
        m = _DEATH.search(record.getMessage())
        if m:
            self.causes[int(m[1])] = self.last = m[2]
            self.count += 1
            if self.on_many is not None and self.count > self.many:
                self.on_many()


class _Cancelled(logging.Filter):
    """Drops the tracebacks of a nanny's task cancelled as its cluster closes."""

    def filter(self, record):
        import asyncio
        return not (record.exc_info and isinstance(record.exc_info[1], asyncio.CancelledError))


_QUIET = ("distributed.utils", "asyncio", "tornado.application")


class _HiddenMainFile:
    """While the cluster lives, the main module has no file name: a worker process then starts
    without running the main script again (the functions it defines travel by value). A script
    read from standard input has none that could be run, and a script without a main guard would
    start a sweep in each worker."""

    def __init__(self):
        self.main = sys.modules.get("__main__")
        self.file = self.main.__dict__.pop("__file__", None) if self.main is not None else None

    def restore(self):
        if self.file is not None:
            self.main.__file__ = self.file


class LocalCluster:
    """A cluster of `workers` processes of one thread each, on this machine, for one sweep.
    Workers are forked from a server process that has imported Dask once; the scheduler lets a
    task fail at its first worker's death (the sweep counts the deaths itself) and hands a worker
    a task only when its thread is free, so that only the task running on a worker that dies
    meets the death."""

    def __init__(self, workers, dashboard=False):
        import dask
        import distributed
        # Workers that die as they start are started again by their nannies, for good: past a
        # few deaths before the cluster stands, its nannies are closed and the start fails.
        self.deaths = Deaths(self._close_nannies, 2 * workers + 2)
        self.workers = workers
        self._logger = logging.getLogger("distributed.nanny")
        self._saved = (self._logger.level, self._logger.propagate)
        self._logger.setLevel(logging.INFO)
        self._logger.propagate = False  # the rows give the causes; the nanny's warnings are noise
        self._logger.addHandler(self.deaths)
        self._quiet = _Cancelled()
        for name in _QUIET:
            logging.getLogger(name).addFilter(self._quiet)
        # The workers' directories are the cluster's own, removed with it: no locks are needed
        # (a worker ended leaves none that the next would purge, with a line on stderr).
        self._directory = tempfile.mkdtemp(prefix="simhost-sweep-")
        atexit.register(shutil.rmtree, self._directory, True)  # a worker closing late may write there again
        # Held while the cluster lives: a nanny reads them again when it starts a worker anew.
        self._config = dask.config.set({"distributed.scheduler.allowed-failures": 0,
                                        "distributed.scheduler.worker-saturation": 1.0,
                                        "distributed.worker.multiprocessing-method": "forkserver",
                                        "distributed.worker.use-file-locking": False})
        self._main = _HiddenMainFile()
        try:
            self.cluster = distributed.LocalCluster(
                n_workers=workers, threads_per_worker=1, processes=True,
                # The scheduler's HTTP server on a free port, not on 8787 that another cluster
                # may hold; the dashboard there when asked for.
                dashboard_address=":0" if dashboard else None,
                scheduler_kwargs={} if dashboard else {"dashboard_address": ":0"},
                local_directory=self._directory, silence_logs=logging.CRITICAL)
            self.client = distributed.Client(self.cluster)
        except BaseException:
            self._restore()
            if self.deaths.count > self.deaths.many:
                raise self.keeps_dying() from None
            raise
        self.deaths.on_many = None

    def keeps_dying(self):
        return _core.Error(f"sweep: the local cluster's worker processes keep dying ({self.deaths.count} times, "
                           f"the last {self.deaths.last})")

    def _close_nannies(self):
        import distributed
        for nanny in list(distributed.Nanny._instances):
            if str(getattr(nanny, "_original_local_dir", "")).startswith(self._directory):
                nanny.loop.add_callback(nanny.close)

    def _restore(self):
        shutil.rmtree(self._directory, ignore_errors=True)
        self._main.restore()
        self._config.__exit__(None, None, None)
        self._logger.removeHandler(self.deaths)
        for name in _QUIET:
            logging.getLogger(name).removeFilter(self._quiet)
        self._logger.setLevel(self._saved[0])
        self._logger.propagate = self._saved[1]

    def _let_nannies_settle(self, most_s):
        """Waits until no nanny is starting its worker again (one stopped meanwhile prints
        tracebacks), for `most_s` at most."""
        from distributed.core import Status

        def starting(nanny):
            process = getattr(nanny, "process", None)
            return process is None or getattr(process, "status", Status.running) != Status.running

        deadline = time.monotonic() + most_s
        while any(starting(n) for n in self.cluster.workers.values()) and time.monotonic() < deadline:
            time.sleep(0.05)

    def close(self):
        try:
            if self.deaths.count:
                self._let_nannies_settle(NANNY_WAIT_S * 5)
            self.client.close()
            self.cluster.close()
        finally:
            self._restore()


def dashboard_available():
    return importlib.util.find_spec("bokeh") is not None


class Progress:
    """The progress line on stderr: done/total, failures so far, jobs/s, elapsed, time left."""
    EVERY_S = 0.2

    def __init__(self, total, on):
        self.total, self.on = total, on
        self.start = time.monotonic()
        self.last = 0.0
        self.shown = False

    def line(self, done, bad, now):
        elapsed = now - self.start
        rate = f", {done / elapsed:.1f} jobs/s" if done and elapsed > 0 else ""
        left = f", about {duration(elapsed / done * (self.total - done))} left" if done else ""
        return f"simhost.sweep: {done}/{self.total} done, {bad} not passed{rate}, {duration(elapsed)} elapsed{left}"

    def update(self, done, bad, force=False):
        now = time.monotonic()
        if not self.on or (not force and now - self.last < self.EVERY_S):
            return
        self.last = now
        sys.stderr.write(f"\r{self.line(done, bad, now)}\x1b[K")
        sys.stderr.flush()
        self.shown = True

    def clear(self):
        if self.shown:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


def settle_ended_wave(path, since=None, wait_s=NANNY_WAIT_S):
    """The waveform `path` of a job whose worker was ended mid-run, made what a stopped run
    leaves: a VCD cut back to its last complete time step (removed when not even its header got
    out); an FST's empty lock file removed (an old FST there is whole: only a finished one
    replaces it) with the private directory the run left. A file not changed since the job
    started (`since`, seconds of the epoch), which the run never opened, is left as it is. Waits,
    at most `wait_s`, for the run's lock to go with its process. The waveform's name if one is
    left, else None."""
    import fcntl
    import stat
    target = os.path.realpath(path)  # through a link, the file it names
    try:
        fd = os.open(target, os.O_RDWR | os.O_CLOEXEC | os.O_NONBLOCK)
    except OSError:
        return None
    try:
        deadline = time.monotonic() + wait_s
        while True:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    return path  # still held: left as it is
                time.sleep(0.02)
        if target.endswith(".fst"):
            remove_fst_leftovers(target)
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode) or not os.path.samestat(st, os.stat(target)):
            return path
        if since is not None and st.st_mtime < since - 1:  # an older run's: this one never opened it
            return path
        keep = st.st_size
        if target.endswith(".vcd") and keep:
            keep = vcd_complete_length(fd, keep)
            os.ftruncate(fd, keep)
        if keep == 0:
            os.unlink(target)
            return None
        return path
    except OSError:
        return path
    finally:
        os.close(fd)


def vcd_complete_length(fd, size):
    """How many of a VCD's `size` bytes hold its header and its complete time steps: up to the
    start of its last time stamp's line (the step an end cut short), 0 without a whole header."""
    end_of_header = b"$enddefinitions $end\n"
    head = os.pread(fd, min(size, 1 << 24), 0)
    k = head.find(end_of_header)
    if k < 0:
        return 0
    keep = k + len(end_of_header)
    at = size
    while at > keep:
        lo = max(keep - 1, at - (1 << 20))
        k = os.pread(fd, at - lo + 1, lo).rfind(b"\n#")  # one byte over: a pair across chunks
        if k >= 0:
            return lo + k + 1
        at = lo
    return keep


def remove_fst_leftovers(path):
    """The private directories (.NAME.XXXXXX) ended writers of the FST `path` left beside it,
    once no process holds their lock, with the files a writer makes there and nothing else."""
    import fcntl
    folder, name = os.path.split(path)
    prefix = f".{name}."
    for entry in os.listdir(folder or "."):
        if not (entry.startswith(prefix) and len(entry) == len(prefix) + 6):
            continue
        d = os.path.join(folder, entry)
        try:
            fd = os.open(d, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            if os.fstat(fd).st_uid != os.geteuid():
                continue
            for made in ("", ".hier", ".pak"):
                try:
                    os.unlink(name + made, dir_fd=fd)
                except OSError:
                    pass
            os.rmdir(d)  # fails if anything else is in it
        except OSError:
            pass
        finally:
            os.close(fd)


def batch_size(jobs, threads, timeout):
    """Jobs per task: one with a timeout (each job's start is told), else as many as spread the
    sweep over BATCHES_PER_THREAD tasks per thread at least."""
    if timeout is not None:
        return 1
    return max(1, min(BATCH_MOST, jobs // (BATCHES_PER_THREAD * max(1, threads))))


def died_message(exc, deaths, causes, wait_s):
    """The row's message for a job whose workers died: how often (`deaths`), where last, and the
    cause when the nanny told it (`causes`: {pid: cause}; the scheduler may learn of the death
    first, so the nanny is waited for up to `wait_s`)."""
    last = getattr(getattr(exc, "last_worker", None), "address", "")
    pid = getattr(getattr(exc, "last_worker", None), "pid", None)
    deadline = time.monotonic() + wait_s
    while pid is not None and pid not in causes and time.monotonic() < deadline:
        time.sleep(0.01)
    cause = f": {causes[pid]}" if pid in causes else ""
    return f"the worker running it died, {deaths} times; last {last}{cause}"


class Run:
    """One sweep's jobs on a client: `stream()` yields (index, row) as the jobs finish; `stop()`
    cancels the rest and returns the rows finished meanwhile. Rows not given (cancelled) are the
    caller's to fill."""

    waves = ()             # each job's waveform (None: none)
    ended = frozenset()    # the workers the watchdog ended (their addresses)
    excused = frozenset()  # (job index, address): a death at an ended worker not counted

    def __init__(self, client, jobs, names, waves, *, timeout=None, retries=1, local=None, batch=None):
        import distributed
        self.client, self.jobs, self.names, self.waves = client, jobs, names, waves
        self.timeout, self.retries, self.local = timeout, retries, local
        self.token = uuid.uuid4().hex[:12]
        self.serial = 0
        self.tasks = {}        # future -> the job indices it runs
        self.task_of = {}      # job index -> its future now
        self.tries = collections.Counter()   # submissions of a job alone that met a death
        self.deaths = collections.Counter()  # worker deaths counted against a job
        self.explained = 0     # deaths of local workers the rows account for
        self.started = {}      # job index -> {"tag", "worker", "pid", "at"}: running, with a timeout
        self.timed_out = {}    # future -> (job index, its start)
        self.failure = None    # what stopped the whole run (local workers that keep dying)
        self.lock = threading.Lock()
        self.topic = f"simhost-sweep-{self.token}" if timeout is not None else None
        self.stream_of = distributed.as_completed([], with_results=True, raise_errors=False)
        self._stopping = threading.Event()
        self._watchdog = None
        if batch is None:
            threads = sum(client.nthreads().values()) if timeout is None else 1
            batch = batch_size(len(jobs), threads, timeout)
        self.batch = batch

    # ---- Submission ----

    def _keys(self, n):
        keys = [f"simhost-sweep-{self.token}-{self.serial + k}" for k in range(n)]
        self.serial += n
        return keys

    def submit(self, groups):
        """Submits each group of job indices as one task."""
        items = [[(i, self.jobs[i], self.names[i], self.waves[i]) for i in g] for g in groups]
        keys = self._keys(len(groups))
        futures = self.client.map(run_batch, items, [self.topic] * len(items), keys, key=keys, pure=False)
        for f, g in zip(futures, groups):
            self.tasks[f] = g
            for i in g:
                self.task_of[i] = f
        self.stream_of.update(futures)

    def start(self):
        if self.topic:
            self.client.subscribe_topic(self.topic, self._on_start)
        order = list(range(len(self.jobs)))
        self.submit([order[k:k + self.batch] for k in range(0, len(order), self.batch)])
        if self.timeout is not None or self.local is not None:
            self._watchdog = threading.Thread(target=self._watch, name="simhost-sweep-watchdog", daemon=True)
            self._watchdog.start()

    # ---- The timeout watchdog ----

    def _on_start(self, event):
        _, msg = event
        i = msg.get("index")
        f = self.task_of.get(i)
        if f is not None and f.key == msg.get("tag"):
            with self.lock:
                self.started[i] = dict(msg, at=time.monotonic(), since=time.time())

    def late(self, now):
        """The running jobs past their time: [(index, start)]."""
        with self.lock:
            return [(i, info) for i, info in self.started.items() if now - info["at"] > self.timeout]

    def end(self, i, info):
        """Cancels job `i`, then ends its worker process from its nanny (or, without one, from
        within)."""
        f = self.task_of.get(i)
        if f is None or f.key != info["tag"] or f in self.timed_out:
            return
        killed = threading.Event()  # the process is told to end: its waveform may be settled
        self.timed_out[f] = (i, dict(info, killed=killed))
        self.ended = self.ended | {info["worker"]}
        with self.lock:
            self.started.pop(i, None)
        self.explained += 1
        try:
            self.client.cancel([f])  # first, so that the scheduler does not run it again
            self.client.run(end_worker_process, info["pid"], workers=[info["worker"]], nanny=True)
        except Exception:  # noqa: BLE001 - a worker with no nanny ends itself; one gone needs no ending
            try:
                self.client.run(exit_worker, workers=[info["worker"]], wait=False)
            except Exception:  # noqa: BLE001
                pass
        killed.set()

    def keeps_dying(self):
        """Whether the local workers die far more often than the rows account for (a worker that
        cannot start, started again and again by its nanny)."""
        d = self.local.deaths
        return d.count - self.explained > 2 * self.local.workers + 2

    def _watch(self):
        while not self._stopping.wait(WATCH_S):
            if self.timeout is not None:
                for i, info in self.late(time.monotonic()):
                    self.end(i, info)
            if self.local is not None and self.keeps_dying():
                self.failure = self.local.keeps_dying()
                self.client.cancel(list(self.tasks))
                return

    # ---- The result stream and death reporting ----

    def row(self, i, status, message, info=None):
        info = info or {}
        return {"name": self.names[i], "status": status, "message": message, "wave": "",
                "worker": info.get("worker", ""), "result": None,
                **({"wall_s": time.monotonic() - info["at"]} if "at" in info else {})}

    def _received(self, i, row):
        if isinstance(row.get("result"), Pickled):
            try:
                row["result"] = pickle.loads(row["result"])
            except Exception as e:  # noqa: BLE001 - a result this client cannot read is the job's error
                row.update(status="error", result=None, message=f"its result could not be received: {one_line(e, False)}")
        return row

    def settle(self, f, result):
        """The rows a finished task gives ([(index, row)]); a task that met a death is submitted
        again (job by job, or the job alone once more while its retries last)."""
        import distributed
        indices = self.tasks.pop(f, None)
        if indices is None:
            return []
        for i in indices:
            if self.task_of.get(i) is f:
                del self.task_of[i]
            with self.lock:
                self.started.pop(i, None)
        # A batch's rows come back as a list: the task ran to its end, whatever its future's state
        # says by now (a worker lost since then has the scheduler forget or recompute the key).
        # An error comes back as (type, exception, traceback), a cancellation as the exception.
        ran = isinstance(result, list)
        ended = self.timed_out.pop(f, None)
        if ended is not None and not ran:
            i, info = ended
            row = self.row(i, "timeout", f"timed out after {duration(self.timeout)}; its worker "
                                         f"{info['worker']} was ended", info)
            if self.waves and self.waves[i]:
                # Once its process is killed: until then it may still open or write it.
                if info["killed"].wait(KILL_WAIT_S):
                    row["wave"] = settle_ended_wave(self.waves[i], info.get("since")) or ""
                else:
                    row["wave"] = self.waves[i] if os.path.exists(self.waves[i]) else ""
            return [(i, row)]
        if ran:
            return [(i, self._received(i, row)) for i, row in zip(indices, result)]
        if f.status == "cancelled":
            return []
        exc = result[1] if isinstance(result, tuple) and len(result) == 3 else result
        if not isinstance(exc, distributed.KilledWorker):
            return [(i, self.row(i, "error", f"the job could not run: {one_line(exc, False)}")) for i in indices]
        self.explained += exc.allowed_failures + 1
        if len(indices) > 1:
            self.submit([[i] for i in indices])
            return []
        i = indices[0]
        # The cancel that precedes a late job's ending frees its worker's thread, and the
        # scheduler may hand that worker another job before it is ended: that job did not cause
        # the death, and runs again uncounted (once for each worker so ended).
        where = getattr(exc.last_worker, "address", "")
        if where in self.ended and (i, where) not in self.excused:
            self.excused = self.excused | {(i, where)}
            self.submit([[i]])
            return []
        self.tries[i] += 1
        self.deaths[i] += exc.allowed_failures + 1
        if self.tries[i] <= self.retries:
            self.submit([[i]])
            return []
        causes = self.local.deaths.causes if self.local is not None else {}
        row = self.row(i, "error", died_message(exc, self.deaths[i], causes, NANNY_WAIT_S if self.local else 0))
        row["worker"] = getattr(exc.last_worker, "address", "")
        return [(i, row)]

    def stream(self):
        for batch in self.stream_of.batches():
            for f, result in batch:
                yield from self.settle(f, result)
            if self.failure is not None:
                raise self.failure
        if self.failure is not None:
            raise self.failure

    def stop(self):
        """Cancels the tasks not finished; the rows of those finished by now."""
        self._stopping.set()
        rows = []
        for f, result in self.stream_of.next_batch(block=False):
            rows += self.settle(f, result)
        done = [f for f in self.tasks if f.status == "finished"]
        try:
            for f, result in zip(done, self.client.gather(done)):
                rows += self.settle(f, result)
        except Exception:  # noqa: BLE001 - what cannot be had at once is cancelled with the rest
            pass
        try:
            self.client.cancel(list(self.tasks))
        except Exception:  # noqa: BLE001 - a closed connection has nothing left to cancel
            pass
        return rows

    def close(self):
        self._stopping.set()
        if self._watchdog is not None:
            self._watchdog.join()
        try:
            if self.topic:
                self.client.unsubscribe_topic(self.topic)
        except Exception:  # noqa: BLE001 - a closed connection has no subscription left
            pass
