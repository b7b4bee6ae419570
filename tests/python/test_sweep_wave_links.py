"""A sweep's waveforms through links in wave_dir: two jobs whose waveforms would be one file
(a symbolic link, to a file not made yet too, or a hard link) are refused before anything
runs, rather than one waveform written over the other."""
import os

import pytest

import simhost


@pytest.mark.parametrize("link", ["symbolic", "symbolic to nothing yet", "hard"])
def test_two_jobs_whose_waveforms_are_one_file_are_refused(examples, tmp_path, link):
    waves = tmp_path / "waves"
    waves.mkdir()
    if link == "hard":
        (waves / "b.vcd").write_text("old")
        os.link(waves / "b.vcd", waves / "a.vcd")
    else:
        os.symlink("b.vcd", waves / "a.vcd")
        if link == "symbolic":
            (waves / "b.vcd").write_text("old")
    jobs = [simhost.Job(stimulus=examples[0], name="a"), simhost.Job(stimulus=examples[1], name="b")]
    with pytest.raises(simhost.StimulusError, match=r"^sweep: the waveform .*/b\.vcd of job 'b' would overwrite the "
                                                    r"waveform of job 'a' \(the same file\)$"):
        simhost.sweep(jobs, workers=1, progress=False, wave_dir=waves, wave_format="vcd")
    assert sorted(os.listdir(waves)) == (["a.vcd"] if link == "symbolic to nothing yet" else ["a.vcd", "b.vcd"])
    if link != "symbolic to nothing yet":
        assert (waves / "b.vcd").read_text() == "old"
