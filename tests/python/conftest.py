"""Fixtures of the simhost module's tests: the built programs and the model, from CTest."""
import json
import os
import pathlib
import shutil
import subprocess

import pytest

import simhost


def _path(var):
    value = os.environ.get(var)
    if not value:
        pytest.fail(f"{var} is not set (run these tests through ctest)")
    return pathlib.Path(value)


@pytest.fixture(scope="session")
def source_dir():
    return _path("SIMHOST_SOURCE_DIR")


@pytest.fixture(scope="session")
def examples(source_dir):
    return sorted((source_dir / "examples").glob("*.stim"))


@pytest.fixture(scope="session")
def simhost_cli():
    return _path("SIMHOST_CLI")


@pytest.fixture(scope="session")
def stimgen():
    return _path("SIMHOST_STIMGEN")


@pytest.fixture(scope="session")
def random_stimulus(stimgen, tmp_path_factory):
    """random_stimulus(events, seed): a stimgen file, made once per session."""
    made = {}

    def make(events, seed):
        if (events, seed) not in made:
            path = tmp_path_factory.mktemp("stim") / f"random_{events}_{seed}.stim"
            subprocess.run([stimgen, "--events", str(events), "--seed", str(seed), "--out", path], check=True)
            made[(events, seed)] = path
        return made[(events, seed)]
    return make


@pytest.fixture
def faulty(tmp_path):
    """A model library that breaks the host protocol in the way `phase` selects."""
    lib = tmp_path / "libfaulty.so"
    shutil.copy(os.environ["SIMHOST_FAULTY_MODEL"], lib)

    def make(phase):
        (tmp_path / "faulty.json").write_text(json.dumps({
            "format": "simhost-model", "version": 1, "model": "faulty",
            "signals": [{"name": "a", "type": "std_ulogic", "mode": "in"},
                        {"name": "y", "type": "std_ulogic", "mode": "out"},
                        {"name": "r", "type": "real", "mode": "internal"}],
            "processes": [{"name": "p", "phase": phase}]}))
        return str(lib)
    return make
