"""Testbenches the sweep tests run on Dask workers: a module of its own, so that a worker imports
it by name (tests/python is on the workers' path)."""
import os
import signal
import threading
import time

from simhost import Edge, NextDelta, Timer


def to_branch_23ns(sim, until):
    """Drives the inputs into the 23 ns branch (the output falls at 123 ns), then runs until
    `until`."""
    sim.set("input_0", "1")
    sim.set("input_1", "1")
    sim.run_until("100 ns")
    sim.set("input_1", "0")
    sim.run_for(0)
    sim.set("input_0", "0")
    sim.run_until(until)


def branch_23ns(sim, delay_ns):
    """The 23 ns branch of the model, checked; returns the output's value and the time it fell."""
    rec = sim.record(["output"])
    to_branch_23ns(sim, "300 ns")
    fell = int(rec["output"].times[-1])
    assert fell == (100 + delay_ns) * 1_000_000, f"output fell at {fell} fs, not {100 + delay_ns} ns"
    return sim["output"], fell


def recorded(sim):
    """The 23 ns branch's recording and its output's trace, to be sent back from the worker."""
    rec = sim.record(["input_*", "output", "fall_time_1"])
    branch_23ns(sim, 23)
    return rec, rec["output"]


async def async_branch_23ns(sim, delay_ns):
    """branch_23ns as a coroutine testbench."""
    sim.set("input_0", "1")
    sim.set("input_1", "1")
    await Timer("100 ns")
    sim.set("input_1", "0")
    await NextDelta()
    sim.set("input_0", "0")
    value = await Edge("output")
    fell = sim.now[0]
    assert fell == (100 + delay_ns) * 1_000_000, f"output fell at {fell} fs, not {100 + delay_ns} ns"
    await Timer(300_000_000 - fell)
    return value, fell


def raises_another_exception(sim):
    sim.run_for("1 ns")
    return 1 // 0


def returns_a_lock(sim):
    return threading.Lock()


def hangs(sim):
    time.sleep(3600)


def dies_once(sim, marker):
    """Kills its worker the first time (the marker file does not exist yet); passes when run
    again."""
    if not os.path.exists(marker):
        with open(marker, "w"):
            pass
        os.kill(os.getpid(), signal.SIGKILL)
    sim.run_for("1 ns")
    return "survived"


def dies_always(sim):
    os._exit(3)


def interrupts_the_client(sim, client_pid):
    """Ctrl-C at the client while this job runs."""
    os.kill(client_pid, signal.SIGINT)
    time.sleep(5)


def holds_the_interpreter_lock(sim):
    """Code that never returns while it holds the interpreter lock, as a model's endless loop
    does inside a run: the C library's sleep called without letting the lock go."""
    import ctypes
    sim.run_for("1 ns")
    ctypes.PyDLL(None).sleep(3600)


def sleeps(sim, seconds):
    sim.run_for("1 ns")
    time.sleep(seconds)


def dies_until(sim, marker, deaths):
    """Kills its worker the first `deaths` times it runs (counted in the marker file), then
    passes."""
    with open(marker, "a+") as f:
        f.seek(0)
        runs = len(f.read())
        f.write("x")
    if runs < deaths:
        os.kill(os.getpid(), signal.SIGKILL)
    sim.run_for("1 ns")
    return runs
