"""The sweep on a Dask worker: a task is a batch of jobs, run one after the other in the worker's
process, each returning its row (a dict); what a job raises is its row's status and message.

Nothing here needs pandas: a worker imports only the simulation and what Dask brings.
"""
import inspect
import os
import signal
import threading
import time
import traceback

from . import _core
from ._args import printable
from ._simulation import Simulation

# The run's counts: each column from the stats() key of the same figure.
STATS_COLUMNS = {"events": "events", "transactions": "transactions", "time_steps": "time_steps",
                 "delta_cycles": "cycles", "simulated_to_fs": "simulated_to_fs",
                 "last_activity_fs": "last_activity_fs"}


class Pickled(bytes):
    """A testbench's result, pickled on the worker (so that one that cannot be is the job's
    error row there, not a fault of the transfer) and unpickled by the client."""


def one_line(e, where=True):
    """An exception as one line: simhost's own messages whole (what they quote of a file name
    escaped), others their first line, with their type and (`where`) the file and line that
    raised them in the testbench."""
    if isinstance(e, _core.Error):
        return printable(str(e).strip())
    text = printable(str(e).strip().splitlines()[0]) if str(e).strip() else ""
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


def _pickled(result):
    import cloudpickle
    return None if result is None else Pickled(cloudpickle.dumps(result))


# One Simulation at a time in a process: on a worker of several threads, its jobs take turns.
_one_at_a_time = threading.Lock()


def _worker():
    try:
        import distributed
        return distributed.get_worker()
    except (ImportError, ValueError):
        return None


def run_job(job, name, wave):
    """Runs one job in this process and returns its row (a dict)."""
    with _one_at_a_time:
        w = _worker()
        row = {"name": name, "status": "passed", "message": "", "wave": "", "worker": w.address if w else "",
               "result": None}
        _reset_peak_rss()
        wall, cpu = time.perf_counter(), time.process_time()
        try:
            stats, result = _simulate(job, wave)
            row.update({col: stats[key] for col, key in STATS_COLUMNS.items()})
            try:
                row["result"] = _pickled(result)
            except Exception as e:  # noqa: BLE001 - a result that cannot travel is the job's error
                row["status"], row["message"] = "error", f"its result could not be sent back: {one_line(e, False)}"
        except (Exception, SystemExit, KeyboardInterrupt) as e:  # noqa: BLE001 - whatever a job raises is
            # its row: sys.exit() in a testbench too, which would end the worker
            row["status"], row["message"] = _status_of(e), one_line(e)
        row["wall_s"] = time.perf_counter() - wall
        row["cpu_s"] = time.process_time() - cpu
        row["peak_rss_kib"] = _peak_rss_kib()
        if wave and os.path.exists(wave):
            row["wave"] = wave
        return row


def _tell_start(topic, index, tag):
    """Tells the sweep's client, through the scheduler, that job `index` of task `tag` starts in
    this process. The call waits for the scheduler's answer: the job's own code may then hold the
    interpreter lock for good (a model that loops) and the client still knows whom to end."""
    w = _worker()
    if w is None:
        return
    from distributed.utils import sync
    sync(w.loop, w.scheduler.log_event, topic=topic,
         msg={"index": index, "tag": tag, "worker": w.address, "pid": os.getpid()})


def run_batch(items, topic=None, tag=None):
    """The rows of a task's jobs, [(index, job, name, wave)], run in turn. With `topic`, each
    job's start is told to the client first (for its timeout)."""
    rows = []
    for index, job, name, wave in items:
        if topic:
            _tell_start(topic, index, tag)
        rows.append(run_job(job, name, wave))
    return rows


def end_worker_process(pid, dask_worker=None):
    """On a nanny: ends its worker process if it is still `pid` (the nanny then starts another).
    From outside the worker: its job may hold the interpreter lock for good."""
    process = getattr(getattr(dask_worker, "process", None), "process", None)
    if process is not None and process.pid == pid:
        os.kill(pid, signal.SIGKILL)
        return True
    return False


async def exit_worker():
    """On a worker without a nanny: ends its own process (a job that keeps the interpreter lock
    cannot be ended so)."""
    os._exit(124)
