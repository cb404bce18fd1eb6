"""RAW, RAW16, BMP and MRAW writers: the bytes they write (checked against
the file formats, PIL and the kiv tool), views written without a copy,
several MRAW writers at once, and a writer that runs out of frames."""

import copy
import pickle

import numpy as np
import pytest
from PIL import Image

import kiv
from conftest import mraw_bytes


def test_raw_and_raw16_bytes(tmp_path, rng):
    grey = rng.integers(0, 256, (5, 7), dtype=np.uint8)
    rgb = rng.integers(0, 256, (5, 7, 3), dtype=np.uint8)
    kiv.save_raw(tmp_path / "grey.raw", grey)
    kiv.save_raw(tmp_path / "rgb.raw", rgb)
    kiv.save_raw(tmp_path / "bgr.raw", rgb[..., ::-1].copy(), bgr=True)
    assert (tmp_path / "grey.raw").read_bytes() == grey.tobytes()
    assert (tmp_path / "rgb.raw").read_bytes() == rgb.tobytes()
    assert (tmp_path / "bgr.raw").read_bytes() == rgb.tobytes()

    twelve = rng.integers(0, 4096, (5, 7), dtype=np.uint16)
    kiv.save_raw16(tmp_path / "as_is.raw16", twelve, 12)
    kiv.save_raw16(tmp_path / "moved.raw16", twelve, 12, justify=False)
    assert (tmp_path / "as_is.raw16").read_bytes() == twelve.astype("<u2").tobytes()
    assert (tmp_path / "moved.raw16").read_bytes() == (twelve << 4).astype("<u2").tobytes()
    np.testing.assert_array_equal(kiv.read_raw(tmp_path / "as_is.raw16", 7, 5, 12, packing=16), twelve)


def test_views_are_written_as_they_appear(tmp_path, rng):
    canvas = rng.integers(0, 256, (9, 20, 3), dtype=np.uint8)
    for name, view in [("crop", canvas[2:7, 3:11]), ("flipped", canvas[::-1, ::2]), ("channel", canvas[..., 1])]:
        kiv.save_raw(tmp_path / (name + ".raw"), view)
        assert (tmp_path / (name + ".raw")).read_bytes() == np.ascontiguousarray(view).tobytes()


def test_bmp_read_back_by_pil(tmp_path, rng):
    rgb = rng.integers(0, 256, (6, 5, 3), dtype=np.uint8)
    grey = rng.integers(0, 256, (6, 5), dtype=np.uint8)
    kiv.save_bmp(tmp_path / "rgb.bmp", rgb)
    kiv.save_bmp(tmp_path / "bgr.bmp", rgb[..., ::-1], bgr=True)
    kiv.save_bmp(tmp_path / "grey.bmp", grey)
    for name in ("rgb", "bgr"):
        with Image.open(tmp_path / (name + ".bmp")) as im:
            assert im.mode == "RGB"
            np.testing.assert_array_equal(np.asarray(im), rgb)
    with Image.open(tmp_path / "grey.bmp") as im:
        np.testing.assert_array_equal(np.asarray(im.convert("L")), grey)


@pytest.mark.parametrize("frame,call,why", [
    (np.zeros((4, 4), np.uint16), kiv.save_raw, "uint8"),
    (np.zeros((4, 4, 4), np.uint8), kiv.save_bmp, "shape"),
    (np.zeros((4, 4), np.uint8), kiv.save_raw16, "uint16"),
    (np.zeros((0, 4), np.uint8), kiv.save_raw, "invalid image"),
])
def test_frames_the_writers_refuse(tmp_path, frame, call, why):
    with pytest.raises(kiv.KivValueError, match=why) as e:
        call(tmp_path / "out", frame)
    assert e.value.code == 7


@pytest.mark.parametrize("bits,packing,max_frames", [(8, 8, None), (24, 8, 6), (10, 10, None), (12, 12, 6),
                                                     (36, 12, None), (16, 16, 6), (12, 16, None)])
def test_mraw_bytes_and_read_back(tmp_path, rng, bits, packing, max_frames):
    colour = bits > 16
    per_sample = bits // 3 if colour else bits
    shape = (6, 3, 5, 3) if colour else (6, 3, 5)
    dtype = np.uint8 if packing == 8 else np.uint16
    frames = rng.integers(0, 1 << per_sample, shape, dtype=np.uint32).astype(dtype)
    path = tmp_path / "rec.mraw"
    with kiv.MrawWriter(path, 5, 3, bits, packing=packing, max_frames=max_frames) as w:
        for f in frames:
            w.write(f)
        assert len(w) == 6
    assert path.read_bytes() == mraw_bytes(frames, packing)
    with kiv.MrawReader(path, 5, 3, bits, packing=packing) as r:
        np.testing.assert_array_equal(r[:], frames)


def test_mraw_justify_and_bgr(tmp_path, rng):
    frames = rng.integers(0, 1024, (2, 4, 4, 3), dtype=np.uint16)
    path = tmp_path / "rec.mraw"
    with kiv.MrawWriter(path, 4, 4, 30, packing=16, justify=False, bgr=True) as w:
        for f in frames:
            w.write(f[..., ::-1])
    assert path.read_bytes() == mraw_bytes(frames, 16, justify_shift=6)


def test_mraw_equals_the_tool(tmp_path, rng, tool):
    frames = rng.integers(0, 4096, (5, 6, 10), dtype=np.uint16)
    wide, packed = tmp_path / "wide.mraw", tmp_path / "packed.mraw"
    with kiv.MrawWriter(wide, 10, 6, 12, packing=16) as w:
        for f in frames:
            w.write(f)
    with kiv.MrawWriter(packed, 10, 6, 12) as w:
        for f in frames:
            w.write(f)
    by_tool = tmp_path / "by_tool.mraw"
    tool("convert", wide, by_tool, "-W", 10, "-H", 6, "-b", 12, "--packing", 16, "--out-packing", 12, "-q")
    assert packed.read_bytes() == by_tool.read_bytes()


def test_several_mraw_writers_at_once(tmp_path):
    writers = [kiv.MrawWriter(tmp_path / ("w%d.mraw" % k), 4, 2, 8) for k in range(3)]
    for n in range(4):
        for k, w in enumerate(writers):
            w.write(np.full((2, 4), 10 * k + n, np.uint8))
    for w in writers:
        w.close()
    for k in range(3):
        assert (tmp_path / ("w%d.mraw" % k)).read_bytes() == bytes(b for n in range(4) for b in [10 * k + n] * 8)


def test_frame_beyond_max_frames_closes_and_keeps_the_file(tmp_path):
    path = tmp_path / "rec.mraw"
    w = kiv.MrawWriter(path, 4, 2, 8, max_frames=2)
    w.write(np.full((2, 4), 1, np.uint8))
    w.write(np.full((2, 4), 2, np.uint8))
    with pytest.raises(kiv.KivFileError, match="at most 2 frames.*holds the 2 frames written before") as e:
        w.write(np.full((2, 4), 3, np.uint8))
    assert e.value.code == 12 and w.closed
    assert path.read_bytes() == bytes([1] * 8 + [2] * 8)
    with pytest.raises(kiv.KivStateError, match="closed"):
        w.write(np.full((2, 4), 4, np.uint8))
    w.close()


def test_mraw_writer_refuses_a_frame_of_another_geometry(tmp_path):
    with kiv.MrawWriter(tmp_path / "rec.mraw", 4, 2, 12) as w:
        with pytest.raises(kiv.KivValueError, match="shape"):
            w.write(np.zeros((2, 5), np.uint16))
        with pytest.raises(kiv.KivValueError, match="uint16"):
            w.write(np.zeros((2, 4), np.uint8))
        assert len(w) == 0


@pytest.mark.parametrize("make", [
    lambda p: kiv.MrawWriter(p / "w.mraw", 4, 2, 8),
    lambda p: kiv.TiffWriter(p / "w.tif", 4, 2, 8),
    lambda p: kiv.AviWriter(p / "w.avi", 4, 2),
], ids=["MrawWriter", "TiffWriter", "AviWriter"])
def test_writers_refuse_copies_and_pickles(tmp_path, make):
    with make(tmp_path) as w:
        w.write(np.ones((2, 4), np.uint8))
        name = type(w).__name__
        for attempt in (copy.copy, copy.deepcopy, pickle.dumps, lambda w: pickle.dumps(w, protocol=0)):
            with pytest.raises(TypeError, match="cannot (copy|pickle) a %s" % name):
                attempt(w)
        w.write(np.ones((2, 4), np.uint8))  # the writer goes on as it was
        assert len(w) == 2


def test_broadcast_and_single_row_frames(tmp_path):
    one = np.broadcast_to(np.uint8(7), (1, 1))
    kiv.save_raw(tmp_path / "one.raw", one)
    assert (tmp_path / "one.raw").read_bytes() == b"\7"
    rows = np.broadcast_to(np.arange(5, dtype=np.uint8), (3, 5))  # every row the same memory
    kiv.save_raw(tmp_path / "rows.raw", rows)
    assert (tmp_path / "rows.raw").read_bytes() == bytes(range(5)) * 3
    column = np.broadcast_to(np.uint16(300), (4, 1))
    kiv.save_raw16(tmp_path / "column.raw16", column, 12)
    assert (tmp_path / "column.raw16").read_bytes() == np.full(4, 300, "<u2").tobytes()


def test_frames_of_2_gib_are_refused_naming_the_limit(tmp_path):
    cases = [lambda: kiv.MrawWriter(tmp_path / "big.mraw", 65536, 32768, 8),
             lambda: kiv.MrawReader(tmp_path / "big.mraw", 32768, 32768, 16),
             lambda: kiv.save_raw(tmp_path / "big.raw", np.broadcast_to(np.uint8(0), (65536, 32768)))]
    for case in cases:
        with pytest.raises(kiv.KivValueError, match="under 2 GiB") as e:
            case()
        assert e.value.code == 7
    assert not (tmp_path / "big.mraw").exists()


@pytest.mark.parametrize("packing", [8, 10, 12])
def test_justify_that_would_change_nothing_is_refused(tmp_path, packing):
    with pytest.raises(kiv.KivValueError, match="16-bit storage only") as e:
        kiv.MrawWriter(tmp_path / "rec.mraw", 4, 2, 8 if packing == 8 else 12, packing=packing, justify=False)
    assert e.value.code == 3 and not (tmp_path / "rec.mraw").exists()
