"""Driving the model as a testbench does: events set now, callbacks after delta cycles, waits
for a change."""
import os
import signal
import subprocess
import threading

import pytest

import simhost
from stimfiles import pairs


def test_set_is_applied_in_the_next_delta_cycle_of_the_current_time():
    seen = []
    with simhost.Simulation() as sim:
        for name in ("input_0", "input_1", "fall_time_1"):
            sim.on_change(name, lambda name, value, now: seen.append((name, value, now)))
        assert sim.now == (0, -1)
        sim.set("input_1", "1")
        sim.set("input_0", "1")
        sim.run_until("100 ns")
        sim.set("input_1", "0")
        sim.run_for(0)  # the event's delta cycle, and the recorder's one after it
        assert sim.now == (100_000_000, 1)
        sim.set("input_0", "0")  # in delta cycle 2; its edge time is recorded in 3
        sim.run_until("100 ns")
        assert sim.now == (100_000_000, 3)
        assert sim["output"] == "U"
        sim.run_until("123 ns")
        assert sim["output"] == "0"
    # In one delta cycle, the callbacks in the order they were added.
    assert seen == [("input_0", "1", (0, 0)), ("input_1", "1", (0, 0)),
                    ("input_1", "0", (100_000_000, 0)), ("fall_time_1", pytest.approx(1e-7, rel=1e-12), (100_000_000, 1)),
                    ("input_0", "0", (100_000_000, 2))]


def test_the_time_advances_to_the_time_run_to_even_when_nothing_happens():
    with simhost.Simulation() as sim:
        sim.run_for("5 ns")
        assert sim.now == (5_000_000, -1)
        sim.set("input_2", "1")
        sim.run_for(0)
        assert sim.now == (5_000_000, 1)  # the edge time of input_2 follows in delta cycle 1
        sim.run_until(7_000_000)
        assert sim.now == (7_000_000, -1)
        sim.run()
        assert sim.now == (7_000_000, -1)


def test_on_change_sees_every_delta_cycle_with_an_event_and_can_be_removed():
    outputs, inputs = [], []
    with simhost.Simulation() as sim:
        h = sim.on_change("input_0", lambda name, value, now: inputs.append((value, now)))
        sim.on_change("OUTPUT", lambda name, value, now: outputs.append((name, value, now)))
        sim.run_stimulus(text="0 ns input_0 1\n0 ns input_1 1\n0 ns input_2 0\n100 ns input_1 0\n"
                              "100 ns +1 input_0 0\n200 ns input_1 1\n200 ns input_0 1\n")
        sim.remove_on_change(h)
        # A second stimulus goes on from where the first ended.
        sim.run_stimulus(text="300 ns input_2 1\n300 ns input_1 0\n300 ns +2 input_0 L\n", name="second")
    assert inputs == [("1", (0, 0)), ("0", (100_000_000, 1)), ("1", (200_000_000, 0))]
    assert outputs == [("output", "0", (123_000_000, 0)), ("output", "L", (323_000_000, 0))]


def test_a_second_stimulus_may_not_go_back_in_time():
    with simhost.Simulation() as sim:
        sim.run_stimulus(text="10 ns input_0 1\n")
        with pytest.raises(simhost.StimulusError) as err:
            sim.run_stimulus(text="# again\n5 ns input_0 0\n", name="late")
    assert str(err.value) == "late:2: time goes backwards: 5 ns comes before the current time 10 ns +2"


def test_a_reactive_testbench_without_a_file(source_dir):
    """The 25 ns branch driven by waiting on the model: after each output change, input_2
    rises and input_0 follows the inverse of the output one delta cycle later."""
    with simhost.Simulation() as sim:
        sim.set("input_0", "0")
        sim.set("input_2", "0")
        sim.run_for("10 ns")
        changes = []
        for _ in range(4):
            sim.set("input_2", "1")
            sim.run_for(0)
            sim.set("input_0", "1" if sim["input_0"] == "0" else "0")
            value = sim.run_until_change("output", timeout="100 ns")
            changes.append((value, sim.now))
            sim.set("input_2", "0")
            sim.run_for("5 ns")
        assert sim.run_until_change("output", timeout="1 us") is None
        assert sim.now[0] == changes[-1][1][0] + 5_000_000 + 1_000_000_000
    # Each output change comes 25 ns after the input_0 edge that caused it.
    assert [v for v, _ in changes] == ["1", "0", "1", "0"]
    times = [t for _, (t, _) in changes]
    assert times[0] == 10_000_000 + 25_000_000
    assert all(b - a == 30_000_000 for a, b in zip(times, times[1:]))


def test_an_exception_in_a_callback_stops_the_run_between_two_cycles():
    with simhost.Simulation() as sim:
        def boom(name, value, now):
            raise RuntimeError(f"{name} {value} {now}")
        sim.on_change("input_0", boom)
        sim.set("input_0", "1", at="10 ns")
        sim.set("input_1", "1", at="20 ns")
        with pytest.raises(RuntimeError, match=r"input_0 1 \(10000000, 0\)"):
            sim.run()
        assert sim.now == (10_000_000, 0)
        sim.run()
        assert sim["input_1"] == "1"


def test_a_callback_may_set_inputs(source_dir):
    with simhost.Simulation() as sim:
        # input_1 follows input_0 one delta cycle later.
        sim.on_change("input_0", lambda name, value, now: sim.set("input_1", value))
        rec = sim.record(["input_1"])
        for t, v in ((10, "1"), (20, "0"), (30, "H")):
            sim.set("input_0", v, at=f"{t} ns")
        sim.run()
        assert pairs(rec["input_1"]) == [(0, "U"), (10_000_000, "1"), (20_000_000, "0"), (30_000_000, "H")]


@pytest.fixture
def long_stimulus(random_stimulus):
    return random_stimulus(2_000_000, 9)


def poll_until_running(sim):
    """Reads `sim.now` from this thread until it is refused because another thread runs the
    simulation; returns the message."""
    while True:
        try:
            sim.now
        except simhost.Error as e:
            return str(e)


def test_a_long_run_lets_other_threads_go_and_keeps_them_off_the_simulation(long_stimulus):
    with simhost.Simulation() as sim:
        rec = sim.record(["output"])
        worker = threading.Thread(target=sim.run_stimulus, args=(long_stimulus,))
        worker.start()
        refused = poll_until_running(sim)
        with pytest.raises(simhost.Error) as err:
            rec["output"]
        with pytest.raises(simhost.Error, match="set: the simulation is running in another thread"):
            sim.set("input_0", "1")
        worker.join()
        assert sim.stats()["events"] > 2_000_000
        assert len(rec["output"]) > 1000
    assert refused == "now: the simulation is running in another thread"
    assert str(err.value) == "Recording: the simulation is running in another thread"


def test_ctrl_c_interrupts_a_long_run_and_the_simulation_goes_on(long_stimulus, simhost_cli, tmp_path):
    with simhost.Simulation() as sim:
        sim.write_wave(tmp_path / "py.fst")
        # Once another thread is refused, the run is under way: Ctrl-C then.
        poller = threading.Thread(target=lambda: (poll_until_running(sim), os.kill(os.getpid(), signal.SIGINT)))
        poller.start()
        with pytest.raises(KeyboardInterrupt):
            sim.run_stimulus(long_stimulus)
        poller.join()
        stopped_at = sim.now[0]
        with pytest.raises(simhost.Error, match=r"is not used up yet \(run\(\) applies the rest of it\)"):
            sim.run_stimulus(long_stimulus)
        sim.run()
        assert sim.now[0] > stopped_at
        assert sim.stats()["events"] > 2_000_000
    # The waveform, written on its own thread behind the cycles, is the uninterrupted run's.
    subprocess.run([simhost_cli, "run", "--stimulus", long_stimulus, "--wave", tmp_path / "cli.fst"], check=True)
    assert (tmp_path / "py.fst").read_bytes() == (tmp_path / "cli.fst").read_bytes()
