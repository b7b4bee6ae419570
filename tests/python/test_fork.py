"""A forked child owns none of its parent's files or threads: whatever it does with the
parent's Simulation (close it, delete it, use it, exit) leaves the parent's waveforms as a run
without the fork writes them, and it may open a Simulation of its own."""
import os
import subprocess
import sys
import textwrap

import pytest

# GCC 12's AddressSanitizer allocator is not fork-safe: a child can wait forever on an
# allocator lock that another of the parent's threads held at the fork.
pytestmark = pytest.mark.skipif("ASAN_OPTIONS" in os.environ,
                                reason="the sanitizer's allocator locks are not released in a forked child")

# The parent runs to 100 ns (its waveforms then hold buffered, unwritten text), forks, waits
# for the child, runs on and closes. CHILD is what the child does; it ends with sys.exit (the
# interpreter's exit flushes every stream) unless it ends itself.
SCRIPT = """
import gc, multiprocessing, os, sys
import simhost

def events(sim, times):
    for i, t in enumerate(times):
        sim.set("input_0", "1" if i % 2 == 0 else "0", at=t)

def run(name, fork):
    sim = simhost.Simulation()
    sim.write_wave(name + ".vcd")
    sim.write_wave(name + ".fst")
    sim.set("input_2", "1")
    events(sim, ["10 ns", "40 ns", "70 ns"])
    sim.run_until("100 ns")
    # Enough steps that the waveforms' thread, behind the cycles, still has work at the fork.
    for t in range(101, {before}):
        sim.set("input_%d" % (t % 3), "1" if t % 2 else "0", at=f"{{t}} ns")
    sim.run_until("{before} ns")
    if fork:
        pid = os.fork()
        if pid == 0:
{child}
            sys.exit(0)
        _, status = os.waitpid(pid, 0)
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
    events(sim, ["{before} ns", "{after} ns"])
    sim.run_until("{end} ns")
    sim.close()

def own_simulation():
    with simhost.Simulation() as own:
        own.write_wave("child.vcd")
        own.set("input_1", "1", at="5 ns")
        own.run_until("10 ns")
        assert own["input_1"] == "1"

run("reference", False)
run("forked", True)
for ext in ("vcd", "fst"):
    a, b = (open(n + "." + ext, "rb").read() for n in ("reference", "forked"))
    assert a == b, ext
print("same")
"""

CHILDREN = {
    "closes_it": "sim.close()",
    "deletes_it": "del sim; gc.collect()",
    "merely_exits": "pass",
    "uses_it": textwrap.dedent("""\
        try:
            sim.run_for("1 ns")
            sys.exit(3)
        except simhost.Error as e:
            assert "this Simulation is its parent process's" in str(e), e"""),
    "opens_its_own": "own_simulation(); assert open('child.vcd').read().endswith('\\n')",
    "multiprocessing_opens_its_own": textwrap.dedent("""\
        p = multiprocessing.get_context("fork").Process(target=own_simulation)
        p.start(); p.join()
        assert p.exitcode == 0, p.exitcode"""),
    "ends_at_once": "os._exit(0)",
}


def forked(tmp_path, child, before):
    body = textwrap.indent(CHILDREN[child], " " * 12)
    script = SCRIPT.format(child=body, before=before, after=before + 40, end=before + 190)
    return subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("child", list(CHILDREN), ids=list(CHILDREN))
def test_a_forked_child_leaves_the_parents_waveforms_as_they_would_be(tmp_path, child):
    r = forked(tmp_path, child, 110)
    assert r.returncode == 0 and r.stdout == "same\n", r.stderr


@pytest.mark.parametrize("child", ["closes_it", "merely_exits"])
def test_a_fork_after_a_long_run_leaves_the_parents_waveforms_as_they_would_be(tmp_path, child):
    """200,000 time steps before the fork: the waveforms' thread has work left when it comes."""
    r = forked(tmp_path, child, 200_000)
    assert r.returncode == 0 and r.stdout == "same\n", r.stderr
