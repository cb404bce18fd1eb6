"""demosaic: the same colour as the C interface and the kiv tool byte for
byte, the sensor types as the library lists them, the caller's mosaic left
alone, refused arguments, and threads converting at once."""

import threading
import time

import numpy as np
import pytest

import kiv
from conftest import library_lock_held


def mosaic(rng, bits, h=12, w=16):
    dtype = np.uint8 if bits == 8 else np.uint16
    return rng.integers(0, 1 << bits, (h, w), dtype=np.uint32).astype(dtype)


@pytest.mark.parametrize("bits,mode,sensor", [(8, 0, 2), (10, 1, 35), (12, 2, 10), (12, 0, 10)])
def test_equals_the_c_interface(tmp_path, rng, c_reference, bits, mode, sensor):
    m = mosaic(rng, bits)
    gain_shift, _ = kiv.bayer_scales(mode, bits, sensor)
    gains = [int(1.5 * (1 << gain_shift)), 1 << gain_shift, int(1.25 * (1 << gain_shift))]
    (tmp_path / "mosaic.bin").write_bytes(m.tobytes())
    c_reference("convert", tmp_path / "mosaic.bin", 16, 12, bits, mode, sensor, *gains, tmp_path / "colour.bin")
    got = kiv.demosaic(m, mode=mode, sensor=sensor, gains=[g / (1 << gain_shift) for g in gains],
                       bits=None if bits == 8 else bits)
    assert got.shape == (12, 16, 3) and got.dtype == m.dtype
    assert got.tobytes() == (tmp_path / "colour.bin").read_bytes()


# (bits, demosaic keywords, extra tool options)
TOOL_CASES = [
    (8, dict(mode=0, sensor=2, gains=(1.4, 1, 1.2), matrix=[[1.5, 0.3, 0.2], [0.25, 1.5, 0.25], [0.1, 0.4, 1.5]]),
     ["--bayer", 0, "--sensor", 2, "--gains", "1.4,1,1.2", "--matrix", "1.5,0.3,0.2,0.25,1.5,0.25,0.1,0.4,1.5"]),
    (10, dict(mode=1, sensor=35, sharpness=3), ["--bayer", 1, "--sensor", 35, "--sharpness", 3]),
    (12, dict(mode=2, sensor=9, gains=(1.6, 1, 1.4), black_level=3, matrix=np.eye(3) * 1.1),
     ["--bayer", 2, "--sensor", 9, "--gains", "1.6,1,1.4", "--black-level", 3, "--matrix", "1.1,0,0,0,1.1,0,0,0,1.1"]),
    (12, dict(mode=1, sensor=10, curves="sqrt"), ["--bayer", 1, "--sensor", 10, "--curves", "sqrt"]),
]


@pytest.mark.parametrize("bits,options,tool_options", TOOL_CASES)
def test_equals_the_tool(tmp_path, rng, tool, bits, options, tool_options):
    frames = np.stack([mosaic(rng, bits, 16, 20) for _ in range(3)])
    source = tmp_path / "rec.mraw"
    with kiv.MrawWriter(source, 20, 16, bits, packing=8 if bits == 8 else 16) as w:
        for f in frames:
            w.write(f)
    options = dict(options)
    tool_options = list(tool_options)
    if options.get("curves") == "sqrt":
        top = (1 << bits) - 1
        curve = np.round(np.sqrt(np.arange(top + 1) / top) * top).astype(np.uint16)
        options["curves"] = (curve, curve[::-1].copy(), curve)
        (tmp_path / "curves.txt").write_text("".join("%d %d %d\n" % (a, b, a) for a, b in zip(curve, curve[::-1])))
        tool_options[tool_options.index("sqrt")] = tmp_path / "curves.txt"
    out = tmp_path / "colour.mraw"
    tool("convert", source, out, "-W", 20, "-H", 16, "-b", bits, "--packing", 8 if bits == 8 else 16,
         "--out-packing", 8 if bits == 8 else 16, "-q", *tool_options)
    colour = np.stack([kiv.demosaic(f, bits=None if bits == 8 else bits, **options) for f in frames])
    assert np.ascontiguousarray(colour).astype(colour.dtype.newbyteorder("<")).tobytes() == out.read_bytes()


@pytest.mark.parametrize("mode", [0, 1, 2])
@pytest.mark.parametrize("bits", [8, 10, 12])
def test_sensor_types_are_those_the_conversion_accepts(rng, mode, bits):
    listed = kiv.sensor_types(mode, bits)
    assert list(listed) == sorted(set(listed))
    m = mosaic(rng, bits, 4, 4)
    for code in sorted(set(range(0, 70)) | set(listed)):
        try:
            kiv.demosaic(m, mode=mode, sensor=code, bits=None if bits == 8 else bits)
            accepted = True
        except kiv.KivValueError as e:
            assert e.code == 19
            assert ", ".join(map(str, listed)) in str(e)  # the refusal names what is accepted
            accepted = False
        assert accepted == (code in listed), (mode, bits, code)


def test_mosaic_is_left_alone_and_out_is_filled(rng):
    m = mosaic(rng, 12)
    before = m.copy()
    out = np.empty((12, 16, 3), np.uint16)
    got = kiv.demosaic(m, mode=1, sensor=10, gains=(2, 1, 3), bits=12, out=out)
    assert got is out
    np.testing.assert_array_equal(m, before)
    bgr = kiv.demosaic(m, mode=1, sensor=10, gains=(2, 1, 3), bits=12, bgr=True)
    np.testing.assert_array_equal(bgr, out[..., ::-1])
    np.testing.assert_array_equal(kiv.demosaic(np.asfortranarray(m), mode=1, sensor=10, gains=(2, 1, 3), bits=12), out)
    with pytest.raises(kiv.KivValueError, match="out"):
        kiv.demosaic(m, sensor=10, bits=12, out=np.empty((12, 16, 3), np.uint8))


@pytest.mark.parametrize("m,keywords,why", [
    (np.zeros((8, 8), np.uint16), dict(sensor=10), "bits=10 or bits=12"),
    (np.zeros((8, 8), np.float32), dict(sensor=10), "uint8 .8 bits. or uint16"),
    (np.zeros((8, 8, 3), np.uint8), dict(sensor=10), "shape"),
    (np.zeros((8, 8), np.uint8), dict(), "sensor="),
    (np.zeros((8, 6), np.uint8), dict(sensor=2, mode=1, gains=(1, 1)), "three factors"),
    (np.zeros((8, 8), np.uint8), dict(sensor=2, matrix=[1, 2, 3]), "3 x 3"),
    (np.zeros((8, 8), np.uint8), dict(sensor=2, curves=np.arange(255)), "256 entries"),
    (np.zeros((8, 8), np.uint8), dict(sensor=2, black_level=9), "black_level"),
    (np.zeros((6, 6), np.uint8), dict(sensor=2, mode=5), "modes are 0, 1 and 2"),
    (np.zeros((6, 6), np.uint16), dict(sensor=10, bits=14), "not 14-bit ones"),
    (np.zeros((2, 6), np.uint8), dict(sensor=2, mode=1), "at least 4"),
])
def test_refused_arguments(m, keywords, why):
    with pytest.raises(kiv.KivValueError, match=why):
        kiv.demosaic(m, **keywords)


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16, np.int16, np.uint32, np.float32])
@pytest.mark.parametrize("bits", [None, 8, 10, 12, 14, 16])
def test_each_sample_type_takes_only_its_depths(dtype, bits):
    # 8-bit samples live in uint8, 10- and 12-bit ones in uint16: any other
    # pairing would hand the library buffers of the wrong width.
    accepted = {(np.uint8, None), (np.uint8, 8), (np.uint16, 10), (np.uint16, 12)}
    m = np.full((8, 8), 100, dtype)
    sensor = kiv.sensor_types(0, bits if bits in (10, 12) else 8)[0]
    if (dtype, bits) in accepted:
        got = kiv.demosaic(m, mode=0, sensor=sensor, bits=bits)
        assert got.dtype == dtype and got.max() <= (1 << (bits or 8)) - 1
    else:
        with pytest.raises(kiv.KivValueError) as e:
            kiv.demosaic(m, mode=0, sensor=sensor, bits=bits)
        assert e.value.code == 7


def views(canvas):
    """Non-contiguous mosaics of 8 x 12 cut from a larger canvas."""
    return {
        "crop": canvas[3:11, 5:17],
        "stride 2": canvas[::2, ::2][:8, :12],
        "Fortran order": np.asfortranarray(canvas[:8, :12]),
        "reversed rows": canvas[11:3:-1, :12],
        "transposed": canvas[:12, :8].T,
    }


@pytest.mark.parametrize("mode", [0, 1, 2])
@pytest.mark.parametrize("bits", [8, 10, 12])
def test_views_convert_as_their_contiguous_copy(rng, mode, bits):
    canvas = mosaic(rng, bits, 24, 34)
    before = canvas.copy()
    sensor = kiv.sensor_types(mode, bits)[0]
    options = dict(mode=mode, sensor=sensor, gains=(1.5, 1, 1.25), bits=None if bits == 8 else bits)
    for name, view in views(canvas).items():
        assert not view.flags.c_contiguous, name
        want = kiv.demosaic(np.ascontiguousarray(view), **options)
        np.testing.assert_array_equal(kiv.demosaic(view, **options), want, err_msg=name)
    np.testing.assert_array_equal(canvas, before)
    if mode != 0:  # modes 1 and 2 would white-balance the view in place
        with pytest.raises(kiv.KivValueError, match="C-contiguous"):
            kiv.demosaic(views(canvas)["crop"], overwrite_mosaic=True, **options)


@pytest.mark.parametrize("bits,keywords,why", [
    (8, dict(mode=1, sensor=2, sharpness=0), "sharpness"),
    (8, dict(mode=1, sensor=2, sharpness=5), "sharpness"),
    (12, dict(mode=2, sensor=10, sharpness=99), "sharpness"),
    (8, dict(mode=2, sensor=9, black_level=3), "black-level cut applies only to 12-bit mode 2"),
    (12, dict(mode=1, sensor=9, black_level=3), "black-level cut applies only to 12-bit mode 2"),
    (12, dict(mode=2, sensor=7, black_level=3), "sensor types 9, 13, 16"),
    (12, dict(mode=2, sensor=9, black_level=9), "black_level 9 lies outside 1..8"),
])
def test_arguments_that_would_change_nothing_are_refused(rng, bits, keywords, why):
    m = mosaic(rng, bits, 8, 8)
    with pytest.raises(kiv.KivValueError, match=why) as e:
        kiv.demosaic(m, bits=None if bits == 8 else bits, **keywords)
    assert e.value.code == 3


def test_sharpness_four_and_black_level_where_they_apply(rng):
    m = mosaic(rng, 12, 16, 16)
    strong = kiv.demosaic(m, mode=2, sensor=9, bits=12, sharpness=4)
    assert not np.array_equal(strong, kiv.demosaic(m, mode=2, sensor=9, bits=12, sharpness=1))
    cut = kiv.demosaic(m, mode=2, sensor=9, bits=12, black_level=8)
    assert not np.array_equal(cut, kiv.demosaic(m, mode=2, sensor=9, bits=12))


def test_a_colour_frame_of_2_gib_is_refused_naming_the_limit():
    # A broadcast mosaic takes no memory: the refusal comes before any copy.
    huge = np.broadcast_to(np.uint8(0), (16384, 21846))
    with pytest.raises(kiv.KivValueError, match="under 2 GiB") as e:
        kiv.demosaic(huge, mode=0, sensor=2)
    assert e.value.code == 7


def test_large_conversions_keep_no_buffers(rng, monkeypatch):
    # Buffers above what a thread keeps live for one call only: the thread
    # holds nothing larger afterwards, and the colours are the same.
    from kiv import colour
    m = mosaic(rng, 12, 64, 96)
    want = {mode: kiv.demosaic(m, mode=mode, sensor=10, bits=12) for mode in (1, 2)}
    monkeypatch.setattr(colour, "KEPT_BUFFER_BYTES", 4096)

    def convert():
        for mode in (1, 2):
            np.testing.assert_array_equal(kiv.demosaic(m, mode=mode, sensor=10, bits=12), want[mode])
        return [getattr(colour._per_thread, name, np.empty(0)).size for name in ("mosaic", "work")]

    worker = []
    t = threading.Thread(target=lambda: worker.append(convert()))
    t.start()
    t.join()
    assert len(worker) == 1 and max(worker[0]) <= 4096, worker


def test_threads_converting_at_once_match_the_same_work_in_turn(rng):
    frames = [mosaic(rng, 12, 64, 96) for _ in range(8)]
    jobs = [(f, mode) for f in frames for mode in (0, 1, 2)]
    expected = [kiv.demosaic(f, mode=mode, sensor=10, gains=(1.5, 1, 1.3), bits=12) for f, mode in jobs]
    results = [None] * len(jobs)
    barrier = threading.Barrier(6)

    def worker(k):
        barrier.wait()
        for _ in range(3):
            for i in range(k, len(jobs), 6):
                f, mode = jobs[i]
                results[i] = kiv.demosaic(f, mode=mode, sensor=10, gains=(1.5, 1, 1.3), bits=12)

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, expected):
        np.testing.assert_array_equal(got, want)


def test_conversions_run_while_another_thread_holds_the_library(tmp_path, rng):
    # A conversion takes no lock: it finishes while the library's lock is
    # held elsewhere, where a file call would wait 5 s and fail.
    m = mosaic(rng, 12, 64, 64)
    expected = kiv.demosaic(m, mode=2, sensor=10, bits=12)
    with library_lock_held(tmp_path):
        start = time.monotonic()
        for mode in (0, 1, 2):
            got = kiv.demosaic(m, mode=mode, sensor=10, bits=12)
        assert time.monotonic() - start < 4
    np.testing.assert_array_equal(got, expected)
