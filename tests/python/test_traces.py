"""Trace and Recording for numpy and pandas users: the cached trace, iteration, pickling,
vectorised at, values_str, to_pandas."""
import pickle

import numpy as np
import pytest

import simhost
from stimfiles import pairs


@pytest.fixture(scope="module")
def finished(random_stimulus):
    """A recording of a whole random run, its simulation closed."""
    with simhost.Simulation() as sim:
        rec = sim.record()
        sim.run_stimulus(random_stimulus(5000, 21))
    return rec


def test_a_trace_is_handed_out_again_until_the_recording_changes():
    with simhost.Simulation() as sim:
        rec = sim.record(["input_0", "output"])
        sim.set("input_0", "1")
        sim.run_for("1 ns")
        first = rec["input_0"]
        assert rec["INPUT_0"] is first and rec["input_0"] is first
        assert not first.times.flags.writeable and not first.values.flags.writeable
        out = rec["output"]
        # The open time step changes: a new trace; the old one keeps what it held.
        sim.set("input_0", "0")
        sim.run_for(0)
        second = rec["input_0"]
        assert second is not first and pairs(second) == [(0, "1"), (1_000_000, "0")]
        assert pairs(first) == [(0, "1")]
        # The open step's value is replaced when the step ends on another value.
        sim.set("input_0", "1")
        sim.run_for(0)
        assert pairs(rec["input_0"]) == [(0, "1")]
        sim.run_for("1 ns")
        assert rec["output"] is out  # nothing happened to it
    # Once the simulation is closed the trace is fixed: the same object each time.
    last = rec["input_0"]
    assert rec["input_0"] is last


def test_a_recording_is_a_mapping_of_names_to_traces(finished):
    names = list(finished)
    assert names == finished.names and len(finished) == len(names) == len(set(names)) > 3
    assert names[:3] == ["input_0", "input_1", "input_2"]
    assert dict(finished.items()).keys() == set(names)
    assert all(isinstance(t, simhost.Trace) for t in finished.values())
    assert "Output" in finished and 5 not in finished
    with pytest.raises(KeyError, match="not recorded: nosuch"):
        finished["nosuch"]


def test_traces_and_recordings_pickle(finished):
    for protocol in (2, pickle.HIGHEST_PROTOCOL):
        back = pickle.loads(pickle.dumps(finished, protocol))
        assert isinstance(back, simhost.Recording) and back.names == finished.names and not back.truncated
        for name in finished:
            assert back[name] == finished[name], name
            assert back[name].kind == finished[name].kind
            t = pickle.loads(pickle.dumps(finished[name], protocol))
            assert t == finished[name] and not t.times.flags.writeable
    # A live recording pickles as what it holds now.
    with simhost.Simulation() as sim:
        rec = sim.record("input_*")
        sim.set("input_1", "Z")
        sim.run_for(5)
        back = pickle.loads(pickle.dumps(rec))
        assert back["input_1"] == rec["input_1"] and pairs(back["input_1"]) == [(0, "Z")]


def test_vectorised_at_gives_the_scalar_values(finished):
    rng = np.random.default_rng(3)
    for name in finished:
        trace = finished[name]
        times = np.concatenate([trace.times, trace.times + 1, trace.times - 1,
                                rng.integers(trace.times[0], trace.times[-1] + 10**6, 300)])
        times = times[times >= trace.times[0]]
        got = trace.at(times)
        want = [trace.at(int(t)) for t in times]
        assert got.shape == times.shape
        if trace.kind == "real":
            assert got.dtype == np.float64 and got.view(np.uint64).tolist() == np.array(want).view(np.uint64).tolist()
        else:
            assert got.dtype == np.dtype("<U1") and got.tolist() == want
    out = finished["output"]
    assert out.at(["0 ns", (1.5, "ns"), 2]).tolist() == [out.at(0), out.at(1_500_000), out.at(2)]
    with pytest.raises(ValueError, match="output: nothing recorded at or before -5 fs"):
        out.at(np.array([0, -5, 3]))


def test_values_str_are_the_characters(finished):
    out = finished["output"]
    assert out.values_str.tolist() == [simhost.STD_ULOGIC[c] for c in out.values]
    with pytest.raises(TypeError, match="values_str: event_time_0 is a real signal"):
        finished["event_time_0"].values_str


def test_a_trace_made_by_hand_checks_its_arrays():
    t = simhost.Trace("x", "std_ulogic", [0, 5], [3, 2])
    assert pairs(t) == [(0, "1"), (5, "0")]
    with pytest.raises(ValueError, match="2 times and 1 values"):
        simhost.Trace("x", "real", [0, 5], [1.0])
    with pytest.raises(ValueError, match="kind 'bit'"):
        simhost.Trace("x", "bit", [], [])


def test_to_pandas(finished):
    pd = pytest.importorskip("pandas")
    out = finished["output"]
    df = out.to_pandas()
    assert df.index.name == "time_fs" and df.index.tolist() == out.times.tolist()
    assert df["time_s"].tolist() == (out.times / 1e15).tolist()
    assert isinstance(df["value"].dtype, pd.CategoricalDtype)
    assert list(df["value"].cat.categories) == list(simhost.STD_ULOGIC)
    assert df["value"].tolist() == out.values_str.tolist()
    real = finished["event_time_0"].to_pandas()
    assert real["value"].dtype == np.float64 and real["value"].tolist() == finished["event_time_0"].values.tolist()

    wide = finished.to_pandas()
    everything = np.unique(np.concatenate([finished[n].times for n in finished]))
    assert wide.index.tolist() == everything.tolist()
    assert list(wide.columns) == ["time_s"] + finished.names
    for name in finished:
        trace = finished[name]
        col = wide[name]
        if trace.kind == "real":
            assert col.dtype == np.float64
            assert col.tolist() == trace.at(everything).tolist()
        else:
            assert col.tolist() == trace.at(everything).tolist()
    # Before a signal's first change its column is missing.
    late = simhost.Recording([simhost.Trace("a", "std_ulogic", [0], [3]), simhost.Trace("b", "real", [5], [1.5])])
    df = late.to_pandas()
    assert df["a"].tolist() == ["1", "1"] and np.isnan(df["b"].iloc[0]) and df["b"].iloc[1] == 1.5


def test_to_pandas_without_pandas_says_so(monkeypatch, finished):
    import builtins
    real_import = builtins.__import__

    def no_pandas(name, *args, **kwargs):
        if name == "pandas":
            raise ImportError("No module named 'pandas'")
        return real_import(name, *args, **kwargs)
    monkeypatch.setattr(builtins, "__import__", no_pandas)
    with pytest.raises(ImportError, match=r"Trace.to_pandas needs pandas.*python3-pandas"):
        finished["output"].to_pandas()
    with pytest.raises(ImportError, match=r"Recording.to_pandas needs pandas"):
        finished.to_pandas()
