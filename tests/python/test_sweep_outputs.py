"""simhost.sweep writes nothing over its inputs or over its own outputs: waveforms, tables, names
unique after the defaults, names that are not UTF-8, JUnit XML that XML 1.0 can hold."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import pandas
import pytest

import simhost

HERE = pathlib.Path(__file__).resolve().parent
STIM = "1 ns input_0 1\n2 ns input_0 0\n"


def worker_env():
    path = [str(pathlib.Path(simhost.__file__).parent.parent), str(HERE)]
    return {**os.environ, "PYTHONPATH": os.pathsep.join(path + [os.environ.get("PYTHONPATH", "")])}


def sweep_cli(*args, cwd):
    return subprocess.run([sys.executable, "-m", "simhost.sweep", "--workers", "1", "--no-progress", *map(os.fsdecode, args)],
                          capture_output=True, text=True, cwd=cwd, env=worker_env(), timeout=300)


@pytest.fixture
def folder(tmp_path):
    """A folder of stimuli: x.vcd and y.fst are stimuli (a file's name is no promise of its
    kind), a.stim one more, and in sub/ a link named z.fst to a.stim."""
    for name in ("x.vcd", "y.fst", "a.stim"):
        (tmp_path / name).write_text(STIM)
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub/z.fst").symlink_to(tmp_path / "a.stim")
    return tmp_path


def unchanged(folder):
    return all((folder / n).read_text() == STIM for n in ("x.vcd", "y.fst", "a.stim"))


@pytest.mark.parametrize("stimulus, wave_dir, wave_format, clash", [
    ("x.vcd", ".", "vcd", "x.vcd"),          # the stimulus's own folder
    ("y.fst", ".", "fst", "y.fst"),
    ("a.stim", "sub", "fst", None),          # the waveform sub/a.fst: no clash
    (("x.vcd", "z"), "sub", "fst", "a.stim"),  # a job named z: sub/z.fst is a link to a stimulus
    (("a.stim", "x"), ".", "vcd", "x.vcd"),  # a job's waveform over another job's stimulus
])
def test_a_waveform_never_overwrites_an_input(stimulus, wave_dir, wave_format, clash, folder):
    """Refused before anything runs, by sweep() and (jobs named by their stimuli) the command."""
    stimulus, name = stimulus if isinstance(stimulus, tuple) else (stimulus, None)
    other = "x.vcd" if stimulus == "a.stim" else "a.stim"
    jobs = [simhost.Job(stimulus=folder / stimulus, name=name), simhost.Job(stimulus=folder / other, name="other")]
    if clash is None:
        frame = simhost.sweep(jobs, workers=1, wave_dir=folder / wave_dir, wave_format=wave_format)
        assert list(frame["status"]) == ["passed"] * len(jobs), frame["message"]
    else:
        with pytest.raises(simhost.StimulusError, match=r"sweep: the waveform .+ would overwrite the stimulus "
                                                         rf".+/{clash}$"):
            simhost.sweep(jobs, workers=1, wave_dir=folder / wave_dir, wave_format=wave_format)
        if name is not None:
            return  # the command line names no job
        r = sweep_cli(*[j.stimulus for j in jobs], "--wave-dir", wave_dir, "--wave-format", wave_format, cwd=folder)
        assert r.returncode == 2 and "would overwrite the stimulus" in r.stderr and r.stderr.count("\n") == 1, r.stderr
    assert unchanged(folder)
    assert (folder / "sub/z.fst").is_symlink()


def test_job_names_are_unique_after_the_defaults(folder):
    (folder / "a_4.stim").write_text(STIM)  # a default that stands alone, met by the numbers later
    jobs = [simhost.Job(stimulus=folder / "a.stim", name="a_1"), folder / "a.stim", folder / "a.stim", folder / "a.stim",
            simhost.Job(stimulus=folder / "x.vcd", name="a"), folder / "x.vcd", folder / "a_4.stim"]
    frame = simhost.sweep(jobs, workers=1, wave_dir=folder / "w")
    assert list(frame["name"]) == ["a_1", "a_2", "a_3", "a_5", "a", "x", "a_4"]
    assert sorted(p.name for p in (folder / "w").iterdir()) == sorted(f"{n}.fst" for n in frame["name"])


@pytest.mark.parametrize("table", ["--csv", "--json", "--junit"])
@pytest.mark.parametrize("target", ["stimulus", "stimulus by a link", "stimulus by a hard link", "model", "manifest",
                                    "waveform", "waveform of a repeated stimulus"])
def test_a_table_never_overwrites_an_input_or_a_waveform(table, target, folder):
    model = pathlib.Path(simhost.default_model())
    manifest = model.parent / "pin_delay.json"
    saved = {p: p.read_bytes() for p in (model, manifest)}  # put back should the check fail
    os.link(folder / "a.stim", folder / "hard.stim")
    (folder / "w").mkdir()
    path = {"stimulus": "a.stim", "stimulus by a link": "sub/z.fst", "stimulus by a hard link": "hard.stim",
            "model": str(model), "manifest": str(manifest), "waveform": "w/a_1.fst",
            "waveform of a repeated stimulus": "w/a_2.fst"}[target]
    try:
        r = sweep_cli("a.stim", "a.stim", table, path, "--wave-dir", "w", cwd=folder)
    finally:
        for p, data in saved.items():
            if p.read_bytes() != data:
                p.write_bytes(data)
    assert r.returncode == 2 and r.stdout == "", r
    assert r.stderr.startswith(f"simhost.sweep: error: {simhost._core._excerpt(path)}: {table} would overwrite ") and r.stderr.count("\n") == 1, \
        r.stderr
    assert unchanged(folder) and list((folder / "w").iterdir()) == []


def test_a_wave_dir_that_is_a_file_is_a_usage_error(folder):
    r = sweep_cli("a.stim", "--wave-dir", "y.fst", cwd=folder)
    assert (r.returncode, r.stderr) == (2, "simhost.sweep: error: y.fst: --wave-dir is not a directory\n"), r
    with pytest.raises(simhost.StimulusError, match="sweep: wave_dir .+y.fst is not a directory"):
        simhost.sweep([folder / "a.stim"], wave_dir=folder / "y.fst")
    assert unchanged(folder)


def test_the_command_line_keeps_repeated_stimuli_as_jobs(folder):
    (folder / "r00.stim").write_text(STIM)
    r = sweep_cli("r00.stim", "./r00.stim", "r0*.stim", "--csv", "t.csv", cwd=folder)
    assert r.returncode == 0, r.stderr
    assert list(pandas.read_csv(folder / "t.csv")["name"]) == ["r00_1", "r00_2", "r00_3"]


def test_a_stimulus_name_that_is_not_utf8_gets_its_row_and_every_table(folder):
    name = os.fsdecode(b"r\xff\x1b.stim")
    shutil.copy(folder / "a.stim", folder / name)
    r = sweep_cli(name, "a.stim", "--csv", "t.csv", "--json", "t.json", "--junit", "t.xml", "--wave-dir", "w",
                  cwd=folder)
    assert r.returncode == 0, r.stderr
    escaped = "r\\xff\x1b"
    assert list(pandas.read_csv(folder / "t.csv")["name"]) == [escaped, "a"]
    assert [row["name"] for row in json.loads((folder / "t.json").read_text())] == [escaped, "a"]
    cases = ET.parse(folder / "t.xml").getroot().find("testsuite").findall("testcase")
    assert [c.get("name") for c in cases] == ["r\\xff\\x1b", "a"]
    assert (folder / "w" / f"{escaped}.fst").exists()


def test_junit_xml_holds_any_message(tmp_path):
    bad = "\x1b[31mred\x1b[0m \x00\x07 \ud800 \ufffe " + os.fsdecode(b"\xfe")
    frame = pandas.DataFrame([{"name": f"n{bad}", "status": s, "message": f"m{bad}", "wall_s": 0.5,
                               "wave": f"w{bad}"} for s in ("failed", "error", "passed")])
    simhost.write_junit(frame, tmp_path / "t.xml", suite=f"s{bad}")
    suite = ET.parse(tmp_path / "t.xml").getroot().find("testsuite")
    shown = "\\x1b[31mred\\x1b[0m \\x00\\x07 \\ud800 \\ufffe \\xfe"
    assert suite.get("name") == f"s{shown}"
    failed, error, passed = suite.findall("testcase")
    assert failed.get("name") == f"n{shown}"
    assert failed.find("failure").get("message") == failed.find("failure").text == f"m{shown}"
    assert error.find("error").text == f"m{shown}"
    assert passed.find("system-out").text == f"waveform: w{shown}"
