"""Tavrix2Recording on a synthetic two-head series: the header, the files in
recording order, markers and defects as the C interface gives them, and the
repair and colour conversion of a frame byte for byte."""

import pickle
import struct

import numpy as np
import pytest

import kiv

WIDTH, HEIGHT = 64, 32  # two heads of 32 x 32
BITMAP_AT = 4096
HEAD1_DEFECTS = [(3, 4), (10, 10), (11, 10), (20, 7)]
HEAD2_DEFECTS = [(5, 5), (30, 2)]


def bitmap(pixels):
    """A head's 512 x 512 defect map as stored: bit k is bit 7 - k % 8 of
    map byte k / 8, and each group of four map bytes is stored reversed."""
    data = bytearray(32768)
    for x, y in pixels:
        k = y * 512 + x
        i = k // 8
        data[4 * (i // 4) + 3 - i % 4] |= 0x80 >> (k % 8)
    return bytes(data)


def data_file(number):
    f = bytearray(BITMAP_AT + 2 * 32768)

    def u32(offset, value):
        struct.pack_into("<I", f, offset, value & 0xFFFFFFFF)

    def u16(offset, value):
        struct.pack_into("<H", f, offset, value)

    u32(1536, 0x4C4C4554)
    u32(1540, number)
    u32(1544, 1)
    u32(1548, 1)
    u16(1564, HEIGHT)
    u16(1566, WIDTH)
    u16(1588, 1), u16(1590, 1)  # head 1: 8 bits, colour
    u16(1776, 1), u16(1778, 0)  # head 2: 8 bits, grey
    u32(1688, 300), u32(1692, 256), u32(1696, 220)  # head 1 gains
    u32(1740, 1)  # file 1 was written last: the recording starts at file 2
    u32(1744, BITMAP_AT)
    u32(1792, 3)  # two heads
    for i in range(100):
        u32(2048 + 4 * i, 0xFFFFFFFF)
    u32(2048, 0x10000000 | 1000)  # the reference marker
    u32(2052, 1100)
    u32(2056, 1250)
    f[BITMAP_AT:BITMAP_AT + 32768] = bitmap(HEAD1_DEFECTS)
    f[BITMAP_AT + 32768:] = bitmap(HEAD2_DEFECTS)
    return bytes(f)


@pytest.fixture
def recording(tmp_path):
    for n in range(4):
        (tmp_path / ("fil%04d.dat" % n)).write_bytes(data_file(n))
    return tmp_path / "fil0003.dat"


def c_header(text):
    lines = dict(line.split(" ", 1) if " " in line else (line, "") for line in text.splitlines())
    return lines


def test_header_files_markers_defects(recording, tmp_path, c_reference):
    rec = kiv.Tavrix2Recording(recording)
    assert (rec.width, rec.height, rec.bits, rec.two_heads) == (WIDTH, HEIGHT, 8, True)
    assert rec.file_numbers == (2, 3, 0, 1)
    assert rec.files == [str(tmp_path / ("fil%04d.dat" % n)) for n in (2, 3, 0, 1)]
    assert rec.header.word1540 == 2  # the header of the oldest file
    again = pickle.loads(pickle.dumps(rec))  # read afresh from the path
    assert again.file_numbers == rec.file_numbers and bytes(again.header) == bytes(rec.header)
    assert (rec.header.gainR1, rec.header.gainG1, rec.header.gainB1) == (300, 256, 220)
    frame = np.zeros((HEIGHT, WIDTH), np.uint8)
    (tmp_path / "frame.bin").write_bytes(frame.tobytes())
    c = c_header(c_reference("tavrix2", recording, tmp_path / "frame.bin", 0, 2, tmp_path / "r.bin", tmp_path / "c.bin"))
    assert rec.markers.tolist() == [int(v) for v in c["markers"].split()] == [100, 250]
    expected = sorted([(x, y) for x, y in HEAD1_DEFECTS] + [(x + WIDTH // 2, y) for x, y in HEAD2_DEFECTS])
    assert sorted(map(tuple, rec.defects.tolist())) == expected
    assert [tuple(map(int, d.split(","))) for d in c["defects"].split()] == list(map(tuple, rec.defects.tolist()))
    assert rec.defects.shape == (6, 2)


@pytest.mark.parametrize("mode,sensor", [(0, 2), (1, 2), (2, 3)])
def test_repair_and_colour_equal_the_c_interface(recording, tmp_path, rng, c_reference, mode, sensor):
    rec = kiv.Tavrix2Recording(recording)
    frame = rng.integers(0, 256, (HEIGHT, WIDTH), dtype=np.uint8)
    (tmp_path / "frame.bin").write_bytes(frame.tobytes())
    c_reference("tavrix2", recording, tmp_path / "frame.bin", mode, sensor, tmp_path / "r.bin", tmp_path / "c.bin")
    repaired = frame.copy()
    assert rec.repair(repaired) is repaired
    assert repaired.tobytes() == (tmp_path / "r.bin").read_bytes()
    assert not np.array_equal(repaired, frame)
    before = repaired.copy()
    colour = rec.to_colour(repaired, mode=mode, sensor=sensor)
    np.testing.assert_array_equal(repaired, before)  # the frame given is left alone
    assert colour.shape == (HEIGHT, WIDTH, 3) and colour.tobytes() == (tmp_path / "c.bin").read_bytes()
    # Head 2 is grey: its three samples are the frame's.
    np.testing.assert_array_equal(colour[:, WIDTH // 2:], np.repeat(before[:, WIDTH // 2:, None], 3, axis=2))


def test_refusals(recording, tmp_path):
    rec = kiv.Tavrix2Recording(recording)
    with pytest.raises(kiv.KivValueError, match="shape"):
        rec.repair(np.zeros((HEIGHT, WIDTH + 1), np.uint8))
    with pytest.raises(kiv.KivValueError, match="writable"):
        rec.repair(np.zeros((HEIGHT, WIDTH * 2), np.uint8)[:, ::2])
    with pytest.raises(kiv.KivValueError) as e:
        rec.to_colour(np.zeros((HEIGHT, WIDTH), np.uint8), mode=1, sensor=4)
    assert e.value.code == 19
    with pytest.raises(kiv.KivFileError):
        kiv.Tavrix2Recording(tmp_path / "nothing" / "fil0000.dat")
