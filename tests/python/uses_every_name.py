"""A user's script that touches every public name of the package, for
mypy --strict (test_packaging.py checks it; it is not run)."""

import numpy as np
import numpy.typing as npt

import kiv


def review(path: str) -> float:
    with kiv.MrawReader(path, 640, 480, 12) as r:
        frame: npt.NDArray[np.uint16] = r[0]
        crop = r[1, 10:20, ::2]
        stack = r[[0, 2]]
        found = frame in r and r.index(frame) == 0 and r.count(frame) >= 1
        lazy = r.to_dask(frames_per_chunk=8)
        whole = kiv.open_dask(path, 640, 480, 12)
        rgb = kiv.demosaic(frame, mode=2, sensor=9, bits=12, gains=(1.6, 1.0, 1.4), black_level=3)
        scales: tuple[int, int] = kiv.bayer_scales(1, 12, 10)
        codes: tuple[int, ...] = kiv.sensor_types(1, 12)
        one = kiv.read_raw(path, 640, 480, 12)
    with kiv.set_threads(1) as limit:
        assert isinstance(limit, kiv.ThreadLimit) and kiv.get_threads() >= 1 and kiv.get_thread_cap() == 1
    with kiv.MrawWriter("out.mraw", 640, 480, 12) as w:
        w.write(frame)
    with kiv.TiffWriter("out.tif", 640, 480, 12) as t:
        page_bytes: int = t.write(frame)
    with kiv.AviWriter("out.avi", 640, 480) as a:
        a.write(np.zeros((480, 640), np.uint8), index=3)
    kiv.save_raw("out.raw", np.zeros((480, 640), np.uint8))
    kiv.save_raw16("out.raw16", frame, 12, justify=False)
    kiv.save_bmp("out.bmp", (rgb >> 4).astype(np.uint8))
    rec = kiv.Tavrix2Recording("fil0000.dat")
    header: kiv.Tavrix2Header = rec.header
    colour = rec.to_colour(rec.repair(np.zeros((rec.height, rec.width), np.uint8)), sensor=10)
    try:
        kiv.demosaic(np.zeros((4, 4), np.uint16), bits=8)
    except kiv.KivValueError as e:
        print(e.code, kiv.result_text(e.code))
    except (kiv.KivFileError, kiv.KivMemoryError, kiv.KivBusyError, kiv.KivStateError, kiv.KivError) as e:
        print(e.context, e.detail)
    except kiv.LibraryNotFoundError as e:
        print(e.tried)
    print(kiv.library_path(), kiv.__version__, crop.shape, stack.shape, found, lazy.shape, whole.chunks, scales, codes,
          one.shape, page_bytes, header.magic, colour.shape)
    return float(frame.mean())
