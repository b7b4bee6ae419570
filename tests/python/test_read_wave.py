"""read_wave: VCD and FST files read back equal to what record() kept, GHDL's VCD against
ours, and files cut short or malformed."""
import os
import re
import pathlib
import subprocess

import numpy as np
import pytest

import simhost


def recorded_and_written(stim, tmp_path, kind, **options):
    with simhost.Simulation(**options) as sim:
        path = tmp_path / f"py.{kind}"
        sim.write_wave(path)
        rec = sim.record()
        sim.run_stimulus(stim)
    return rec, path


def assert_same(got, want, names=None):
    names = names or want.names
    assert got.names == names
    for name in names:
        assert got[name] == want[name], name


@pytest.mark.parametrize("kind", ["vcd", "fst"])
@pytest.mark.parametrize("seed, events, resolution", [(1, 20000, None), (5, 3000, None), ("branch_25ns", 0, "1 ns")])
def test_written_files_read_back_equal_to_the_recording(random_stimulus, source_dir, simhost_cli, tmp_path, kind, seed,
                                                         events, resolution):
    """stimgen's stimuli set all nine values; the reals are the edge times. A coarser
    resolution is a coarser time scale, read back in femtoseconds."""
    stim = random_stimulus(events, seed) if events else source_dir / "examples" / f"{seed}.stim"
    options = {"resolution": resolution} if resolution else {}
    rec, written = recorded_and_written(stim, tmp_path, kind, **options)
    codes = set(np.concatenate([rec[n].values for n in rec if rec[n].kind == "std_ulogic"]).tolist())
    assert codes == set(range(9)) or not events  # every std_ulogic value occurs
    assert_same(simhost.read_wave(written), rec)
    cli = tmp_path / f"cli.{kind}"
    extra = ["--resolution", resolution] if resolution else []
    subprocess.run([simhost_cli, "run", "--stimulus", stim, "--wave", cli, *extra], check=True, capture_output=True)
    back = simhost.read_wave(str(cli))
    assert_same(back, rec)
    assert not back.truncated and back.truncation is None


@pytest.mark.parametrize("kind", ["vcd", "fst"])
def test_a_selection_of_signals(random_stimulus, tmp_path, kind):
    rec, written = recorded_and_written(random_stimulus(3000, 2), tmp_path, kind)
    names = ["input_0", "input_1", "output", "rise_time_0"]
    assert_same(simhost.read_wave(written, ["input_[01]", "OUTPUT", "rise_time_0"]), rec, names)
    assert_same(simhost.read_wave(written, "output"), rec, ["output"])
    with pytest.raises(simhost.WaveError, match=f'py.{kind}: "nosuch" matches no signal'):
        simhost.read_wave(written, ["output", "nosuch"])


def test_a_read_recording_pickles_and_goes_to_pandas(random_stimulus, tmp_path):
    import pickle
    rec, written = recorded_and_written(random_stimulus(3000, 3), tmp_path, "fst")
    back = pickle.loads(pickle.dumps(simhost.read_wave(written)))
    assert_same(back, rec)
    pd = pytest.importorskip("pandas")
    df = back.to_pandas()
    assert isinstance(df["output"].dtype, pd.CategoricalDtype) and df["rise_time_0"].dtype == np.float64


def test_ghdls_vcd_reads_as_ours(source_dir, tmp_path, random_stimulus):
    """The GHDL build of the model (tests/ghdl) writes delta-cycle values and the testbench's
    scopes: read with scoped names, the value at the end of each step equals ours."""
    ghdl_tb = pathlib.Path(os.environ.get("SIMHOST_GHDL_TB", ""))
    if not ghdl_tb.is_file():
        pytest.skip("the GHDL testbench is not built (tests/ghdl)")
    for stim in (source_dir / "examples" / "branch_23ns.stim", random_stimulus(3000, 8)):
        out = tmp_path / "ghdl.vcd"
        subprocess.run([ghdl_tb, f"-gstimulus={stim}", f"--vcd={out}"], check=True, capture_output=True,
                       cwd=tmp_path)
        ghdl = simhost.read_wave(out, "pin_delay_tb.dut.*")
        with simhost.Simulation() as sim:
            rec = sim.record()
            sim.run_stimulus(stim)
        assert len(ghdl) == len(rec)
        for name in rec:
            theirs, ours = ghdl[f"pin_delay_tb.dut.{name}"], rec[name]
            assert theirs.times.tolist() == ours.times.tolist(), name
            if ours.kind == "real":
                np.testing.assert_allclose(theirs.values, ours.values, rtol=1e-12, err_msg=name)
            else:
                assert theirs.values.tolist() == ours.values.tolist(), name
        assert "pin_delay_tb.output" in simhost.read_wave(out)


def test_a_vcd_cut_short_gives_the_changes_before_the_cut(random_stimulus, tmp_path):
    rec, written = recorded_and_written(random_stimulus(3000, 4), tmp_path, "vcd")
    data = written.read_bytes()
    header = data.index(b"$enddefinitions $end") + len(b"$enddefinitions $end")
    rng = np.random.default_rng(1)
    cut_path = tmp_path / "cut.vcd"
    for cut in sorted(rng.integers(header + 1, len(data) - 1, 40).tolist()) + [len(data) - 2]:
        cut_path.write_bytes(data[:cut])
        back = simhost.read_wave(cut_path)
        whole_words = data[:cut]
        if not whole_words[-1:].isspace():
            # A word cut in two: read as cut short, and left out.
            assert back.truncated, cut
            whole_words = whole_words[:max(whole_words.rfind(b"\n"), whole_words.rfind(b" "))]
        if back.truncated:
            assert back.truncation.startswith(f"{cut_path}:") and "cut short" in back.truncation
        # Up to the last time stamp before the cut, the changes are those of the whole file.
        stamps = re.findall(rb"^#(\d+)\s", whole_words[header:] + b"\n", re.M)
        last = int(stamps[-1]) if stamps else 0
        for name in rec:
            whole, part = rec[name], back[name]
            n = np.searchsorted(whole.times, last, side="left")
            assert part.times[:n].tolist() == whole.times[:n].tolist(), (cut, name)
            assert part.values[:n].tolist() == whole.values[:n].tolist(), (cut, name)
            assert (part.times <= last).all()
    cut_path.write_bytes(data[:header - 30])
    with pytest.raises(simhost.WaveError, match=r"cut\.vcd: cut short in its header"):
        simhost.read_wave(cut_path)


def test_an_fst_cut_short_is_an_error(random_stimulus, tmp_path):
    _, written = recorded_and_written(random_stimulus(3000, 4), tmp_path, "fst")
    data = written.read_bytes()
    cut_path = tmp_path / "cut.fst"
    for cut in (1, 9, 200, 400, len(data) // 2, len(data) - 1):
        cut_path.write_bytes(data[:cut])
        with pytest.raises(simhost.WaveError, match=r"cut\.fst: (FST cut short|not a VCD or FST)"):
            simhost.read_wave(cut_path)


HEADER = "$timescale 1 ns $end\n$scope module top $end\n$var reg 1 ! a $end\n$var real 64 \" r $end\n" \
         "$upscope $end\n$enddefinitions $end\n"

# (file contents, the message after "PATH:")
MALFORMED = [
    ("", " not a VCD or FST file (it is empty)"),
    ("hello world\n", " not a VCD or FST file"),
    ("  hello\n", "1: not a VCD file (expected a $ keyword"),
    ("\x00" * 100, " not a VCD or FST file"),
    ("\x01\x02garbage", " not a VCD or FST file"),
    ("$timescale 1 ns $end\n$var reg 1 ! a $end\n", " cut short in its header"),
    ("$timescale 3 ns $end\n", "1: bad $timescale \"3ns\""),
    ("$timescale 1 as $end\n", "1: bad $timescale \"1as\""),
    ("$var reg x ! a $end\n", "1: bad $var size \"x\""),
    ("$var reg 1 ! $end\n", "1: bad $var"),
    ("$upscope $end\n", "1: $upscope outside any scope"),
    ("$var reg 1 ! a" + " b" * 1100 + " $end\n", "1: a section of more than 1024 words"),
    ("$scope module " + "x" * ((1 << 20) + 10) + " $end\n", "1: a token of more than 1048576 bytes"),
    (HEADER + "#0\n1?\n", "8: unknown identifier code \"?\""),
    (HEADER + "#0\n7!\n", "8: bad value change \"7!\""),
    (HEADER + "#5\n1!\n#3\n", "9: time goes backwards: #3"),
    (HEADER + "#x\n", "7: bad time \"#x\""),
    (HEADER + "#0\nr1.5x \"\n", "8: bad real \"r1.5x\""),
    (HEADER + "#0\nr1.5 !\n", "8: a real value for the std_ulogic a"),
    (HEADER + "#0\n1\"\n", "8: a std_ulogic value for the real r"),
    (HEADER + "#99999999999999999\n", "7: time 99999999999999999 is beyond 64 bits of femtoseconds"),
    (HEADER + "$scope module x $end\n", "7: unexpected $scope among the changes"),
]


@pytest.mark.parametrize("text, message", MALFORMED, ids=range(len(MALFORMED)))
def test_malformed_files_are_errors_with_their_line(tmp_path, text, message):
    path = tmp_path / "bad.vcd"
    path.write_bytes(text.encode("latin-1"))
    with pytest.raises(simhost.WaveError) as err:
        simhost.read_wave(path)
    assert str(err.value).startswith(f"{path}:{message}"), str(err.value)


def test_other_vcd_forms(tmp_path):
    """Scalars in lower case, 1-bit vectors, $dumpvars, comments, vectors left out, scopes
    named once several hold variables, one identifier for two variables."""
    path = tmp_path / "other.vcd"
    path.write_text("$date today $end\n$version some tool 1.0 $end\n$timescale 10ps $end\n"
                    "$scope module top $end\n$var wire 1 ! clk $end\n$var wire 4 # bus [3:0] $end\n"
                    "$scope module sub $end\n$var wire 1 ! clk $end\n$var real 64 % x $end\n$upscope $end\n"
                    "$upscope $end\n$enddefinitions $end\n$comment a b c d e f g h i j $end\n"
                    "#0\n$dumpvars\nx!\nb0000 #\nr0 %\n$end\n#1\nz!\nb1 !\n#1\n0!\n#2\nh!\nR2.5 %\nb1010 #\n#3\n"
                    "u!\nw!\nl!\n-!\n")
    rec = simhost.read_wave(path)
    assert rec.names == ["top.clk", "top.sub.clk", "top.sub.x"]
    for name in ("top.clk", "top.sub.clk"):
        assert rec[name].times.tolist() == [0, 10_000, 20_000, 30_000]
        assert rec[name].values_str.tolist() == ["X", "0", "H", "-"]
    assert rec["top.sub.x"].values.tolist() == [0.0, 2.5]
    with pytest.raises(simhost.WaveError, match="top.bus is a vector of 4 bits"):
        simhost.read_wave(path, "top.bus")


def test_dev_zero_is_refused_at_once():
    with pytest.raises(simhost.WaveError, match="/dev/zero: not a VCD or FST file"):
        simhost.read_wave("/dev/zero")
    with pytest.raises(simhost.WaveError, match="no/such.vcd: cannot open: No such file or directory"):
        simhost.read_wave("no/such.vcd")
