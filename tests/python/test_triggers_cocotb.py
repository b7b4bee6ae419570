"""The testbench API as cocotb users write it: times with units, awaitables of every kind,
Event/Lock/Queue in simulated time, Clock, values that compare with 0 and 1, ReadOnly, a
livelock stopped, logging in simulated time, and wrong arguments."""
import decimal
import fractions
import logging

import pytest

import simhost
from simhost import (Clock, Combine, Edge, Event, First, Lock, NextDelta, Queue, ReadOnly, RisingEdge,
                     Timer, with_timeout)


@pytest.mark.parametrize("make, fs", [
    (lambda: Timer(10, "ns"), 10_000_000),
    (lambda: Timer(10, unit="ns"), 10_000_000),
    (lambda: Timer(1.5, "ns"), 1_500_000),
    (lambda: Timer(0.1, "ps"), 100),
    (lambda: Timer(decimal.Decimal("2.000001"), "ns"), 2_000_001),
    (lambda: Timer(fractions.Fraction(3, 2), "ps"), 1_500),
    (lambda: Timer("10 ns"), 10_000_000),
    (lambda: Timer((1.5, "ns")), 1_500_000),
    (lambda: Timer(7), 7),
])
def test_timer_takes_times_as_cocotb_and_as_before(make, fs):
    assert make().fs == fs


@pytest.mark.parametrize("make, message", [
    (lambda: Timer(1.0000001, "fs"), "not a whole number of femtoseconds"),
    (lambda: Timer(10, "parsec"), 'Timer: bad time "10 parsec"'),
    (lambda: Timer("10", "ns"), "with a unit, the duration is a number"),
    (lambda: Timer(decimal.Decimal("nan"), "ns"), "Timer: bad time"),
    (lambda: Timer(0, "ns"), "must be above 0"),
])
def test_timer_units_refuse_what_is_not_exact(make, message):
    with pytest.raises(simhost.StimulusError, match=message):
        make()


def test_with_timeout_and_first_and_combine_take_triggers_tasks_and_coroutines():
    async def slow(ns, value):
        await Timer(ns, "ns")
        return value

    async def test(sim):
        assert await with_timeout(slow(2, "a"), 10, "ns") == "a"
        assert sim.time("ns") == 2
        assert await with_timeout(slow(1, "k"), timeout_time=5, timeout_unit="ns") == "k"  # cocotb's keywords
        for bad in ({}, {"timeout_time": 5, "timeout": 5}, {"timeout_time": 5, "unit": "ns"},
                    {"timeout": 5, "timeout_unit": "ns"}):
            with pytest.raises(simhost.ArgumentError, match="^with_timeout: "):
                await with_timeout(Timer(1), **bad)
        assert sim.time("ns") == 3
        with pytest.raises(simhost.SimTimeoutError, match=r"<Task slow awaiting Timer\(5, 'ns'\)> did not fire within 3 ns"):
            await with_timeout(slow(5, "b"), 3, "ns")  # its task is cancelled
        assert sim.time("ns") == 6
        task = sim.start_soon(slow(1, "c"))
        fired = await First(slow(4, "d"), task, Timer(2, "ns"))
        assert fired is task and fired.result() == "c" and sim.time("ns") == 7
        coro_task = await First(slow(1, "e"), Timer(2, "ns"))
        assert isinstance(coro_task, simhost.Task) and coro_task.result() == "e"
        combined = Combine(slow(3, "f"), Timer(1, "ns"), sim.start_soon(slow(2, "g")))
        assert await combined is combined and sim.time("ns") == 11
        assert await with_timeout(Combine(Timer(1, "ns")), 2, "ns") is not None
        return sim.time("ns")

    with simhost.Simulation() as sim:
        assert sim.run_test(test) == 12


def test_event_lock_and_queue_resume_in_the_order_tasks_began_to_wait():
    log = []

    async def test(sim):
        event = Event()

        async def waiter(name):
            await event.wait()
            log.append((name, sim.now))
        for name in "cab":
            sim.start_soon(waiter(name))
        await Timer(3, "ns")
        assert not event.is_set()
        event.set()
        assert event.is_set()
        await NextDelta()  # none due: the waiters ran at once, at the same point
        assert log == [(n, (3_000_000, -1)) for n in "cab"]
        await event.wait()  # set already: at once
        event.clear()
        assert not event.is_set()

        log.clear()
        lock = Lock()

        async def user(name):
            async with lock:
                log.append((name, sim.time("ns")))
                await Timer(1, "ns")
        await Combine(*(user(n) for n in "xyz"))
        assert log == [("x", 3), ("y", 4), ("z", 5)] and not lock.locked()
        with pytest.raises(simhost.Error, match="release of a lock not held"):
            lock.release()

        log.clear()
        queue = Queue(maxsize=2)

        async def producer():
            for i in range(5):
                await queue.put(i)
                log.append(("put", i, sim.time("ns")))

        async def consumer(name):
            while True:
                item = await queue.get()
                log.append((name, item, sim.time("ns")))
                await Timer(1, "ns")
        first, second = sim.start_soon(consumer("first")), sim.start_soon(consumer("second"))
        await producer()
        await Timer(5, "ns")
        first.cancel()
        second.cancel()
        assert [e for e in log if e[0] != "put"] == [("first", 0, 6), ("second", 1, 6), ("first", 2, 7),
                                                        ("second", 3, 7), ("first", 4, 8)]
        assert queue.empty() and queue.qsize() == 0 and not queue.full()
        with pytest.raises(simhost.QueueEmpty):
            queue.get_nowait()
        queue.put_nowait("a")
        queue.put_nowait("b")
        assert queue.full()
        with pytest.raises(simhost.QueueFull):
            queue.put_nowait("c")

    with simhost.Simulation() as sim:
        sim.run_test(test)


def test_a_waiter_cancelled_while_it_waits_for_a_lock_or_a_queue_does_not_keep_its_turn():
    async def test(sim):
        lock = Lock()
        await lock.acquire()
        stuck = sim.start_soon(lock.acquire())
        await NextDelta()
        stuck.cancel()
        lock.release()
        await with_timeout(lock.acquire(), 1, "ns")
        assert lock.locked()

        # Handed the lock (or woken for an item), then cancelled by a task that runs first.
        async def canceller(victim):
            victim.cancel()
        for make_wait, hand_over in ((lambda: lock.acquire(), lambda: lock.release()),
                                     (lambda: queue.get(), lambda: queue.put_nowait("item"))):
            queue = Queue()
            victim = sim.start_soon(make_wait())
            await NextDelta()
            sim.start_soon(canceller(victim))
            hand_over()  # the victim resumes after the canceller, which starts first
            await NextDelta()
            assert victim.cancelled()
            assert await with_timeout(make_wait(), 1, "ns") in (True, "item")

    with simhost.Simulation() as sim:
        sim.run_test(test)


@pytest.mark.parametrize("start_high, first_edge", [(True, (RisingEdge, 10)), (False, (RisingEdge, 5))])
def test_clock_drives_both_halves(start_high, first_edge):
    async def test(sim):
        changes = []

        async def watch():
            while True:
                changes.append((await Edge("input_0"), sim.time("ns")))
        sim.start_soon(watch())
        clock = Clock("input_0", 10, "ns", start_high=start_high)
        task = clock.start()
        kind, at = first_edge
        await kind("input_0")
        assert sim.time("ns") == at
        await Timer(20, "ns")
        clock.stop()
        assert task.cancelled()
        return changes

    with simhost.Simulation() as sim:
        changes = sim.run_test(test)
    values = "10" if start_high else "01"
    assert changes[:5] == [(values[i % 2], 5.0 * i) for i in range(5)]


def test_clock_errors():
    with pytest.raises(simhost.Error, match="Clock.start: needs a running testbench"):
        Clock("input_0", 10, "ns").start()
    with pytest.raises(simhost.StimulusError, match="at least 2 fs"):
        Clock("input_0", 1)
    with pytest.raises(simhost.ArgumentError, match="Clock: missing a required argument"):
        Clock("input_0")

    async def test(sim):
        Clock("output", "10 ns").start()
        await Timer(1, "ns")

    with simhost.Simulation() as sim:
        with pytest.raises(simhost.StimulusError, match='set: "output" is not an input port'):
            sim.run_test(test)


# (value, == 0, == 1, int() or the error)
LOGIC = [("0", True, False, 0), ("1", False, True, 1), ("L", False, False, 0), ("H", False, False, 1),
         ("U", False, False, None), ("X", False, False, None), ("Z", False, False, None), ("W", False, False, None),
         ("-", False, False, None)]


@pytest.mark.parametrize("char, eq0, eq1, as_int", LOGIC, ids=[c for c, *_ in LOGIC])
def test_std_ulogic_values_compare_with_0_and_1(char, eq0, eq1, as_int):
    with simhost.Simulation() as sim:
        sim.set("input_0", char)
        sim.run_for(1)
        v = sim["input_0"]
    assert isinstance(v, str) and type(v) is simhost.Logic and v == char and str(v) == char and repr(v) == repr(char)
    assert (v == 0, v == False, v == 1, v == True) == (eq0, eq0, eq1, eq1)  # noqa: E712
    assert (v != 0, v != 1) == (not eq0, not eq1)
    assert hash(v) == hash(char) and v in {char} and 1 not in {v}
    if as_int is None:
        for convert in (int, bool):
            with pytest.raises(simhost.StimulusError, match=f"the std_ulogic value '{char}' is neither 0 nor 1"):
                convert(v)
    else:
        assert int(v) == as_int and bool(v) is bool(as_int)


def test_reals_stay_floats_and_values_pickle():
    import pickle
    with simhost.Simulation() as sim:
        assert type(sim["rise_time_0"]) is float
        assert sim["output"] == "U"
        back = pickle.loads(pickle.dumps(sim["output"]))
        assert type(back) is simhost.Logic and back == "U"


def test_a_livelock_is_stopped_naming_the_task_and_the_time():
    async def spinner():
        while True:
            await NextDelta()

    async def test(sim):
        await Timer(7, "ns")
        sim.start_soon(spinner(), name="spinner")
        await Edge("output")

    with simhost.Simulation(stop_delta=50) as sim:
        with pytest.raises(simhost.Error, match=r"run_test: a livelock at 7 ns: task spinner awaited NextDelta\(\) 51 "
                                                r"times with no delta cycle due \(the delta limit is 50\)"):
            sim.run_test(test)


def test_sim_log_records_carry_the_simulated_time():
    records = []

    class Keep(logging.Handler):
        def emit(self, record):
            records.append((record.sim_time_fs, simhost.SimTimeFormatter().format(record)))

    async def test(sim):
        await Timer(126, "ns")
        sim.log.info("checked %d", 3)

    with simhost.Simulation() as sim:
        assert isinstance(sim.log, logging.Logger)
        keep = Keep()
        sim.log.addHandler(keep)
        try:
            sim.run_test(test)
            sim.log.warning("after")
        finally:
            sim.log.removeHandler(keep)
    assert records[0] == (126_000_000, "   126.00ns INFO     simhost.sim          checked 3")
    assert records[1][1].startswith("   126.00ns WARNING ")


@pytest.mark.parametrize("call, message", [
    (lambda: RisingEdge(), "RisingEdge: missing a required argument: 'name'"),
    (lambda: Edge("a", "b"), "Edge: too many positional arguments"),
    (lambda: NextDelta(1), "NextDelta: too many positional arguments"),
    (lambda: ReadOnly(x=1), "ReadOnly: unexpected keyword argument 'x'"),
    (lambda: Timer(), "Timer: missing a required argument: 'duration'"),
    (lambda: Timer(1, "ns", 3), "Timer: too many positional arguments"),
    (lambda: Timer(1, 5), "Timer: the unit is a str"),
    (lambda: First(Timer(1), sf=1), "First: unexpected keyword argument 'sf'"),
    (lambda: First(First(Timer(1))), "First: First(Timer(1)) is a First"),
    (lambda: Combine(5), "Combine: 5 is not a trigger, a task or a coroutine"),
    (lambda: simhost.Task(None), "expected a coroutine"),
    (lambda: Queue(-1), "Queue: maxsize is a whole number from 0"),
    (lambda: simhost.test(expect_error=5), "test: expect_error is an exception type"),
])
def test_wrong_arguments_are_argument_errors(call, message):
    with pytest.raises(simhost.ArgumentError, match=message.replace("(", r"\(").replace(")", r"\)")):
        call()


def test_task_methods_and_with_timeout_refuse_wrong_arguments_by_their_names():
    async def test(sim):
        task = sim.start_soon(_nothing())
        with pytest.raises(simhost.ArgumentError, match="cancel: too many positional arguments"):
            task.cancel(1)
        with pytest.raises(simhost.ArgumentError, match="done: too many positional arguments"):
            task.done(1)
        for bad, message in ((5, "with_timeout: 5 is not a trigger, a task or a coroutine"),
                             (First(Timer(1)), "with_timeout: First(Timer(1)) is a First")):
            with pytest.raises(simhost.ArgumentError, match=message.replace("(", r"\(").replace(")", r"\)")):
                await with_timeout(bad, 1, "ns")
        with pytest.raises(simhost.StimulusError, match="with_timeout: bad time"):
            await with_timeout(Timer(1), "soon")
        await task

    with simhost.Simulation() as sim:
        sim.run_test(test)


async def _nothing():
    return None


def test_read_only_fires_once_per_step_and_refuses_writes_until_the_time_moves():
    async def test(sim):
        sim.set("input_0", "0")
        await ReadOnly()
        with pytest.raises(simhost.Error, match="the testbench is in ReadOnly"):
            sim.set("input_1", "1", at="5 ns")
        with pytest.raises(simhost.Error, match="already in the ReadOnly phase of 0 fs"):
            await ReadOnly()
        await Timer(1, "ns")
        sim.set("input_0", "1")  # writable again
        await ReadOnly()
        return sim.now[0], sim["input_0"]

    with simhost.Simulation() as sim:
        assert sim.run_test(test) == (1_000_000, "1")
