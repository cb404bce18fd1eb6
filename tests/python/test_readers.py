"""MrawReader and read_raw: frames of every storage as NumPy arrays, the
sequence protocol, files whose size does not fit the geometry, and frames
equal byte for byte to what the C interface and the kiv tool read."""

import collections.abc
import copy
import pickle

import numpy as np
import pytest

import kiv
from conftest import mraw_bytes

# (bits per pixel, packing, frame type, colour)
STORAGES = [
    (8, 8, np.uint8, False),
    (24, 8, np.uint8, True),
    (10, 10, np.uint16, False),
    (12, 12, np.uint16, False),
    (36, 12, np.uint16, True),
    (14, 16, np.uint16, False),
    (48, 16, np.uint16, True),
    (12, 16, np.uint16, False),
]


def frames_for(rng, n, h, w, bits, colour):
    per_sample = bits // 3 if colour else bits
    shape = (n, h, w, 3) if colour else (n, h, w)
    dtype = np.uint8 if per_sample == 8 and bits in (8, 24) else np.uint16
    return rng.integers(0, 1 << per_sample, size=shape, dtype=np.uint32).astype(dtype)


@pytest.mark.parametrize("bits,packing,dtype,colour", STORAGES)
def test_frames_of_every_storage(tmp_path, rng, bits, packing, dtype, colour):
    # Width 5 leaves a packed row ending inside a byte.
    frames = frames_for(rng, 4, 3, 5, bits, colour)
    if packing == 8:
        frames = frames.astype(np.uint8)
    path = tmp_path / "rec.mraw"
    path.write_bytes(mraw_bytes(frames, packing))
    explicit = None if (bits, packing) != (12, 16) else 16
    with kiv.MrawReader(path, 5, 3, bits, packing=explicit) as r:
        assert len(r) == 4
        assert r.dtype == dtype and r.frame_shape == frames.shape[1:]
        assert r.shape == frames.shape
        for i in range(4):
            got = r[i]
            assert got.dtype == dtype
            np.testing.assert_array_equal(got, frames[i])


def test_sequence_protocol(tmp_path, rng):
    frames = frames_for(rng, 10, 4, 6, 12, False)
    path = tmp_path / "rec.mraw"
    path.write_bytes(mraw_bytes(frames, 12))
    r = kiv.MrawReader(str(path), 6, 4, 12)
    np.testing.assert_array_equal(r[-1], frames[-1])
    np.testing.assert_array_equal(r[-10], frames[0])
    for key in (slice(2, 9, 3), slice(None, None, -2), slice(5, 2), slice(-3, None)):
        stacked = r[key]
        assert stacked.shape == frames[key].shape
        np.testing.assert_array_equal(stacked, frames[key])
    np.testing.assert_array_equal(r[[7, 1, 1]], frames[[7, 1, 1]])
    np.testing.assert_array_equal(r[np.int64(3)], frames[3])
    np.testing.assert_array_equal(np.stack(list(r)), frames)
    for bad in (10, -11):
        with pytest.raises(IndexError):
            r[bad]
    with pytest.raises(TypeError):
        r["frame"]
    r.close()
    r.close()
    assert r.closed
    with pytest.raises(kiv.KivStateError):
        r[0]


def test_frames_land_in_a_given_array_at_its_pitch(tmp_path, rng):
    frames = frames_for(rng, 2, 4, 6, 36, True)
    path = tmp_path / "rec.mraw"
    path.write_bytes(mraw_bytes(frames, 12))
    r = kiv.MrawReader(path, 6, 4, 36, bgr=True)
    canvas = np.zeros((4, 10, 3), np.uint16)
    view = canvas[:, 2:8]
    assert r.read(1, out=view) is view
    np.testing.assert_array_equal(view, frames[1][..., ::-1])
    assert not canvas[:, :2].any() and not canvas[:, 8:].any()
    with pytest.raises(kiv.KivValueError):
        r.read(0, out=np.zeros((4, 6, 3), np.uint8))


def test_geometry_that_does_not_fit_says_what_fits(tmp_path):
    path = tmp_path / "rec.mraw"
    frame = 1024 * 1024 * 3 // 2
    path.write_bytes(bytes(5 * frame + 7))
    with pytest.raises(kiv.KivValueError) as e:
        kiv.MrawReader(path, 1024, 1024, 12)
    message = str(e.value)
    assert "5 whole frames" in message and "%d bytes each" % frame in message and "7 bytes more" in message
    assert e.value.code == 7
    with kiv.MrawReader(path, 1024, 1024, 12, allow_partial=True) as r:
        assert len(r) == 5 and r.trailing_bytes == 7
    path.write_bytes(bytes(100))
    with pytest.raises(ValueError, match="less than one frame"):
        kiv.MrawReader(path, 1024, 1024, 12)


def test_empty_file_has_no_frames(tmp_path):
    path = tmp_path / "empty.mraw"
    path.write_bytes(b"")
    with kiv.MrawReader(path, 8, 8, 8) as r:
        assert len(r) == 0 and list(r) == [] and r[:].shape == (0, 8, 8)


def test_frames_equal_the_c_interface_and_the_tool(tmp_path, rng, tool, c_reference):
    frames = frames_for(rng, 6, 10, 14, 12, False)
    path = tmp_path / "rec.mraw"
    path.write_bytes(mraw_bytes(frames, 12))
    r = kiv.MrawReader(path, 14, 10, 12)
    out = tmp_path / "frame4.bin"
    c_reference("load", path, 14, 10, 12, 2, 4, out)
    assert r[4].tobytes() == out.read_bytes()
    # The tool unpacks the whole recording to 16-bit MRAW.
    wide = tmp_path / "rec16.mraw"
    tool("convert", path, wide, "-W", 14, "-H", 10, "-b", 12, "--out-packing", 16, "-q")
    assert r[:].astype("<u2").tobytes() == wide.read_bytes()


def test_load_enhancement_follows_the_sensor_type(tmp_path, rng, tool):
    frames = frames_for(rng, 2, 16, 16, 12, False)
    path = tmp_path / "rec.mraw"
    path.write_bytes(mraw_bytes(frames, 16))
    plain = kiv.MrawReader(path, 16, 16, 12, packing=16)
    enhanced = kiv.MrawReader(path, 16, 16, 12, packing=16, enhance=23)
    unenhanced_type = kiv.MrawReader(path, 16, 16, 12, packing=16, enhance=10)
    assert not np.array_equal(enhanced[1], plain[1])
    np.testing.assert_array_equal(unenhanced_type[1], plain[1])
    out = tmp_path / "enhanced.mraw"
    tool("convert", path, out, "-W", 16, "-H", 16, "-b", 12, "--packing", 16, "--sensor", 23, "-q")
    assert enhanced[:].astype("<u2").tobytes() == out.read_bytes()
    with pytest.raises(kiv.KivValueError):
        kiv.MrawReader(path, 16, 16, 12, packing=16, enhance=True)


@pytest.mark.parametrize("bits,packing", [(8, 8), (24, 8), (12, 16), (48, 16)])
def test_read_raw(tmp_path, rng, bits, packing):
    colour = bits > 16
    frame = frames_for(rng, 1, 5, 7, bits, colour)[0]
    path = tmp_path / "frame.raw"
    path.write_bytes(mraw_bytes(frame[None], packing) + b"extra bytes are ignored")
    got = kiv.read_raw(path, 7, 5, bits, packing=16 if packing == 16 else None)
    np.testing.assert_array_equal(got, frame)


def test_read_raw_of_a_short_file_says_so(tmp_path):
    path = tmp_path / "short.raw"
    path.write_bytes(bytes(34))
    with pytest.raises(kiv.KivFileError, match="34 bytes are less than one frame of 7 x 5.*35 bytes"):
        kiv.read_raw(path, 7, 5, 8)
    with pytest.raises(OSError):
        kiv.read_raw(tmp_path / "missing.raw", 7, 5, 8)


def test_copies_and_pickles_open_the_file_afresh(tmp_path, rng):
    frames = frames_for(rng, 5, 4, 6, 36, True)
    path = tmp_path / "rec.mraw"
    path.write_bytes(mraw_bytes(frames, 12) + b"tail")
    r = kiv.MrawReader(path, 6, 4, 36, bgr=True, allow_partial=True)
    copies = [copy.copy(r), copy.deepcopy(r), pickle.loads(pickle.dumps(r))]
    for c in copies:
        assert type(c) is kiv.MrawReader and c is not r and c._handle.stream != r._handle.stream
        assert (c.shape, c.bgr, c.trailing_bytes) == (r.shape, True, 4)
        np.testing.assert_array_equal(c[3], frames[3][..., ::-1])
        c.close()
    np.testing.assert_array_equal(r[1], frames[1][..., ::-1])  # the original's stream is its own
    # A reader closed before its copy is made still copies as what it was opened with.
    r.close()
    with copy.copy(r) as again:
        assert len(again) == 5
    # The load enhancement's options travel with the reader.
    enhanced = kiv.MrawReader(path, 6, 4, 12, packing=16, enhance=23, sensor_bits=12, allow_partial=True)
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(enhanced))[:], enhanced[:])


def test_sequence_methods_compare_whole_frames(tmp_path, rng):
    frames = frames_for(rng, 6, 4, 6, 12, False)
    frames[4] = frames[1]
    path = tmp_path / "rec.mraw"
    path.write_bytes(mraw_bytes(frames, 12))
    r = kiv.MrawReader(path, 6, 4, 12)
    assert isinstance(r, collections.abc.Sequence)
    assert frames[2] in r and frames[2].astype(np.int64) in r
    assert frames[2] + 1 not in r and np.zeros((4, 5)) not in r and "frame" not in r
    assert (r.index(frames[1]), r.index(frames[1], 2), r.count(frames[1]), r.count(frames[0])) == (1, 4, 2, 1)
    with pytest.raises(ValueError, match="not in"):
        r.index(frames[1], 2, 4)
    np.testing.assert_array_equal(np.stack(list(reversed(r))), frames[::-1])


def test_indexing_as_numpy_indexes_the_stack(tmp_path, rng):
    frames = frames_for(rng, 6, 4, 6, 36, True)
    path = tmp_path / "rec.mraw"
    path.write_bytes(mraw_bytes(frames, 12))
    r = kiv.MrawReader(path, 6, 4, 36)
    mask = np.array([True, False, False, True, True, False])
    for key in ([], np.array([], np.int64), (2, slice(1, 3), slice(0, 5, 2)), (Ellipsis, 0), (slice(None), 1),
                (-1, Ellipsis, 2), (slice(1, 5, 2), Ellipsis), (slice(None), slice(None), 3, 1), ([4, 0], 0),
                mask, (mask, slice(None), 2), Ellipsis, (Ellipsis,), (3,)):
        got = r[key]
        want = frames[key]
        assert got.shape == want.shape and got.dtype == want.dtype, key
        np.testing.assert_array_equal(got, want, err_msg=str(key))
    for key, error, why in [((None, 0), IndexError, "newaxis"), ((Ellipsis, Ellipsis), IndexError, "single ellipsis"),
                            (mask[:4], IndexError, "mask of 4 booleans"), (7, IndexError, "holds 6 frames"),
                            ([0.5], TypeError, "picked by"), ((0, 0, 0, 0, 0), IndexError, "too many")]:
        with pytest.raises(error, match=why):
            r[key]


@pytest.mark.parametrize("packing,keywords,why", [
    (16, dict(justify=False), "changes nothing without enhance"),
    (12, dict(justify=False, enhance=23), "16-bit storage"),
])
def test_justify_that_would_change_nothing_is_refused(tmp_path, packing, keywords, why):
    path = tmp_path / "rec.mraw"
    path.write_bytes(bytes(4 * 4 * packing // 8))
    with pytest.raises(kiv.KivValueError, match=why) as e:
        kiv.MrawReader(path, 4, 4, 12, packing=packing, **keywords)
    assert e.value.code == 3
    with pytest.raises(kiv.KivValueError, match=why):
        kiv.read_raw(path, 4, 4, 12, packing=packing, **keywords)
