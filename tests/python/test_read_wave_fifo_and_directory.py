"""read_wave on what is no file: a FIFO (which a first open would wait on for a writer, and whose
bytes the format check would take from the read) or a directory is a WaveError at once."""
import os
import subprocess
import sys

import pytest

import simhost


@pytest.mark.parametrize("make, kind", [(os.mkfifo, "a FIFO"), (os.mkdir, "a directory")])
def test_a_fifo_or_a_directory_is_refused_without_being_opened(tmp_path, make, kind):
    path = tmp_path / "w.vcd"
    make(path)
    # In a child: a read that waits for a FIFO's writer fails here after a minute, not hangs.
    code = ("import simhost, sys\n"
            "try:\n    simhost.read_wave(sys.argv[1])\n"
            "except simhost.WaveError as e:\n    print(e)\n")
    r = subprocess.run([sys.executable, "-c", code, str(path)], capture_output=True, text=True, timeout=60,
                       env={**os.environ, "PYTHONPATH": os.pathsep.join(
                           [os.path.dirname(os.path.dirname(simhost.__file__)), os.environ.get("PYTHONPATH", "")])})
    assert (r.returncode, r.stdout) == (0, f"{path}: not a VCD or FST file ({kind}: a waveform is read from a file)\n"), \
        r.stderr
