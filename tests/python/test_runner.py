"""The test runner (python3 -m simhost.test) and the pytest plugin: discovery, one process per
test, the summary table, exit statuses, JUnit, and isolation from a test that fails with its
Simulation open."""
import os
import subprocess
import sys
import textwrap
import xml.etree.ElementTree as ET

import pytest

TESTS = '''
import os
import simhost
from simhost import RisingEdge, Timer


@simhost.test()
async def test_passes(sim):
    sim.set("input_0", 1)
    await Timer(10, "ns")
    assert sim["input_0"] == 1


@simhost.test
async def test_fails_with_its_simulation_open(sim):
    await Timer(5, "ns")
    other = sim  # kept: the process ends with it open
    assert sim["output"] == 1, "output is \\x1b[31mnot\\x1b[0m 1"


@simhost.test()
def test_plain(sim):
    sim.run_for("3 ns")


@simhost.test(expect_fail=True)
async def test_expected_to_fail(sim):
    assert False


@simhost.test(expect_error=ZeroDivisionError)
async def test_expected_error(sim):
    1 / 0


@simhost.test(skip=True)
async def test_skipped(sim):
    raise RuntimeError("never run")


@simhost.test(timeout_time=20, timeout_unit="ns")
async def test_times_out(sim):
    await RisingEdge("output")


@simhost.test()
async def test_crashes(sim):
    await Timer(1, "ns")
    os._exit(3)


@simhost.test(stop_time="2 ns")
def test_options(sim):
    sim.run()
    assert sim.now[0] == 2_000_000
'''


def _run(args, cwd, **kw):
    return subprocess.run([sys.executable, "-m", "simhost.test", *args], cwd=cwd, capture_output=True, text=True,
                          timeout=300, **kw)


@pytest.fixture
def module(tmp_path):
    path = tmp_path / "bench_mod.py"
    path.write_text(TESTS)
    return path


@pytest.mark.parametrize("workers", [[], ["--workers", "3"]], ids=["serial", "workers"])
def test_the_runner_isolates_each_test_and_reports_as_cocotb(module, tmp_path, workers):
    junit = tmp_path / "out.xml"
    proc = _run([str(module), "--junit", str(junit), *workers], tmp_path)
    assert proc.returncode == 1, proc.stderr
    rows = {line.split()[1]: line.split()[2:] for line in proc.stdout.splitlines()
            if line.startswith("** bench_mod.")}
    assert {name: cells[0] for name, cells in rows.items()} == {
        "bench_mod.test_passes": "PASS", "bench_mod.test_fails_with_its_simulation_open": "FAIL",
        "bench_mod.test_plain": "PASS", "bench_mod.test_expected_to_fail": "PASS",
        "bench_mod.test_expected_error": "PASS", "bench_mod.test_skipped": "SKIP",
        "bench_mod.test_times_out": "FAIL", "bench_mod.test_crashes": "FAIL", "bench_mod.test_options": "PASS"}
    assert rows["bench_mod.test_passes"][1] == "10.00" and rows["bench_mod.test_times_out"][1] == "20.00"
    assert "TESTS=9 PASS=5 FAIL=3 SKIP=1" in proc.stdout
    assert "SIM TIME (ns)  REAL TIME (s)  RATIO (ns/s)" in proc.stdout
    assert "test_crashes failed: the test's process ended with exit status 3 before it reported" in proc.stderr

    cases = {c.get("name"): c for c in ET.parse(junit).getroot().iter("testcase")}
    assert len(cases) == 9 and cases["test_passes"].get("classname") == "bench_mod"
    failure = cases["test_fails_with_its_simulation_open"].find("failure")
    assert failure.get("message") == r"AssertionError: output is \x1b[31mnot\x1b[0m 1"
    assert "Traceback (most recent call last)" in failure.text and "bench_mod.py" in failure.text
    props = {p.get("name"): p.get("value") for p in cases["test_passes"].iter("property")}
    assert props["sim_time_fs"] == "10000000"
    assert cases["test_times_out"].find("failure").get("message").startswith("SimTimeoutError: with_timeout:")
    assert cases["test_skipped"].find("skipped") is not None


def test_k_selects_and_all_passing_exits_0(module, tmp_path):
    proc = _run([str(module), "-k", r"test_(passes|plain)$", str(module)], tmp_path)  # a file named twice runs once
    assert proc.returncode == 0, proc.stderr
    assert "TESTS=2 PASS=2 FAIL=0 SKIP=0" in proc.stdout


@pytest.mark.parametrize("name", ["simhost.py", "os.py"])
def test_a_test_file_named_as_a_module_in_use_does_not_replace_it(tmp_path, name):
    (tmp_path / "sub").mkdir()
    path = tmp_path / "sub" / name
    path.write_text(TESTS)
    proc = _run([str(path), "-k", "test_passes"], tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert f"** {name[:-3]}.test_passes " in proc.stdout


@pytest.mark.parametrize("args, message", [
    (["nosuch.py"], "nosuch.py: no such file"),
    (["{module}", "-k", "("], "-k: bad regular expression"),
    (["{module}", "-k", "nothing_matches"], "no test found matching -k nothing_matches"),
    (["{module}", "--workers", "0"], "--workers: expected a whole number from 1"),
    (["{module}", "--junit", "{module}"], "is the test file"),
    (["{module}", "--workers", "2", "--scheduler", "tcp://x:1"], "not allowed with argument"),
    (["{broken}"], "broken.py: cannot import it: ZeroDivisionError"),
    (["{module}", "--worker", "2"], "unrecognized arguments: --worker"),
    (["{module}", "--junit", "nodir/out.xml"], "--junit nodir/out.xml: no such directory"),
    (["{module}", "--junit", "."], "--junit . is a directory"),
    (["."], ".: not a file"),
    (["{module}", "{other}"], "its module name bench_mod is that of"),
])
def test_bad_usage_exits_2(module, tmp_path, args, message):
    broken = tmp_path / "broken.py"
    broken.write_text("1 / 0\n")
    (tmp_path / "other").mkdir()
    other = tmp_path / "other" / "bench_mod.py"
    other.write_text(TESTS)
    proc = _run([a.format(module=module, broken=broken, other=other) for a in args], tmp_path)
    assert proc.returncode == 2 and message in proc.stderr, proc.stderr


PLUGIN_TESTS = '''
import pytest
import simhost
from simhost import Timer


def test_fails_leaving_a_simulation_open():
    s = simhost.Simulation()
    pytest.held = s
    assert s["output"] == 1


def test_then_opens_its_own():
    with simhost.Simulation() as s:
        assert s["output"] == "U"


def test_fixture(sim):
    sim.run_for("1 ns")
    assert sim.now == (1_000_000, -1)


async def test_async_with_sim(sim):
    await Timer(4, "ns")
    assert sim.now[0] == 4_000_000


async def test_async_fails(sim):
    await Timer(1, "ns")
    assert sim["input_0"] == 1


def test_after_the_async_failure(sim):
    assert sim.now == (0, -1)


@pytest.mark.simhost(stop_time="3 ns")
def test_marker(sim):
    sim.run()
    assert sim.now[0] == 3_000_000


@simhost.test(stop_time="4 ns", timeout_time=2, timeout_unit="ns")
async def test_decorated_times_out(sim):
    assert sim.stats() is not None
    await Timer(10, "ns")


@simhost.test(expect_fail=True)
async def test_decorated_expected_to_fail(sim):
    assert False


@simhost.test(skip=True)
def test_decorated_skipped(sim):
    raise RuntimeError("never run")
'''


def test_the_pytest_plugin_closes_what_a_test_left_open_and_runs_async_tests(tmp_path):
    path = tmp_path / "test_bench.py"
    path.write_text(PLUGIN_TESTS)
    junit = tmp_path / "pytest.xml"
    proc = subprocess.run([sys.executable, "-m", "pytest", "-p", "simhost.pytest_plugin", "-p", "no:cacheprovider",
                           "-q", f"--junitxml={junit}", str(path)], cwd=tmp_path, capture_output=True, text=True,
                          timeout=300)
    def outcome(case):
        for tag in ("failure", "error", "skipped"):
            if case.find(tag) is not None:
                return tag
        return "passed"
    outcomes = {c.get("name"): outcome(c) for c in ET.parse(junit).getroot().iter("testcase")}
    assert outcomes == {"test_fails_leaving_a_simulation_open": "failure", "test_then_opens_its_own": "passed",
                        "test_fixture": "passed", "test_async_with_sim": "passed", "test_async_fails": "failure",
                        "test_after_the_async_failure": "passed", "test_marker": "passed",
                        "test_decorated_times_out": "failure", "test_decorated_expected_to_fail": "skipped",
                        "test_decorated_skipped": "skipped"}, proc.stdout
    assert "SimTimeoutError: with_timeout:" in proc.stdout and "1 xfailed" in proc.stdout
    assert proc.returncode == 1


def test_the_sweep_and_the_test_runner_are_functions_and_commands():
    code = textwrap.dedent('''
        import inspect, simhost
        decorator, sweep = simhost.test, simhost.sweep
        import simhost.test, simhost.sweep
        assert callable(simhost.test) and callable(simhost.sweep)
        assert inspect.signature(simhost.test) == inspect.signature(decorator)
        assert inspect.signature(simhost.sweep) == inspect.signature(sweep)
        @simhost.test(skip=True)
        def t(sim):
            pass
        assert t._simhost_test.skip
        from simhost.test import main, write_junit
        print("ok")
    ''')
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert proc.stdout.strip() == "ok", proc.stderr
    for command in ("simhost.test", "simhost.sweep"):
        proc = subprocess.run([sys.executable, "-W", "error", "-m", command, "--help"], capture_output=True, text=True,
                              timeout=60, env=dict(os.environ))
        assert proc.returncode == 0 and "usage:" in proc.stdout, proc.stderr


def test_the_runner_on_a_dask_scheduler_runs_each_test_in_a_process_of_its_own(module, tmp_path):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  host="127.0.0.1") as cluster:
        proc = _run([str(module), "-k", "passes|crashes|options", "--scheduler", cluster.scheduler_address], tmp_path)
    assert proc.returncode == 1, proc.stderr
    assert "TESTS=3 PASS=2 FAIL=1 SKIP=0" in proc.stdout
    assert "test_crashes failed: the test's process ended with exit status 3" in proc.stderr


MODEL_TESTS = '''
import simhost


@simhost.test()
def test_runs_the_model_given(sim):
    sim.run_until("12 ns")
    assert sim.get("clk") in ("0", "1")  # a signal of the oscillator alone
'''


def test_model_and_manifest_options_choose_the_model_of_tests_that_name_none(tmp_path):
    models = os.environ["SIMHOST_ABI_MODELS"]
    lib = tmp_path / "libclock.so"  # no clock.json beside it: only --manifest names one
    lib.write_bytes(open(os.path.join(models, "libosc.so"), "rb").read())
    manifest = tmp_path / "elsewhere.json"
    manifest.write_text(open(os.path.join(os.environ["SIMHOST_SOURCE_DIR"], "tests", "host", "osc.json")).read())
    (tmp_path / "osc_tests.py").write_text(MODEL_TESTS)
    ok = _run(["osc_tests.py", "--model", str(lib), "--manifest", str(manifest)], tmp_path)
    assert ok.returncode == 0, ok.stdout + ok.stderr
    without = _run(["osc_tests.py", "--model", str(lib)], tmp_path)  # its default manifest is missing
    assert without.returncode == 1 and "clock.json" in without.stderr, without.stderr
    bad = _run(["osc_tests.py", "--model", str(tmp_path / "libnone.so")], tmp_path)
    assert bad.returncode == 2 and "libnone.so: no such file" in bad.stderr, bad.stderr
