"""Many simulations at once: a regression or a sweep of stimuli and Python testbenches on Dask.

Each job runs in a Dask worker process that has one thread, so that a worker holds one
Simulation at a time (the host interface serves one kernel per process); the same code runs on
one local worker, on a local cluster of worker processes and on a remote cluster. The results
come back as a pandas DataFrame, one row per job.
"""
import collections
import os
import re
import sys
from dataclasses import dataclass

from . import _core, _sweep_client
from ._args import checked
from ._sweep_worker import STATS_COLUMNS, run_job  # noqa: F401 - run_job: one job in this process

STATUSES = ("passed", "failed", "error", "timeout")
COLUMNS = ("name", "status", "message", "events", "transactions", "time_steps", "delta_cycles",
           "simulated_to_fs", "last_activity_fs", "wall_s", "cpu_s", "peak_rss_kib", "wave", "worker",
           "result")
WAVE_FORMATS = ("fst", "vcd")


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


_SURROGATE = re.compile("[\ud800-\udfff]")


def _escaped(text):
    """`text` with the bytes of a name that is not UTF-8 (the surrogate escapes a file name is
    decoded with) as \\xNN, and any other lone surrogate as \\uNNNN, so that it can be written
    to a table or a terminal."""
    if not isinstance(text, str):
        return text
    return _SURROGATE.sub(lambda m: f"\\x{ord(m[0]) - 0xdc00:02x}" if 0xdc80 <= ord(m[0]) <= 0xdcff
                          else f"\\u{ord(m[0]):04x}", text)


def _names(jobs, wave_dir):
    """The rows' names: as given, else the default, numbered where defaults repeat or meet a
    name given (the numbers skip every name taken); each unique, and escaped where not UTF-8."""
    given = [_escaped(j.name) for j in jobs if j.name is not None]
    repeated = {n for n, count in collections.Counter(given).items() if count > 1}
    if repeated:
        raise _core.StimulusError(f"sweep: two jobs are named {_core._excerpt(repr(sorted(repeated)[0]))}")
    defaults = collections.Counter(_escaped(j.default_name) for j in jobs if j.name is None)
    taken_given = set(given)
    # Taken from the start: the names given and the defaults that stand alone.
    taken = taken_given | {base for base, count in defaults.items() if count == 1 and base not in taken_given}
    numbered = collections.Counter()
    names = []
    for j in jobs:
        if j.name is not None:
            names.append(_escaped(j.name))
            continue
        name = base = _escaped(j.default_name)
        if defaults[base] > 1 or base in taken_given:
            while True:
                numbered[base] += 1
                name = f"{base}_{numbered[base]}"
                if name not in taken:
                    break
        taken.add(name)
        names.append(name)
    if wave_dir is not None:
        for n in names:
            if not n or n in (".", "..") or "/" in n or "\0" in n:
                raise _core.StimulusError(f"sweep: the job name {_core._excerpt(repr(n))} cannot name a waveform file in wave_dir")
    return names


def _manifest_for(library):
    """The manifest a model library is read with when none is given (NAME.json beside it), by
    the host's own rule."""
    return _core._manifest_path_for(os.fspath(library))


def _inputs(jobs):
    """[(what, path)] of the files the jobs read: stimuli, model libraries, manifests."""
    seen, out = set(), []
    for j in jobs:
        model = j.model or _core.default_model() or None
        items = [("the stimulus", j.stimulus), ("the model library", model),
                 ("the manifest", j.manifest or (_manifest_for(model) if model else None))]
        for what, path in items:
            if path is not None and (what, path) not in seen:
                seen.add((what, path))
                out.append((what, path))
    return out


def _same_file(a, b):
    """Whether two names are one file: the same path once links are resolved, or (both there)
    the same inode, as a hard link is."""
    if os.path.realpath(a) == os.path.realpath(b):
        return True
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def _waves(jobs, names, wave_dir, wave_format):
    """Each job's waveform in `wave_dir` (None without one), none of them over an input or over
    another's (a link in `wave_dir` naming another job's waveform)."""
    if wave_dir is None:
        return [None] * len(jobs)
    if os.path.exists(wave_dir) and not os.path.isdir(wave_dir):
        raise _core.StimulusError(f"sweep: wave_dir {_escaped(os.fspath(wave_dir))} is not a directory")
    wave_dir = os.path.abspath(os.fspath(wave_dir))
    waves = [os.path.join(wave_dir, f"{n}.{wave_format}") for n in names]
    inputs = _inputs(jobs)
    written = {}  # each waveform's file, by its path with links resolved and by its inode: the job
    for name, wave in zip(names, waves):
        for what, path in inputs:
            if _same_file(wave, path):
                raise _core.StimulusError(f"sweep: the waveform {_escaped(wave)} of job {_core._excerpt(repr(name))} "
                                          f"would overwrite {what} {_escaped(path)}")
        keys = [os.path.realpath(wave)]
        try:
            st = os.stat(wave)
            keys.append((st.st_dev, st.st_ino))
        except OSError:
            pass  # not there yet
        for key in keys:
            other = written.setdefault(key, name)
            if other != name:
                raise _core.StimulusError(f"sweep: the waveform {_escaped(wave)} of job {_core._excerpt(repr(name))} "
                                          f"would overwrite the waveform of job {_core._excerpt(repr(other))} "
                                          "(the same file)")
    return waves


# ---- The sweep ----

def _rows_frame(rows):
    import pandas
    frame = pandas.DataFrame(rows, columns=list(COLUMNS))
    for col in ("events", "transactions", "time_steps", "delta_cycles", "simulated_to_fs", "last_activity_fs",
                "peak_rss_kib"):
        frame[col] = frame[col].astype("Int64")
    for col in ("wall_s", "cpu_s"):
        frame[col] = frame[col].astype("float64")
    frame["status"] = pandas.Categorical(frame["status"], categories=list(STATUSES))
    frame["result"] = pandas.Series([row.get("result") for row in rows], dtype=object)  # as returned, None kept
    return frame


def _checked_arguments(jobs, client, scheduler, scheduler_file, workers, retries, timeout, wave_format, wave_dir):
    if isinstance(jobs, (str, os.PathLike, Job)) or not hasattr(jobs, "__iter__"):
        raise _core.ArgumentError(f"sweep: jobs are a list of simhost.Job or stimulus paths, not "
                                  f"{_core._excerpt(repr(jobs))}")
    if sum(x is not None for x in (client, scheduler, scheduler_file)) > 1:
        raise _core.StimulusError("sweep: give client=, scheduler= or scheduler_file=, one of them")
    if workers is not None and (client is not None or scheduler is not None or scheduler_file is not None):
        raise _core.StimulusError("sweep: workers= is for the local cluster; the cluster given has its own workers")
    if workers is not None and (not isinstance(workers, int) or isinstance(workers, bool) or workers < 1):
        raise _core.StimulusError(f"sweep: workers must be a positive integer, not {_core._excerpt(repr(workers))}")
    if not isinstance(retries, int) or isinstance(retries, bool) or retries < 0:
        raise _core.StimulusError(f"sweep: retries must be a non-negative integer, not {_core._excerpt(repr(retries))}")
    if timeout is not None and (not isinstance(timeout, (int, float)) or isinstance(timeout, bool) or
                                not timeout > 0 or timeout != timeout or timeout == float("inf")):
        raise _core.StimulusError(f"sweep: timeout must be a positive number of seconds, not {_core._excerpt(repr(timeout))}")
    if wave_format not in WAVE_FORMATS:
        raise _core.StimulusError(f"sweep: wave_format must be one of {', '.join(WAVE_FORMATS)}, not "
                                  f"{_core._excerpt(repr(wave_format))}")
    if wave_dir is not None and (not isinstance(wave_dir, (str, os.PathLike)) or not os.fspath(wave_dir)):
        raise _core.ArgumentError(f"sweep: wave_dir must name a directory, not {_core._excerpt(repr(wave_dir))}")


class _Session:
    """The cluster of a sweep (connected to or started for it, and closed after) and its run."""

    def __init__(self, jobs, names, waves, client, scheduler, scheduler_file, workers, retries, timeout, dashboard,
                 batch_size):
        self.own_client = self.local = None
        if client is None:
            import distributed
            if scheduler is not None or scheduler_file is not None:
                where = scheduler if scheduler is not None else os.fspath(scheduler_file)
                try:
                    client = self.own_client = (distributed.Client(scheduler) if scheduler is not None
                                                else distributed.Client(scheduler_file=os.fspath(scheduler_file)))
                except (OSError, ValueError) as e:
                    raise ConnectionError(f"sweep: cannot reach the scheduler {_core._excerpt(where)}: {e}") from None
            else:
                show = dashboard if dashboard is not None else sys.stderr.isatty()
                self.local = _sweep_client.LocalCluster(workers or _sweep_client.cpus(),
                                                        dashboard=bool(show) and _sweep_client.dashboard_available())
                client = self.local.client
                if show:
                    sys.stderr.write(f"simhost.sweep: dashboard at {client.dashboard_link}\n"
                                     if _sweep_client.dashboard_available() else
                                     "simhost.sweep: no dashboard: it needs bokeh (Debian package python3-bokeh)\n")
        try:
            self.run = _sweep_client.Run(client, jobs, names, waves, timeout=timeout, retries=retries, local=self.local,
                                         batch=batch_size)
            self.run.start()
        except BaseException:
            self.close()
            raise

    def close(self):
        try:
            if getattr(self, "run", None) is not None:
                self.run.close()
        finally:
            if self.local is not None:
                self.local.close()
            elif self.own_client is not None:
                self.own_client.close()


def _cancelled_row(names, i, message):
    return {"name": names[i], "status": "error", "message": message, "wave": "", "worker": "", "result": None}


def _rows_as_completed(session, names, fail_fast):
    """The rows as the jobs finish; the cluster closed at the end (or when the iteration is let
    go). With `fail_fast`, the first row not passed cancels the jobs not finished; their rows
    follow it."""
    given = set()
    try:
        for i, row in session.run.stream():
            given.add(i)
            yield row
            if fail_fast and row["status"] != "passed":
                finished = session.run.stop()
                for j, other in finished:
                    given.add(j)
                    yield other
                why = f"cancelled: {row['name']} did not pass (fail_fast)"
                for j in range(len(names)):
                    if j not in given:
                        yield _cancelled_row(names, j, why)
                return
    finally:
        if len(given) < len(names):
            session.run.stop()
        session.close()


@checked
def sweep(jobs, *, client=None, scheduler=None, scheduler_file=None, workers=None, wave_dir=None, wave_format="fst",
          retries=1, timeout=None, progress=None, as_completed=False, fail_fast=False, dashboard=None,
          batch_size=None):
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
    scheduler_file : str or os.PathLike, optional
        Instead of `scheduler`: the scheduler file such a cluster was started with
        (``dask-scheduler --scheduler-file F``).
    workers : int, optional
        Without a cluster given: the worker processes of the local cluster started and shut
        down by the call (default: the CPUs this process may run on).
    wave_dir : str or os.PathLike, optional
        Where each job's waveform ``NAME.fst`` (or ``.vcd``) is written, by the worker: on a
        remote cluster a directory the workers share. A waveform that would be one of the jobs'
        inputs (a stimulus, a model, a manifest) is refused before anything runs.
    wave_format : {"fst", "vcd"}
    retries : int
        How often a job whose worker died is run again, on another worker, before it is an
        ``error``. A remote scheduler also runs a task again itself, as its
        ``allowed-failures`` says: there each retry is a submission again.
    timeout : float, optional
        Seconds a job may run; then it is ``timeout`` and its worker process is ended from
        outside (by its nanny, which starts another), whatever the job's code does.
    progress : bool, optional
        A progress line on stderr (default: when stderr is a terminal).
    as_completed : bool
        Return an iterator of the rows (dicts) as the jobs finish, instead of the DataFrame.
    fail_fast : bool
        The first job that does not pass cancels those not finished (``error``, "cancelled").
    dashboard : bool, optional
        For the local cluster: serve Dask's dashboard and print its link (default: when stderr
        is a terminal; it needs bokeh).
    batch_size : int, optional
        Jobs per Dask task (default: one with a timeout, else enough to give each worker four
        tasks or more).

    Returns
    -------
    pandas.DataFrame
        One row per job in the order given: ``name``, ``status`` (``passed``, ``failed``,
        ``error``, ``timeout``), ``message`` (one line, empty when passed), the run's
        ``events``, ``transactions``, ``time_steps``, ``delta_cycles``, ``simulated_to_fs``,
        ``last_activity_fs`` (as ``simhost run`` prints them), ``wall_s``, ``cpu_s`` (the
        job's own), ``peak_rss_kib`` (of the worker process during the job), ``wave`` (the
        path, or empty), ``worker`` (its address) and ``result`` (what a testbench returned).
        Ctrl-C cancels the jobs not finished and returns the rows as they stand (the others
        ``error``, "cancelled").
    """
    _checked_arguments(jobs, client, scheduler, scheduler_file, workers, retries, timeout, wave_format, wave_dir)
    if batch_size is not None and (not isinstance(batch_size, int) or isinstance(batch_size, bool) or batch_size < 1):
        raise _core.StimulusError(f"sweep: batch_size must be a positive integer, not {_core._excerpt(repr(batch_size))}")
    jobs = [_as_job(j) for j in jobs]
    names = _names(jobs, wave_dir)
    waves = _waves(jobs, names, wave_dir, wave_format)
    if wave_dir is not None:
        os.makedirs(os.path.dirname(waves[0]) if waves else wave_dir, exist_ok=True)
    if not jobs:
        return iter(()) if as_completed else _rows_frame([])
    session = _Session(jobs, names, waves, client, scheduler, scheduler_file, workers, retries, timeout, dashboard,
                       batch_size)
    if as_completed:
        return _rows_as_completed(session, names, fail_fast)
    show = _sweep_client.Progress(len(jobs), sys.stderr.isatty() if progress is None else progress)
    rows = [None] * len(jobs)
    done = bad = 0
    why = "cancelled"
    try:
        try:
            for i, row in session.run.stream():
                rows[i] = row
                done += 1
                bad += row["status"] != "passed"
                show.update(done, bad)
                if fail_fast and row["status"] != "passed":
                    why = f"cancelled: {row['name']} did not pass (fail_fast)"
                    break
        except KeyboardInterrupt:
            pass
        if done < len(jobs):
            for i, row in session.run.stop():
                rows[i] = row
    finally:
        show.clear()
        session.close()
    for i, row in enumerate(rows):
        if row is None:
            rows[i] = _cancelled_row(names, i, why)
    return _rows_frame(rows)


# What XML 1.0 cannot hold: control characters but tab and the line ends, lone surrogates, U+FFFE
# and U+FFFF.
_NOT_XML = re.compile("[^\t\n\r\x20-\ud7ff\ue000-\ufffd\U00010000-\U0010ffff]")


def _xml_text(value):
    """`value` as text XML 1.0 can hold: a file name's bytes that are not UTF-8, and every
    character XML cannot hold (an escape sequence of a coloured message, say), as \\xNN or
    \\uNNNN."""
    text = _escaped(str(value))
    return _NOT_XML.sub(lambda m: f"\\x{ord(m[0]):02x}" if ord(m[0]) < 0x100 else f"\\u{ord(m[0]):04x}", text)


@checked
def write_junit(frame, path, suite="simhost.sweep"):
    """Writes a sweep's rows as JUnit XML: one testcase per job (its wall time), a failed job's
    <failure> and an erring or timed-out job's <error> with its message. The file is XML 1.0
    whatever the names and messages hold: what it cannot hold is written as an escape."""
    import xml.etree.ElementTree as ET
    if not hasattr(frame, "itertuples") or not {"name", "status", "message", "wall_s", "wave"} <= set(frame.columns):
        raise _core.ArgumentError(f"write_junit: expected the DataFrame simhost.sweep returns, not "
                                  f"{_core._excerpt(repr(frame))}")
    counts = collections.Counter(frame["status"].astype(str))
    root = ET.Element("testsuites")
    total_s = float(frame["wall_s"].fillna(0).sum())
    suite = _xml_text(suite)
    s = ET.SubElement(root, "testsuite", name=suite, tests=str(len(frame)), failures=str(counts["failed"]),
                      errors=str(counts["error"] + counts["timeout"]), skipped="0", time=f"{total_s:.3f}")
    for row in frame.itertuples(index=False):
        wall = 0.0 if row.wall_s != row.wall_s else row.wall_s  # NaN: never ran
        case = ET.SubElement(s, "testcase", classname=suite, name=_xml_text(row.name), time=f"{wall:.3f}")
        message = _xml_text(row.message)
        if row.status == "failed":
            ET.SubElement(case, "failure", message=message, type="failed").text = message
        elif row.status in ("error", "timeout"):
            ET.SubElement(case, "error", message=message, type=str(row.status)).text = message
        if row.wave:
            ET.SubElement(case, "system-out").text = f"waveform: {_xml_text(row.wave)}"
    ET.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)
