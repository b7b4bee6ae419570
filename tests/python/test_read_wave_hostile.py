"""read_wave against damaged and crafted files: an FST with a bit flipped, a length changed, a
neighbouring side file or a gzip wrapper never ends or crashes the interpreter and never writes
beside the input; VCD names that clash or are not UTF-8."""
import gzip
import os
import re
import struct

import pytest

import simhost

from test_read_wave import assert_same, recorded_and_written


@pytest.fixture
def private_tmp(tmp_path, monkeypatch):
    """$TMPDIR, where read_wave makes its private directory: empty after every read."""
    tmp = tmp_path / "tmpdir"
    tmp.mkdir()
    monkeypatch.setenv("TMPDIR", str(tmp))
    yield tmp
    assert list(tmp.iterdir()) == []


@pytest.fixture
def small_fst(random_stimulus, tmp_path):
    """(recording, path) of a short run's FST, in a folder of its own."""
    folder = tmp_path / "waves"
    folder.mkdir()
    return recorded_and_written(random_stimulus(300, 3), folder, "fst")


def blocks(data):
    """[(type, offset, length)] of an FST's blocks (a type byte, a big-endian length counting itself)."""
    out, at = [], 0
    while at < len(data):
        length = struct.unpack(">Q", data[at + 1:at + 9])[0]
        out.append((data[at], at, length))
        at += 1 + length
    return out


HIERARCHY = (4, 6, 7)


def wrapped(data):
    """An FST as a gzip-wrapped one: the block head (254, its length, the unpacked length) and one gzip stream."""
    stream = gzip.compress(data)
    return bytes([254]) + struct.pack(">QQ", 16 + len(stream), len(data)) + stream


def read_or_wave_error(path):
    """read_wave's result, or its WaveError's message (which names the file); anything else escapes."""
    try:
        return simhost.read_wave(path)
    except simhost.WaveError as e:
        assert str(e).startswith(f"{path}:"), str(e)
        assert "\n" not in str(e)
        return str(e)


@pytest.mark.parametrize("wrap", [False, True], ids=["plain", "gzip-wrapped"])
def test_flipped_bits_give_a_wave_error_never_an_exit_or_crash(small_fst, private_tmp, wrap):
    """One bit flipped, byte after byte: the FST library ends the process with exit() on some
    blocks and crashes on others. Each read ends in a result or a WaveError, in this process,
    and leaves nothing beside the file."""
    _, written = small_fst
    data = written.read_bytes()
    path = written.parent / "flipped.fst"
    messages = []
    for at in range(0, len(data), 11):
        for bit in (0, 6):
            damaged = bytearray(data)
            damaged[at] ^= 1 << bit
            path.write_bytes(wrapped(bytes(damaged)) if wrap else damaged)
            got = read_or_wave_error(path)
            if isinstance(got, str):
                messages.append(got)
    assert messages
    # Where the library stopped (the checks before it catch most flips; what it does on the
    # rest may depend on its heap), the message says where and what it was doing.
    for m in (m for m in messages if "the FST library" in m):
        assert re.search(r": FST damaged( in the [a-z-]+ block at byte \d+( of the unpacked FST)?)? \(the FST library (gave up|crashed) while "
                         r"(opening it|reading its hierarchy|reading its changes|closing it)", m), m
    assert sorted(os.listdir(written.parent)) == ["flipped.fst", "py.fst"]


def test_the_fst_librarys_exit_and_crash_are_contained(source_dir, private_tmp):
    """Inputs once found to end the process, kept as fuzz regressions and read here through
    the module: the library's exit(255) on a corrupted chain of changes (a WaveError that says
    so, every time), and its overflow of a time table read out of a chain (its abort in free()
    then, or a crash, or nothing, as the heap lies: a WaveError or a result, never the end of
    this process)."""
    saved = source_dir / "fuzz" / "regressions" / "fst"
    path = saved / "flipped_bit_library_exit_in_a_chain.fst"
    with pytest.raises(simhost.WaveError) as err:
        simhost.read_wave(path)
    assert str(err.value).startswith(f"{path}: FST damaged in the value-change block at byte 330 (the FST library "
                                     "gave up while reading its changes: fstReaderIterBlocks2()"), str(err.value)
    for _ in range(5):
        read_or_wave_error(saved / "flipped_bit_library_abort_in_a_chain.fst")


def test_a_killed_readers_directory_goes_at_the_next_read(small_fst, private_tmp):
    """A reader killed mid-read leaves its private directory; the next read removes it once a
    minute old and its lock free, never one whose lock a reader holds."""
    import fcntl
    import time
    rec, written = small_fst
    left, held = private_tmp / "simhost-read-AbC123", private_tmp / "simhost-read-XyZ789"
    for d in (left, held):
        d.mkdir()
        (d / "lock").touch()
        (d / "wave.fst.hier_1_0x1").write_bytes(b"x" * 100)
        old = time.time() - 120
        os.utime(d, (old, old))
    with open(held / "lock", "rb") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        assert_same(simhost.read_wave(written), rec)
        assert not left.exists() and held.exists()
    assert_same(simhost.read_wave(written), rec)
    assert not held.exists()


def test_a_neighbouring_hier_file_is_not_read(small_fst, private_tmp):
    """NAME.fst.hier beside the file is not its hierarchy."""
    rec, written = small_fst
    side = written.parent / (written.name + ".hier")
    for text in (b"", b"\xfe\x00top\x00\x00\x00\x00garbage" * 50):
        side.write_bytes(text)
        assert_same(simhost.read_wave(written), rec)
    assert side.read_bytes() == text


def test_crafted_lengths_are_refused_before_anything_is_unpacked(small_fst, private_tmp):
    """A hierarchy's uncompressed length beyond its codec's ratio, a block's length beyond the
    file, the geometry's: each a WaveError naming the block, nothing written anywhere."""
    _, written = small_fst
    data = written.read_bytes()
    path = written.parent / "crafted.fst"
    table = blocks(data)
    hier = next(b for b in table if b[0] in HIERARCHY)
    geom = next(b for b in table if b[0] == 3)
    cases = [
        (hier[1] + 9, struct.pack(">Q", 1 << 32), f"uncompressed length beyond what its bytes can hold in the hierarchy block at byte {hier[1]}"),
        (hier[1] + 9, struct.pack(">Q", 64 << 20), f"in the hierarchy block at byte {hier[1]}"),
        (geom[1] + 9, struct.pack(">Q", 1 << 40), f"in the geometry block at byte {geom[1]}"),
        (table[1][1] + 1, struct.pack(">Q", len(data)), f"FST cut short in the block at byte {table[1][1]}"),
        (table[1][1] + 1, struct.pack(">Q", 1 << 63), f"FST cut short in the block at byte {table[1][1]}"),
    ]
    for at, field, message in cases:
        path.write_bytes(data[:at] + field + data[at + len(field):])
        with pytest.raises(simhost.WaveError) as err:
            simhost.read_wave(path)
        assert str(err.value).startswith(f"{path}: ") and message in str(err.value), str(err.value)
    assert sorted(os.listdir(written.parent)) == ["crafted.fst", "py.fst"]


def test_a_gzip_wrapped_fst_reads_as_the_plain_one_and_is_checked_as_strictly(small_fst, private_tmp):
    rec, written = small_fst
    data = written.read_bytes()
    path = written.parent / "wrapped.fst"
    path.write_bytes(wrapped(data))
    assert_same(simhost.read_wave(path), rec)
    assert_same(simhost.read_wave(path, "output"), rec, ["output"])

    good = wrapped(data)
    hier = next(b for b in blocks(data) if b[0] in HIERARCHY)
    crafted_hier = data[:hier[1] + 9] + struct.pack(">Q", 1 << 32) + data[hier[1] + 17:]
    cases = [
        (good[:len(good) // 2], "gzip-wrapped FST cut short or damaged"),
        (good[:10], "gzip-wrapped FST cut short in its first 17 bytes"),
        (good[:1] + struct.pack(">Q", 0) + good[9:], "gzip-wrapped FST not finished"),
        (good[:9] + struct.pack(">Q", 1 << 40) + good[17:], "an unpacked length beyond what its bytes can hold"),
        (good[:9] + struct.pack(">Q", len(data) - 1) + good[17:], "it unpacks beyond its stated"),
        (good[:9] + struct.pack(">Q", len(data) + 1) + good[17:], "gzip-wrapped FST damaged"),
        (good + b"x", "gzip-wrapped FST cut short or damaged"),
        (good[:-5] + bytes([good[-5] ^ 1]) + good[-4:], "gzip-wrapped FST damaged"),  # its CRC
        (wrapped(data[:len(data) - 40]), "FST cut short in the block at byte"),
        (wrapped(crafted_hier), f"in the hierarchy block at byte {hier[1]} of the unpacked FST"),
    ]
    for content, message in cases:
        path.write_bytes(content)
        with pytest.raises(simhost.WaveError) as err:
            simhost.read_wave(path)
        assert str(err.value).startswith(f"{path}: ") and message in str(err.value), str(err.value)


HEADER = "$timescale 1 ns $end\n$scope module top $end\n"


@pytest.mark.parametrize("variables, message", [
    ("$var wire 1 ! a $end\n$var wire 1 # a $end\n", ':4: two variables named "top.a" (lines 3 and 4)'),
    ("$var wire 1 ! clk $end\n$var wire 1 # CLK $end\n", ':4: two variables named "top.clk" and "top.CLK" (lines 3 and 4)'),
    ("$var wire 1 ! x $end\n$var real 64 ! X $end\n", ':4: two variables named "top.x" and "top.X"'),
])
def test_two_variables_of_one_name_are_an_error_naming_both(tmp_path, variables, message):
    """A Recording finds signals by name regardless of case: two such variables would be one
    signal, and one's changes lost."""
    path = tmp_path / "clash.vcd"
    path.write_text(HEADER + variables + "$upscope $end\n$scope module u $end\n$var wire 1 % b $end\n$upscope $end\n$enddefinitions $end\n"
                    "#0\n1%\n")
    with pytest.raises(simhost.WaveError) as err:
        simhost.read_wave(path)
    assert str(err.value).startswith(f"{path}{message}"), str(err.value)
    # The other signals stay readable.
    assert simhost.read_wave(path, "u.b").names == ["u.b"]


def test_names_that_differ_only_in_a_non_ascii_case_are_an_error(tmp_path):
    path = tmp_path / "accents.vcd"
    path.write_bytes("$var wire 1 ! \u00c9t\u00e9 $end\n$var wire 1 # \u00e9t\u00e9 $end\n$enddefinitions $end\n"
                     "#0\n1!\n0#\n".encode())
    with pytest.raises(simhost.WaveError, match='two variables named "\u00c9t\u00e9" and "\u00e9t\u00e9"'):
        simhost.read_wave(path)


def test_one_variable_declared_twice_is_one_signal(tmp_path):
    path = tmp_path / "twice.vcd"
    path.write_text(HEADER + "$var wire 1 ! a $end\n$var wire 1 ! A $end\n$upscope $end\n$enddefinitions $end\n"
                    "#0\n1!\n#5\n0!\n")
    rec = simhost.read_wave(path)
    assert rec.names == ["a"]
    assert rec["a"].times.tolist() == [0, 5_000_000] and rec["a"].values_str.tolist() == ["1", "0"]


def test_names_that_are_not_utf8_read_with_escapes(tmp_path):
    """Each byte outside UTF-8 as \\xNN (as Python's backslashreplace), selectable so; a
    file name that is not UTF-8 in a message the same way."""
    path = tmp_path / "latin1.vcd"
    path.write_bytes(b"$timescale 1 ns $end\n$scope module top $end\n$var wire 1 ! caf\xe9 $end\n"
                     b"$var wire 1 # ok\xc3\xa9 $end\n$var wire 1 $ \xed\xa0\x80x $end\n$upscope $end\n"
                     b"$enddefinitions $end\n#0\n1!\n0#\n1$\n")
    rec = simhost.read_wave(path)
    assert rec.names == ["caf\\xe9", "ok\u00e9", "\\xed\\xa0\\x80x"]
    assert simhost.read_wave(path, "caf\\xe9").names == ["caf\\xe9"]
    cut = tmp_path / "cut.vcd"
    cut.write_bytes(b"$var wire 1 ! a $end\n$enddefinitions $end\n#0\n1!\n#5\n\xff\xfe")
    back = simhost.read_wave(cut)
    assert back.truncated and back.truncation.endswith('cut short in its last word "\\xff\\xfe"'), back.truncation
    odd = os.fsencode(tmp_path) + b"/\xff.vcd"
    with open(odd, "wb") as f:
        f.write(b"garbage")
    with pytest.raises(simhost.WaveError, match=r"\\xff\.vcd: not a VCD or FST file"):
        simhost.read_wave(os.fsdecode(odd))
