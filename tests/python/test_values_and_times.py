"""Times and values as users write them: numpy integers, decimal strings, (value, unit); 0, 1,
True and False; the current time in a unit; stats() against now."""
import threading

import numpy as np
import pytest

import simhost

# (time as given, femtoseconds)
TIMES = [
    (np.int64(1_500_000), 1_500_000),
    (np.uint32(7), 7),
    (np.int16(0), 0),
    ("1.5 ns", 1_500_000),
    ("1.5ns", 1_500_000),
    ("0.000001 ns", 1),
    ("2.250 us", 2_250_000_000),
    ("1.000000000000000000000 sec", 10**15),
    # s is sec, in every time as in time("s").
    ("1 s", 10**15),
    ("2.5 S", 25 * 10**14),
    ((1, "s"), 10**15),
    ((1.5, "ns"), 1_500_000),
    ((0.1, "ns"), 100_000),
    ((1e-05, "ns"), 10),
    ((3, "ps"), 3_000),
    ((np.int64(2), "us"), 2 * 10**9),
    (("1.5", "ns"), None),  # the value of a (value, unit) is a number
    ("1.0000005 ns", None),
    ("0.5 fs", None),
    ("1. ns", None),
    (".5 ns", None),
    ("-1.5 ns", None),
    ("9223372.036854775808 sec", None),
    ((1.5, "parsec"), None),
    (np.float64(3.0), None),
    (True, None),
    (np.int64(-1), None),
]


@pytest.mark.parametrize("given, fs", TIMES, ids=[repr(t) for t, _ in TIMES])
def test_times_in_every_call_that_takes_one(given, fs):
    with simhost.Simulation() as sim:
        if fs is None:
            for call in (sim.run_until, sim.run_for, lambda t: sim.set("input_0", "1", at=t)):
                with pytest.raises(simhost.StimulusError):
                    call(given)
            return
        sim.set("input_0", "1", at=given)
        sim.run_until(given)
        assert sim.now[0] == fs and sim["input_0"] == "1"
        sim.run_for(given)
        assert sim.now[0] == 2 * fs


def test_a_numpy_time_from_a_trace_runs_on_from_there():
    """The reported case: a time taken from a recorded trace, plus an offset."""
    with simhost.Simulation() as sim:
        rec = sim.record("input_0")
        sim.set("input_0", "1", at="20 ns")
        sim.run_until("30 ns")
        sim.run_until(rec["input_0"].times[-1] + 30_000_000)
        assert sim.now == (50_000_000, -1)
        sim.set("input_0", "0", at=rec["input_0"].times[-1] + np.int64(40_000_000))
        sim.run_for(np.int64(20_000_000))
        assert rec["input_0"].times.tolist() == [0, 20_000_000, 60_000_000]


@pytest.mark.parametrize("value, char", [(1, "1"), (0, "0"), (True, "1"), (False, "0"), (np.int8(1), "1"),
                                         ("H", "H"), ("-", "-")])
def test_values_as_numbers_and_booleans(value, char):
    with simhost.Simulation() as sim:
        sim.set("input_0", "X" if char != "X" else "U")
        sim.run_for(1)
        sim.set("input_0", value)
        sim.run_for(1)
        assert sim["input_0"] == char


@pytest.mark.parametrize("value", [2, -1, 1.0, np.float64(0.0), "10", None])
def test_other_numbers_are_not_values(value):
    with simhost.Simulation() as sim:
        with pytest.raises(simhost.StimulusError, match=r"set: bad value .* \(expected one of U X 0 1 Z W L H -, "
                                                        r"or 0, 1, False, True\)"):
            sim.set("input_0", value)


def test_time_in_a_unit_and_stats_now_are_the_time_run_to():
    with simhost.Simulation() as sim:
        sim.set("input_0", "1")
        sim.run_until("2.5 us")
        assert sim.time() == 2.5e9 and sim.time("ns") == 2500.0 and sim.time(unit="us") == 2.5
        assert sim.time("sec") == sim.time("s") == 2.5e-6
        with pytest.raises(simhost.StimulusError, match="time: unknown unit 'parsec'"):
            sim.time("parsec")
        st = sim.stats()
        # now_fs is the current time, as sim.now; the last activity was at 0.
        assert st["now_fs"] == st["simulated_to_fs"] == sim.now[0] == 2_500_000_000
        assert st["last_activity_fs"] == 0
        assert {"time_steps", "cycles", "events", "transactions", "process_runs"} <= st.keys()


def test_a_second_simulation_from_another_thread_is_refused_per_process():
    errors = []
    with simhost.Simulation():
        def second():
            try:
                simhost.Simulation()
            except simhost.Error as e:
                errors.append(str(e))
        t = threading.Thread(target=second)
        t.start()
        t.join()
    assert len(errors) == 1 and "one per process" in errors[0], errors


def test_write_wave_documents_both_formats():
    doc = simhost.Simulation.write_wave.__doc__
    assert ".vcd" in doc and ".fst" in doc
