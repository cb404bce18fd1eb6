"""TiffWriter and AviWriter: files read back by tifffile, libtiff's tools
and ffmpeg, the same bytes as the kiv tool writes, and the library's rule of
one TIFF and one AVI writer per process."""

import json
import subprocess

import numpy as np
import pytest
import tifffile

import kiv
from conftest import pack_rows


def test_tiff_pages_read_back_by_tifffile(tmp_path, rng):
    grey = rng.integers(0, 256, (3, 6, 10), dtype=np.uint8)
    rgb = rng.integers(0, 256, (2, 6, 10, 3), dtype=np.uint8)
    deep = rng.integers(0, 4096, (2, 6, 10), dtype=np.uint16)
    cases = [("grey.tif", 8, {}, grey, grey), ("rgb.tif", 24, {}, rgb, rgb),
             ("bgr.tif", 24, {"bgr": True}, rgb[..., ::-1], rgb),
             ("packbits.tif", 8, {"compress": True}, grey, grey),
             ("deep.tif", 12, {}, deep, deep), ("moved.tif", 12, {"justify": False}, deep, deep << 4)]
    for name, bits, options, given, expected in cases:
        with kiv.TiffWriter(tmp_path / name, 10, 6, bits, **options) as w:
            for page in given:
                assert w.write(page) > 0
        with tifffile.TiffFile(tmp_path / name) as t:
            assert len(t.pages) == len(given), name
            np.testing.assert_array_equal(t.asarray(), expected, err_msg=name)
            compression = t.pages[0].compression
            assert (compression == tifffile.COMPRESSION.PACKBITS) == ("compress" in options), name


def test_tiff_equals_the_tool_and_passes_tiffinfo(tmp_path, rng, tool):
    frames = rng.integers(0, 4096, (3, 8, 12), dtype=np.uint16)
    source = tmp_path / "rec.mraw"
    with kiv.MrawWriter(source, 12, 8, 12) as w:
        for f in frames:
            w.write(f)
    for packing in (12, 16):
        mine = tmp_path / ("mine%d.tif" % packing)
        with kiv.TiffWriter(mine, 12, 8, 12, packing=packing) as w:
            for f in frames:
                w.write(f)
        theirs = tmp_path / ("tool%d.tif" % packing)
        tool("convert", source, theirs, "-W", 12, "-H", 8, "-b", 12, "--out-packing", packing, "-q")
        assert mine.read_bytes() == theirs.read_bytes()
        info = subprocess.run(["tiffinfo", str(mine)], capture_output=True, text=True)
        assert info.returncode == 0 and info.stdout.count("Bits/Sample: %d" % packing) == 3
    # The strips of the packed pages hold the MRAW bit stream of each page.
    data = (tmp_path / "mine12.tif").read_bytes()
    with tifffile.TiffFile(tmp_path / "mine12.tif") as t:
        for page, frame in zip(t.pages, frames):
            strips = b"".join(data[o:o + n] for o, n in zip(page.dataoffsets, page.databytecounts))
            assert strips == pack_rows(frame[None], 12)


@pytest.mark.parametrize("bits,packing,keywords,why", [
    (12, None, dict(compress=True), "pages of 16-bit samples are never compressed"),
    (12, 12, dict(compress=True), "pages of 12-bit samples are never compressed"),
    (12, 12, dict(justify=False), "16-bit storage only"),
    (8, None, dict(justify=False), "16-bit storage only"),
])
def test_tiff_options_that_would_change_nothing_are_refused(tmp_path, bits, packing, keywords, why):
    with pytest.raises(kiv.KivValueError, match=why) as e:
        kiv.TiffWriter(tmp_path / "t.tif", 4, 4, bits, packing, **keywords)
    assert e.value.code == 3 and not (tmp_path / "t.tif").exists()
    with kiv.TiffWriter(tmp_path / "t.tif", 4, 4, bits, packing) as w:  # the refusal left no writer open
        w.write(np.zeros((4, 4), np.uint8 if bits == 8 else np.uint16))


def test_one_tiff_writer_at_a_time(tmp_path):
    first = kiv.TiffWriter(tmp_path / "first.tif", 4, 4, 8)
    with pytest.raises(kiv.KivStateError, match="another TIFF file is being written.*close the other TiffWriter") as e:
        kiv.TiffWriter(tmp_path / "second.tif", 4, 4, 8)
    assert e.value.code == 16
    first.write(np.zeros((4, 4), np.uint8))  # the refused open left the first file alone
    first.close()
    first.close()
    with pytest.raises(kiv.KivStateError):
        first.write(np.zeros((4, 4), np.uint8))
    with kiv.TiffWriter(tmp_path / "second.tif", 4, 4, 8) as second:
        second.write(np.ones((4, 4), np.uint8))
    assert tifffile.imread(tmp_path / "first.tif").shape == (4, 4)


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", str(path)],
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout)["streams"][0]


def decoded(path, pix_fmt):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"],
                         capture_output=True, check=True)
    return np.frombuffer(out.stdout, np.uint8)


@pytest.mark.parametrize("bits,bgr", [(8, False), (24, False), (24, True)])
def test_avi_read_back_by_ffmpeg(tmp_path, rng, bits, bgr):
    shape = (4, 6, 10, 3) if bits == 24 else (4, 6, 10)
    frames = rng.integers(0, 256, shape, dtype=np.uint8)
    path = tmp_path / "rec.avi"
    with kiv.AviWriter(path, 10, 6, bits, rate=25, bgr=bgr) as w:
        for f in frames:
            w.write(f[..., ::-1] if bgr else f)
    stream = ffprobe(path)
    assert (stream["width"], stream["height"], stream["nb_read_frames"]) == (10, 6, "4")
    assert stream["r_frame_rate"] == "25/1"
    # Grey frames go through the file's grey palette: every colour equals the grey.
    expected = frames if bits == 24 else np.repeat(frames[..., None], 3, axis=-1)
    np.testing.assert_array_equal(decoded(path, "rgb24").reshape(expected.shape), expected)


def test_avi_positions(tmp_path, tool):
    path = tmp_path / "rec.avi"
    with kiv.AviWriter(path, 8, 4) as w:
        w.write(np.full((4, 8), 50, np.uint8))
        w.write(np.full((4, 8), 60, np.uint8), index=3)  # positions 1 and 2 stay empty
        with pytest.raises(kiv.KivValueError, match="position 2 has already been passed; the next is 4") as e:
            w.write(np.zeros((4, 8), np.uint8), index=2)
        assert e.value.code == 3
        w.write(np.full((4, 8), 70, np.uint8))  # the writer stays open: position 4
    assert ffprobe(path)["nb_frames"] == "5"


def test_avi_equals_the_tool(tmp_path, rng, tool):
    frames = rng.integers(0, 256, (3, 6, 10), dtype=np.uint8)
    source = tmp_path / "rec.mraw"
    with kiv.MrawWriter(source, 10, 6, 8) as w:
        for f in frames:
            w.write(f)
    mine = tmp_path / "mine.avi"
    with kiv.AviWriter(mine, 10, 6, 8, rate=30) as w:
        for f in frames:
            w.write(f)
    theirs = tmp_path / "tool.avi"
    tool("convert", source, theirs, "-W", 10, "-H", 6, "-b", 8, "--rate", 30, "-q")
    assert mine.read_bytes() == theirs.read_bytes()


def test_one_avi_writer_at_a_time(tmp_path):
    with kiv.AviWriter(tmp_path / "first.avi", 4, 4) as first:
        with pytest.raises(kiv.KivStateError, match="another AVI file is being written") as e:
            kiv.AviWriter(tmp_path / "second.avi", 4, 4)
        assert e.value.code == 16
        first.write(np.zeros((4, 4), np.uint8))
    assert ffprobe(tmp_path / "first.avi")["nb_read_frames"] == "1"
