"""Coroutine testbenches: the triggers on the model, the order in which tasks resume, tasks
awaited and cancelled, and the errors of a test that cannot go on."""
import re

import pytest

import simhost
from simhost import Edge, FallingEdge, First, NextDelta, ReadOnly, RisingEdge, Timer, with_timeout

# (old, new, fires on RisingEdge, FallingEdge, Edge): IEEE 1164 rising_edge and falling_edge
# compare To_X01 of both values, so only 0/L to 1/H rises and 1/H to 0/L falls.
EDGES = [
    ("0", "1", True, False, True),
    ("L", "H", True, False, True),
    ("0", "H", True, False, True),
    ("L", "1", True, False, True),
    ("U", "1", False, False, True),
    ("X", "1", False, False, True),
    ("Z", "H", False, False, True),
    ("W", "1", False, False, True),
    ("-", "1", False, False, True),
    ("1", "0", False, True, True),
    ("H", "L", False, True, True),
    ("1", "L", False, True, True),
    ("U", "0", False, False, True),
    ("1", "X", False, False, True),
    ("0", "Z", False, False, True),
    ("0", "L", False, False, True),
    ("H", "1", False, False, True),
    ("1", "1", False, False, False),
]


@pytest.mark.parametrize("old, new, rises, falls, changes", EDGES, ids=[f"{o}->{n}" for o, n, *_ in EDGES])
def test_edges_of_std_ulogic(old, new, rises, falls, changes):
    async def tb(sim, kind):
        sim.set("input_0", old)
        await Timer("1 ns")
        sim.set("input_0", new)
        edge, timer = kind("input_0"), Timer("1 ns")
        fired = await First(edge, timer)
        return fired is edge, sim.now

    for kind, want in ((RisingEdge, rises), (FallingEdge, falls), (Edge, changes)):
        with simhost.Simulation() as sim:
            fired, now = sim.run_test(tb, kind)
        assert fired == want, kind.__name__
        assert now == ((1_000_000, 0) if want else (2_000_000, -1)), kind.__name__


def test_an_awaited_edge_gives_the_new_value_and_resumes_after_its_delta_cycle():
    async def tb(sim):
        sim.set("input_0", "1")
        sim.set("input_1", "1")
        sim.set("input_2", "0")
        await Timer("100 ns")
        assert sim.now == (100_000_000, -1)  # the start of 100 ns: nothing run at it yet
        sim.set("input_1", "0")               # its delta cycle 0
        assert await FallingEdge("input_1") == "0"
        assert sim.now == (100_000_000, 0)
        sim.set("input_0", "0")               # delta cycle 1, as the example's "+1"
        assert await Edge("fall_time_1") == pytest.approx(1e-7, rel=1e-12)
        assert sim.now == (100_000_000, 1)
        assert await Edge("output") == "0"
        return sim.now

    with simhost.Simulation() as sim:
        assert sim.run_test(tb) == (123_000_000, 0)


def test_first_and_with_timeout_either_way():
    async def tb(sim):
        sim.set("input_0", "0")
        await Timer("1 ns")
        sim.set("input_0", "1", at="5 ns")
        rise, late, early = RisingEdge("input_0"), Timer("10 ns"), Timer("2 ns")
        assert await First(rise, late) is rise and sim.now == (5_000_000, 0)
        assert await First(RisingEdge("input_0"), early) is early and sim.now == (7_000_000, -1)
        sim.set("input_0", "0", at="9 ns")
        assert await with_timeout(FallingEdge("input_0"), "5 ns") == "0" and sim.now == (9_000_000, 0)
        with pytest.raises(simhost.SimTimeoutError, match=r"RisingEdge\('input_0'\) did not fire within '3 ns'"):
            await with_timeout(RisingEdge("input_0"), "3 ns")
        assert sim.now == (12_000_000, -1)
        # The first given wins of two that fire at the same point.
        sim.set("input_0", "1")
        a, b = Edge("input_0"), RisingEdge("input_0")
        assert await First(a, b) is a
        sim.set("input_0", "0")
        falls = FallingEdge("input_0")
        assert await First(b, falls, a) is falls
        sim.set("input_1", "1")
        sim.set("input_0", "1")
        one, zero = Edge("input_1"), Edge("input_0")
        assert await First(one, zero) is one

    with simhost.Simulation() as sim:
        sim.run_test(tb)


def test_read_only_sees_the_values_settled_after_the_last_delta_cycle():
    """At 100 ns of the 23 ns branch there are delta cycles 0 to 2 (input_1 falls, input_0
    falls and fall_time_1 is written, fall_time_0 is written): ReadOnly resumes after the last."""
    async def tb(sim):
        sim.set("input_0", "1")
        sim.set("input_1", "1")
        sim.set("input_2", "0")
        await Timer("100 ns")
        sim.set("input_1", "0")
        sim.set("input_0", "0", at=("100 ns", 1))
        await ReadOnly()
        settled = sim.now
        assert sim["fall_time_0"] == pytest.approx(1e-7, rel=1e-12)
        assert sim["fall_time_1"] == pytest.approx(1e-7, rel=1e-12)
        await NextDelta()  # none is due: at once
        assert sim.now == settled
        # Once per time step, and read-only.
        with pytest.raises(simhost.Error, match="ReadOnly: already in the ReadOnly phase of 100 ns"):
            await ReadOnly()
        with pytest.raises(simhost.Error, match=r"set: input_0 at 100 ns: the testbench is in ReadOnly\(\)"):
            sim.set("input_0", "1")
        await Timer("1 ns")
        sim.set("input_0", "1")
        await ReadOnly()
        assert sim.now[0] == 101_000_000 and sim["input_0"] == "1"
        return settled

    with simhost.Simulation() as sim:
        settled = sim.run_test(tb)
        cycles = sim.stats()["cycles"]
        sim.run_until("101 ns")
        assert sim.stats()["cycles"] == cycles  # nothing was left at 101 ns
    assert settled[0] == 100_000_000 and settled[1] >= 2


def test_next_delta_steps_one_delta_cycle_and_a_set_lands_in_the_next():
    async def tb(sim):
        seen = []
        sim.set("input_1", "1")
        for value in "0101":
            await NextDelta()
            seen.append((sim.now, sim["input_1"], sim["input_0"]))
            sim.set("input_0", value)
        return seen

    with simhost.Simulation() as sim:
        seen = sim.run_test(tb)
    assert seen == [((0, 0), "1", "U"), ((0, 1), "1", "0"), ((0, 2), "1", "1"), ((0, 3), "1", "0")]


def test_tasks_resume_in_the_order_they_began_to_wait_and_see_events_a_delta_later():
    log = []

    async def waiter(sim, name, trigger):
        await trigger
        log.append((name, sim.now, sim["input_0"]))
        if name == "b":
            sim.set("input_0", "1")  # applied in the next delta cycle: "c" still sees U

    async def tb(sim, names):
        for name in names:
            sim.start_soon(waiter(sim, name, Timer("10 ns") if name != "late" else Edge("input_0")))
        await Timer("20 ns")

    for names in (["a", "b", "c", "late"], ["c", "b", "a", "late"]):
        log.clear()
        with simhost.Simulation() as sim:
            sim.run_test(tb, names)
        order = [n for n in names if n != "late"]
        assert log == [(n, (10_000_000, -1), "U") for n in order] + [("late", (10_000_000, 0), "1")]


def test_tasks_are_awaited_and_cancelled():
    log = []

    async def child(sim, value):
        await Timer("5 ns")
        return value * 2

    async def stuck(sim):
        try:
            await RisingEdge("output")
            log.append("resumed")
        finally:
            log.append("finally")

    async def failing(sim):
        await Timer("1 ns")
        raise ValueError("boom")

    async def tb(sim):
        assert await sim.start_soon(child(sim, 21)) == 42
        t = sim.start_soon(stuck(sim), name="stuck")
        waiter = sim.start_soon(_await(t))
        await Timer("1 ns")
        assert "awaiting RisingEdge('output')" in repr(t)
        assert t.cancel() and t.cancelled() and not t.cancel()
        with pytest.raises(simhost.CancelledError, match="task stuck was cancelled"):
            await t
        with pytest.raises(simhost.CancelledError):
            await waiter
        f = sim.start_soon(failing(sim))
        with pytest.raises(ValueError, match="boom"):
            await f
        return sim.now

    async def _await(task):
        return await task

    with simhost.Simulation() as sim:
        assert sim.run_test(tb) == (7_000_000, -1)
    assert log == ["finally"]


def test_a_task_failing_unawaited_fails_the_test_and_the_rest_are_cancelled():
    ended = []

    async def bad(sim):
        await Timer("3 ns")
        raise RuntimeError("monitor saw a glitch")

    async def background(sim):
        try:
            await Timer("1 ms")
        finally:
            ended.append(sim.now)

    async def tb(sim):
        sim.start_soon(bad(sim))
        sim.start_soon(background(sim))
        await Timer("1 us")

    with simhost.Simulation() as sim:
        with pytest.raises(RuntimeError, match="monitor saw a glitch"):
            sim.run_test(tb)
        assert sim.now == (3_000_000, -1)
    assert ended == [(3_000_000, -1)]


def test_start_soon_before_run_test_starts_with_the_test():
    async def early(sim):
        await Timer("2 ns")
        sim.set("input_0", "1")

    async def tb(sim):
        return await Edge("input_0"), sim.now

    with simhost.Simulation() as sim:
        sim.start_soon(early(sim))
        assert sim.run_test(tb) == ("1", (2_000_000, 0))


@pytest.mark.parametrize("awaits, message", [
    (lambda sim: RisingEdge("output"), "nothing left to do at 0 fs while the test awaits RisingEdge('output')"),
    (lambda sim: First(Edge("output"), FallingEdge("input_3")),
     "while the test awaits First(Edge('output'), FallingEdge('input_3'))"),
    (lambda sim: sim.start_soon(_forever(), name="monitor"),
     "nothing left to do at 0 fs while the test awaits Edge('input_5') (in task monitor)"),
])
def test_a_test_that_awaits_forever_is_an_error_naming_the_trigger(awaits, message):
    async def tb(sim):
        await awaits(sim)

    with simhost.Simulation() as sim:
        with pytest.raises(simhost.Error, match="^run_test: the simulation has " if "left" in message else ""):
            try:
                sim.run_test(tb)
            except simhost.Error as e:
                assert message in str(e)
                raise


async def _forever():
    await Edge("input_5")


def test_a_stop_time_ends_what_a_test_can_await():
    async def tb(sim):
        sim.set("input_0", "1")
        await Timer("10 ns")
        sim.set("input_0", "0")
        assert await Edge("input_0") == "0" and sim.now == (10_000_000, 0)
        await Timer("100 ns")  # beyond the stop time

    with simhost.Simulation(stop_time="50 ns") as sim:
        with pytest.raises(simhost.Error, match=r"nothing left to do at 50 ns while the test awaits Timer\('100 ns'\)"):
            sim.run_test(tb)
        assert sim.now == (50_000_000, -1)


@pytest.mark.parametrize("make, error, message", [
    (lambda: RisingEdge("event_time_0"), simhost.StimulusError, "RisingEdge: event_time_0 is a real signal"),
    (lambda: Edge("nosuch"), simhost.StimulusError, 'Edge: unknown signal "nosuch"'),
    (lambda: Timer(0), simhost.StimulusError, "Timer: the duration must be above 0"),
    (lambda: Timer("1.5 parsec"), simhost.StimulusError, 'Timer: bad time "1.5 parsec"'),
    (lambda: First(), ValueError, "First: needs at least one trigger"),
    (lambda: First(5), simhost.ArgumentError, "First: 5 is not a trigger, a task or a coroutine"),
    (lambda: Timer(2**70), simhost.StimulusError, "Timer: time 1180591620717411303424 fs is out of range"),
    (lambda: Timer(float("nan")), simhost.StimulusError, "Timer: bad time nan"),
    (lambda: RisingEdge("\ud800"), simhost.StimulusError, r'RisingEdge: unknown signal "\\ud800"'),
    (lambda: with_timeout("x" * 1000, "1 ns"), simhost.ArgumentError,
     re.escape("with_timeout: '" + "x" * 39 + "... (1002 bytes) is not a trigger")),
    (lambda: with_timeout(Timer(1), "1 ns", "ns", 5), simhost.ArgumentError,
     "with_timeout: too many positional arguments"),
])
def test_bad_triggers_raise_where_they_are_made_or_awaited(make, error, message):
    async def tb(sim):
        with pytest.raises(error, match=message):
            await make()
        return "went on"

    with simhost.Simulation() as sim:
        assert sim.run_test(tb) == "went on"


def test_awaiting_something_else_raises_in_the_test():
    import asyncio

    async def tb(sim):
        with pytest.raises(TypeError, match="which is not a simhost trigger"):
            await asyncio.sleep(0)
        return "ok"

    with simhost.Simulation() as sim:
        assert sim.run_test(tb) == "ok"
        with pytest.raises(TypeError, match="is not an async function"):
            sim.run_test(lambda sim: None)


def test_an_edge_on_a_real_signal_and_a_changing_value():
    async def tb(sim):
        sim.set("input_2", "0")
        await Timer("1 ns")
        sim.set("input_2", "1")
        t = await Edge("rise_time_2")
        return t, sim.now

    with simhost.Simulation() as sim:
        t, now = sim.run_test(tb)
    assert t == pytest.approx(1e-9, rel=1e-12) and now == (1_000_000, 1)
