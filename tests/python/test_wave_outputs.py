"""Waveform files of write_wave as the command's outputs: one writer at a time (a lock), no FIFO
or directory taken for a file, an FST's side file its own, a failed start leaving the file as
it was, and the machine's limits (a file-size limit, a full /tmp, too little address space)
raised as simhost.WaveError, never a signal."""
import fcntl
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import simhost

STIMULUS = "".join(f"{t} ns input_{t % 3} {t // 3 % 2}\n" for t in range(1, 20000))


def one_run(path):
    with simhost.Simulation() as sim:
        sim.write_wave(path)
        sim.run_stimulus(text="10 ns input_0 1\n20 ns input_0 0\n")


@pytest.mark.parametrize("name", ["w.vcd", "w.fst"])
def test_a_second_writer_is_refused_and_the_file_left_to_the_first(tmp_path, name):
    path = tmp_path / name
    path.write_text("the first writer's")
    with open(path) as first:
        fcntl.flock(first, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with simhost.Simulation() as sim:
            with pytest.raises(simhost.WaveError) as err:
                sim.write_wave(path)
            assert str(err.value) == f"{path}: the waveform is being written by another process"
            sim.run_for("1 ns")  # still usable
    assert path.read_text() == "the first writer's"
    one_run(path)  # the lock went with its holder
    assert path.stat().st_size > 0


@pytest.mark.parametrize("name, kind", [("p.vcd", "a FIFO"), ("p.fst", "a FIFO"), ("d.fst", "a directory")])
def test_an_output_that_is_no_regular_file_is_refused_at_once(tmp_path, name, kind):
    path = tmp_path / name
    if kind == "a FIFO":
        os.mkfifo(path)
    else:
        path.mkdir()
    with simhost.Simulation() as sim:
        with pytest.raises(simhost.WaveError) as err:
            sim.write_wave(path)
    assert str(err.value) == (f"{path}: the waveform would go to {kind}: an output is a regular file, a device "
                              "such as /dev/null, or standard output (-)")
    assert os.path.exists(path) and not os.path.isfile(path)
    assert sorted(os.listdir(tmp_path)) == [name]


def test_an_fsts_side_file_never_meets_a_file_of_its_name(tmp_path):
    (tmp_path / "w.fst.hier").write_text("not the library's")
    one_run(tmp_path / "w.fst")
    assert (tmp_path / "w.fst.hier").read_text() == "not the library's"
    assert sorted(os.listdir(tmp_path)) == ["w.fst", "w.fst.hier"]


def test_a_write_wave_that_fails_leaves_the_file_as_it_was(tmp_path):
    """Too few descriptors for the FST library: the old file is kept, nothing is created."""
    (tmp_path / "old.fst").write_text("kept")
    code = textwrap.dedent(f"""
        import resource, simhost
        sim = simhost.Simulation()
        used = len(__import__("os").listdir("/proc/self/fd"))
        resource.setrlimit(resource.RLIMIT_NOFILE, (used + 3, used + 3))
        for name in ("old.fst", "new.fst"):
            try:
                sim.write_wave({str(tmp_path)!r} + "/" + name)
                print("written", name)
            except simhost.WaveError as e:
                print(type(e).__name__, str(e).split(": ", 1)[1])
        """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "WaveError cannot write the FST: Too many open files\n" * 2
    assert (tmp_path / "old.fst").read_text() == "kept"
    assert sorted(os.listdir(tmp_path)) == ["old.fst"]


def run_in_child(tmp_path, name, prelude="", wrapper=()):
    """A run writing tmp_path/name in a child interpreter after `prelude`: its exception's kind
    and message, or "ok"."""
    (tmp_path / "s.stim").write_text(STIMULUS)
    code = prelude + textwrap.dedent(f"""
        import simhost
        try:
            with simhost.Simulation() as sim:
                sim.write_wave({str(tmp_path / name)!r})
                sim.run_stimulus({str(tmp_path / "s.stim")!r})
            print("ok")
        except simhost.Error as e:
            print(type(e).__name__, e)
        """)
    return subprocess.run([*wrapper, sys.executable, "-c", code], capture_output=True, text=True, cwd=tmp_path)


@pytest.mark.parametrize("name, message", [
    ("f.vcd", "cannot write the VCD: File too large"),
    ("f.fst", "cannot write the FST (it does not read back)"),
])
def test_a_file_size_limit_is_a_wave_error(tmp_path, name, message):
    (tmp_path / name).write_text("old waveform")
    r = run_in_child(tmp_path, name, "import resource\nresource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000))\n")
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("WaveError ") and message in r.stdout and r.stdout.count("\n") == 1, r.stdout
    if name.endswith(".fst"):  # the old FST stays whole when the new one cannot be written
        assert (tmp_path / name).read_text() == "old waveform"
        return
    # The VCD is cut back to its last whole time step: what a full run writes up to a time
    # stamp, and the message says which step that is.
    assert run_in_child(tmp_path, "full.vcd").stdout == "ok\n"
    full = (tmp_path / "full.vcd").read_bytes()
    cut = (tmp_path / name).read_bytes()
    assert 10000 < len(cut) <= 50000 and full.startswith(cut) and full[len(cut):len(cut) + 1] == b"#"
    last = int(cut[cut.rindex(b"\n#") + 2:-1].split(b"\n")[0])
    # Said as simhost run says it, whether the writers' thread meets the limit during the run or
    # as it catches up at the end: the file, the time, what the file holds.
    assert r.stdout.startswith(f"WaveError {tmp_path / name}: {message} (at "), r.stdout
    shown = f"; the VCD {tmp_path / name} is complete up to "
    assert shown in r.stdout, r.stdout
    ns = r.stdout.split(shown)[1].strip()
    assert ns.endswith(" ns") and round(float(ns[:-3]) * 1e6) == last, (ns, last)


@pytest.mark.parametrize("ext", [".fst", ".vcd"])
@pytest.mark.parametrize("stopped", [False, True])
def test_write_wave_through_links_keeps_the_links_and_empties_nothing(tmp_path, ext, stopped):
    """Through a symbolic link the file it names is written and the link stays; an FST takes
    the old file's place only when complete, so another hard link to it keeps the old one; a
    run stopped by a fault leaves its waveform as a finished one does."""
    (tmp_path / "res").mkdir()
    (tmp_path / "keep").mkdir()
    real = tmp_path / "res" / f"real{ext}"
    real.write_text("old waveform")
    os.link(real, tmp_path / "keep" / f"other{ext}")
    os.symlink(f"res/real{ext}", tmp_path / f"latest{ext}")
    with simhost.Simulation() as sim:
        sim.write_wave(tmp_path / f"latest{ext}")
        if ext == ".fst":
            assert real.read_text() == "old waveform"  # until the run's file replaces it
        if stopped:
            with pytest.raises(simhost.StimulusError):
                sim.run_stimulus(text="10 ns input_0 1\n20 ns input_0 0\n30 ns input_9 Q\n")
        else:
            sim.run_stimulus(text="10 ns input_0 1\n20 ns input_0 0\n")
    assert os.readlink(tmp_path / f"latest{ext}") == f"res/real{ext}"
    written = real.read_bytes()
    assert written.startswith(b"\0" if ext == ".fst" else b"$version simhost $end\n")
    other = (tmp_path / "keep" / f"other{ext}").read_bytes()
    assert other == (b"old waveform" if ext == ".fst" else written)
    assert sorted(os.listdir(tmp_path / "res")) == [f"real{ext}"]


@pytest.mark.skipif("LD_PRELOAD" in os.environ, reason="the sanitizers' shadow memory needs the address space")
def test_too_little_address_space_for_an_fst_is_a_wave_error(tmp_path):
    prelude = ("import resource, simhost\nsimhost.Simulation().close()\n"
               "resource.setrlimit(resource.RLIMIT_AS, (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024 "
               "+ (64 << 20),) * 2)\n")
    r = run_in_child(tmp_path, "v.fst", prelude)
    assert r.returncode == 0, r.stderr
    assert r.stdout == f"WaveError {tmp_path / 'v.fst'}: cannot write the FST: Cannot allocate memory\n"


def test_an_fst_needs_no_room_in_tmp(tmp_path):
    unshare = shutil.which("unshare")
    if not unshare or subprocess.run([unshare, "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("no private mount namespace (unshare -m needs CAP_SYS_ADMIN or user namespaces)")
    if any(os.path.realpath(p).startswith("/tmp/") for p in (simhost.__file__, tmp_path)):
        pytest.skip("the build tree lies in /tmp, which the full tmpfs would hide")
    (tmp_path / "full").mkdir()
    mounts = ("mount -t tmpfs -o size=16k tmpfs full && dd if=/dev/zero of=full/fill bs=4k count=8 2>/dev/null; "
              "mount --bind full /tmp && exec \"$0\" \"$@\"")
    r = run_in_child(tmp_path, "t.fst", wrapper=(unshare, "-m", "sh", "-c", mounts))
    assert r.returncode == 0, r.stderr
    assert r.stdout == "ok\n"
    assert (tmp_path / "t.fst").stat().st_size > 0
