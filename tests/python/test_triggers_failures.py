"""Testbench failures never vanish: a task's exception fails the test unless a task awaiting it
got it; blocking runs inside a testbench, tasks awaiting each other, and reprs that cannot fail."""
import pytest

import simhost
from simhost import Combine, First, NextDelta, SimTimeoutError, Timer, with_timeout


async def _fails_at(ns, exc=ValueError("late failure")):
    await Timer(ns, "ns")
    raise exc


async def _after_first_took_the_timer(sim):
    task = sim.start_soon(_fails_at(5))
    timer = Timer(1, "ns")
    assert await First(task, timer) is timer
    await Timer(10, "ns")


async def _after_with_timeout_timed_out(sim):
    task = sim.start_soon(_fails_at(5))
    with pytest.raises(SimTimeoutError, match=r"with_timeout: <Task _fails_at awaiting Timer\(5, 'ns'\)> did not fire "
                                              r"within 1 ns"):
        await with_timeout(task, 1, "ns")
    await Timer(10, "ns")


async def _never_awaited(sim):
    sim.start_soon(_fails_at(5))
    await Timer(10, "ns")


async def _failing_at_once_as_the_test_ends(sim):
    async def at_once():
        raise ValueError("late failure")
    sim.start_soon(at_once())
    await NextDelta()


async def _awaiter_cancelled(sim):
    task = sim.start_soon(_fails_at(5))

    async def waiter():
        await task
    w = sim.start_soon(waiter())
    await Timer(1, "ns")
    w.cancel()
    await Timer(10, "ns")


@pytest.mark.parametrize("test", [_after_first_took_the_timer, _after_with_timeout_timed_out, _never_awaited,
                                  _failing_at_once_as_the_test_ends, _awaiter_cancelled])
def test_a_background_task_that_fails_fails_the_test_whatever_was_awaited(test):
    with simhost.Simulation() as sim:
        with pytest.raises(ValueError, match="late failure"):
            sim.run_test(test)
        assert sim.now[0] <= 5_000_000  # stopped when it failed, not at the test's end


async def _awaited_directly(sim):
    with pytest.raises(ValueError):
        await sim.start_soon(_fails_at(1))


async def _by_first(sim):
    # The task wins the First: its exception is raised there, as cocotb's First does.
    with pytest.raises(ValueError):
        await First(sim.start_soon(_fails_at(1)), Timer(10, "ns"))


async def _by_with_timeout(sim):
    with pytest.raises(ValueError):
        await with_timeout(_fails_at(1), 10, "ns")


async def _by_combine(sim):
    with pytest.raises(ValueError):
        await Combine(Timer(1, "ns"), _fails_at(2))


@pytest.mark.parametrize("test", [_awaited_directly, _by_first, _by_with_timeout, _by_combine])
def test_a_failure_raised_in_a_task_awaiting_it_is_that_task_s_to_handle(test):
    with simhost.Simulation() as sim:
        sim.run_test(test)


def test_the_first_failure_is_raised_and_the_others_noted():
    async def test(sim):
        sim.start_soon(_fails_at(2, KeyError("second")), name="second")
        sim.start_soon(_fails_at(1, ValueError("first")), name="first")
        await Timer(1, "ns")
        await Timer(1, "ns")

    with simhost.Simulation() as sim:
        with pytest.raises(ValueError, match="first"):
            sim.run_test(test)


@pytest.mark.parametrize("call", [
    lambda sim: sim.run_until("1 ns"),
    lambda sim: sim.run_for("1 ns"),
    lambda sim: sim.run(),
    lambda sim: sim.run_until_change("output"),
    lambda sim: sim.run_stimulus(text="0 ns input_0 1\n"),
    lambda sim: sim.close(),
], ids=["run_until", "run_for", "run", "run_until_change", "run_stimulus", "close"])
def test_blocking_runs_inside_a_testbench_are_refused_and_the_test_goes_on(call):
    fired = []

    async def ticker():
        await Timer(3, "ns")
        fired.append(sim.now)

    async def test(sim):
        sim.start_soon(ticker())
        with pytest.raises(simhost.Error, match="a coroutine testbench is running"):
            call(sim)
        await Timer(5, "ns")

    with simhost.Simulation() as sim:
        sim.run_test(test)
        assert fired == [(3_000_000, -1)]
        sim.run_for("1 ns")  # after the test: allowed again
        assert sim.now[0] == 6_000_000


def test_tasks_awaiting_each_other_are_an_error_naming_both_and_repr_never_raises():
    async def test(sim):
        tasks = {}

        async def alpha():
            await tasks["beta"]

        async def beta():
            await Timer(1, "ns")
            await tasks["alpha"]

        tasks["alpha"] = sim.start_soon(alpha(), name="alpha")
        tasks["beta"] = sim.start_soon(beta(), name="beta")
        await NextDelta()
        assert repr(tasks["alpha"]) == "<Task alpha awaiting task beta>"
        await Timer(2, "ns")

    with simhost.Simulation() as sim:
        with pytest.raises(simhost.Error, match="^deadlock: task beta, which awaits task alpha, which awaits task beta$"):
            sim.run_test(test)


def test_repr_of_tasks_awaiting_each_other_through_first_stays_short():
    async def test(sim):
        tasks = {}

        async def one(other):
            await First(tasks[other], Timer(5, "ns"))
        tasks["a"] = sim.start_soon(one("b"), name="a")
        tasks["b"] = sim.start_soon(one("a"), name="b")
        await NextDelta()
        assert repr(tasks["a"]) == "<Task a awaiting First(<Task b>, Timer(5, 'ns'))>"
        # Not a deadlock: their timers end both.
        await Combine(tasks["a"], tasks["b"])
        assert sim.now[0] == 5_000_000

        async def either(x, y):
            await First(tasks[x], tasks[y])
        tasks["c"] = sim.start_soon(either("d", "d"), name="c")
        tasks["d"] = sim.start_soon(either("c", "c"), name="d")
        with pytest.raises(simhost.Error, match="^deadlock: task d, which awaits task c, which awaits task d$"):
            await tasks["d"]
        with pytest.raises(simhost.Error, match="^deadlock: task d"):
            await tasks["c"]  # its First raised d's failure in it

    with simhost.Simulation() as sim:
        sim.run_test(test)


def test_a_task_awaiting_itself_and_odd_names():
    async def test(sim):
        me = []

        async def selfish():
            await me[0]
        me.append(sim.start_soon(selfish(), name="\x1b[31mred"))
        with pytest.raises(simhost.Error, match=r"deadlock: task \\x1b\[31mred, which awaits task \\x1b\[31mred"):
            await me[0]
        assert repr(me[0]) == r"<Task \x1b[31mred failed>"

    with simhost.Simulation() as sim:
        sim.run_test(test)
    broken = simhost.Task.__new__(simhost.Task)  # no attributes at all
    assert repr(broken).startswith("<Task at 0x")
