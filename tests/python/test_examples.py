"""The four examples driven from Python, against their '# expect' lines."""
import subprocess
import sys

import pytest

import simhost
from simhost import NextDelta, ReadOnly, Timer
from stimfiles import drive, read_stimulus


def check(expects, value_at):
    assert expects, "an example without '# expect' lines"
    for t, name, want in expects:
        got = value_at(t, name)
        if isinstance(want, float):
            assert got == pytest.approx(want, rel=1e-12), f"{name} at {t} fs"
        else:
            assert got == want, f"{name} at {t} fs"


@pytest.fixture(params=["branch_23ns", "branch_25ns", "pulse_rejected", "same_delta_miss"])
def example(request, source_dir):
    path = source_dir / "examples" / f"{request.param}.stim"
    assert path.exists()
    return path


def test_from_the_file(example):
    _, expects = read_stimulus(example)
    with simhost.Simulation() as sim:
        rec = sim.record()
        sim.run_stimulus(example)
        check(expects, lambda t, name: rec[name].at(t))


def test_events_set_from_python_and_read_after_each_run(example):
    """Each event set from Python before the run to its time; each expectation read from the
    signal right after a run to its time."""
    events, expects = read_stimulus(example)
    got = {}
    with simhost.Simulation() as sim:
        todo = sorted(expects)
        i = 0
        while i < len(events) or todo:
            t_event = events[i][0] if i < len(events) else None
            if todo and (t_event is None or todo[0][0] < t_event):
                t, name, _ = todo.pop(0)
                sim.run_until(t)
                assert sim.now[0] == t
                got[(t, name)] = sim[name]
                continue
            while i < len(events) and events[i][0] == t_event:
                _, delta, name, value = events[i]
                sim.set(name, value, at=(t_event, delta))
                i += 1
            sim.run_until(t_event)
    check(expects, lambda t, name: got[(t, name)])


def test_driven_like_the_file(example):
    events, expects = read_stimulus(example)
    with simhost.Simulation() as sim:
        rec = sim.record(["output", "*_time_*"])
        drive(sim, events)
        check(expects, lambda t, name: rec[name].at(t))


def test_plot_inertial_writes_its_png(source_dir, tmp_path):
    png = tmp_path / "inertial.png"
    r = subprocess.run([sys.executable, source_dir / "examples" / "plot_inertial.py", "-o", png],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""  # no warning either
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and png.stat().st_size > 20_000


async def file_as_coroutines(sim, events, expects):
    """A driver coroutine applying the file's events (a Timer to each time, NextDelta to each
    delta cycle) and a checker coroutine reading each expectation once its time is settled."""
    got = {}

    async def driver():
        for t, delta, name, value in events:
            if t > sim.now[0]:
                await Timer(t - sim.now[0])
            while sim.now[1] < delta - 1:
                before = sim.now
                await NextDelta()
                if sim.now == before:  # no cycle due: the event makes its own delta cycle
                    break
            if sim.now[1] < delta - 1:
                sim.set(name, value, at=(t, delta))
            else:
                sim.set(name, value)

    async def checker():
        for t, name, _ in sorted(expects):
            if t > sim.now[0]:
                await Timer(t - sim.now[0])
            await ReadOnly()
            got[(t, name)] = sim[name]

    drive = sim.start_soon(driver())
    await sim.start_soon(checker())
    await drive
    return got


def test_async_testbench(example):
    events, expects = read_stimulus(example)
    with simhost.Simulation() as sim:
        got = sim.run_test(file_as_coroutines, events, expects)
    check(expects, lambda t, name: got[(t, name)])
