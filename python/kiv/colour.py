"""Bayer colour conversion of NumPy mosaics.

:func:`demosaic` turns one frame of Bayer-mosaic samples (``uint8`` at 8
bits, ``uint16`` at 10 or 12) into an interleaved colour frame of the same
sample type. White-balance gains and the colour matrix are given as factors
(1.0 leaves a colour as it is), as ``kiv convert`` takes them; the library
says how each conversion scales them to its fixed-point integers, and which
sensor type codes each mode accepts at each bit depth
(:func:`sensor_types`).

Every conversion brings its own work area, so conversions take none of the
library's process-wide lock: several Python threads convert at the same
time, each on its own frames.

The colour matrix. Row r of the 3 x 3 matrix gives output colour r (red,
green, blue) from the interpolated red, green and blue: out_r = sum over c of
m[r][c] x in_c. Factors are scaled to the library's integers by the
conversion's matrix shift (:func:`bayer_scales`: 2**8 or 2**10 stands for
1.0), and each result is clamped to the samples' range. In 8- and 10-bit
mode 0, a matrix whose nine entries are all positive is taken as
magnitudes: its six off-diagonal terms subtract (give one zero or negative
entry to have every entry used as it stands). In 12-bit mode 0 and in modes
1 and 2 at every depth the matrix is used exactly as given. A matrix whose
entries are all zero or negative is skipped.
"""

import ctypes
import functools
import math
import threading
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _records as rec
from ._frames import as_count, check_frame_bytes, writable
from ._library import api
from .errors import (KIV_RESULT_INVALID_IMAGE, KIV_RESULT_UNSUPPORTED_SENSOR, check, error_for, invalid_argument,
                     invalid_image)

Curves = Union[npt.ArrayLike, Sequence[npt.ArrayLike]]

_scales: Dict[Tuple[Any, Any, Any], Tuple[int, int]] = {}
_scales_lock = threading.Lock()
_per_thread = threading.local()  # each thread's work area and mosaic copy

# The sample type of each mosaic depth: 8-bit samples in bytes, 10- and
# 12-bit samples in 16-bit words.
MOSAIC_DTYPES: Dict[int, "np.dtype[Any]"] = {8: np.dtype(np.uint8), 10: np.dtype(np.uint16),
                                             12: np.dtype(np.uint16)}

# A thread keeps its mosaic copy and work area between conversions up to
# this size each, so that frame after frame of one size costs no new
# memory; a larger conversion gets buffers of its own for the call, which go
# back to the system when it returns.
KEPT_BUFFER_BYTES = 64 << 20

# The sensor types whose 12-bit mode-2 conversion applies the black-level cut.
BLACK_LEVEL_SENSORS = (9, 13, 16)


def sensor_types(mode: int, bits: int) -> Tuple[int, ...]:
    """The sensor type codes the conversion accepts at ``mode`` and ``bits``
    (8, 10 or 12), in ascending order, as the library lists them."""
    lib = api()
    count = ctypes.c_uint32(0)
    result = ctypes.c_uint32(0)
    context = "sensor types of mode %s at %s bits" % (mode, bits)
    mode = as_count(mode, "mode", context)
    bits = as_count(bits, "bits", context)
    ok = lib.KIV_GetBayerSensorTypes(mode, bits, None, 0, ctypes.byref(count), ctypes.byref(result))
    check(ok, result, context)
    types = (ctypes.c_uint32 * max(count.value, 1))()
    ok = lib.KIV_GetBayerSensorTypes(mode, bits, types, count.value, ctypes.byref(count), ctypes.byref(result))
    check(ok, result, context)
    return tuple(types[: count.value])


def bayer_scales(mode: int, bits: int, sensor: int) -> Tuple[int, int]:
    """(gain shift, matrix shift) of one conversion: a gain factor f is
    passed as f * 2**gain_shift, a matrix factor m as m * 2**matrix_shift.
    A sensor type the conversion does not accept raises
    :class:`KivValueError` (result 19) naming the ones it accepts."""
    key = (mode, bits, sensor)
    found = _scales.get(key)
    if found is not None:
        return found
    context = "Bayer conversion, mode %s at %s bits" % (mode, bits)
    mode_n = as_count(mode, "mode", context)
    bits_n = as_count(bits, "bits", context)
    sensor_n = as_count(sensor, "sensor", context)
    gain = ctypes.c_uint32(0)
    matrix = ctypes.c_uint32(0)
    result = ctypes.c_uint32(0)
    ok = api().KIV_GetBayerScales(mode_n, bits_n, sensor_n, ctypes.byref(gain), ctypes.byref(matrix),
                                  ctypes.byref(result))
    if not ok:
        detail = ""
        if result.value == KIV_RESULT_UNSUPPORTED_SENSOR:
            detail = "sensor type %d; this conversion accepts %s" % (
                sensor_n, ", ".join(str(t) for t in sensor_types(mode_n, bits_n)))
        else:
            detail = "modes are 0, 1 and 2, mosaics 8, 10 or 12 bits"
        raise error_for(result.value, context, detail)
    found = (gain.value, matrix.value)
    with _scales_lock:
        _scales[key] = found
    return found


def _fixed(factor: Any, shift: int, what: str, low: int, high: int, context: str) -> int:
    """A factor as the library's fixed-point integer, rounded half away
    from zero, as the tool rounds it."""
    try:
        f = float(factor)
    except (TypeError, ValueError):
        raise invalid_argument(context, "%s %r is not a number" % (what, factor)) from None
    if not math.isfinite(f):
        raise invalid_argument(context, "%s %r is not a finite number" % (what, factor))
    v = int(f * (1 << shift) + (-0.5 if f < 0 else 0.5))
    if not low <= v <= high:
        raise invalid_argument(context, "%s %r lies outside what the conversion can take" % (what, factor))
    return v


def fill_param(param: rec.BayerParam, mode: int, bits: int, sensor: Optional[int], gains: Any, matrix: Any,
               sharpness: int, bgr: bool, black_level: Optional[int], context: str) -> None:
    """Fills a KIV_BayerParam from factors (gains None: the caller sets them)."""
    if sensor is None:
        raise invalid_argument(context, "give sensor=, the sensor type code that fixes the colour filter layout")
    gain_shift, matrix_shift = bayer_scales(mode, bits, sensor)
    param.mode = mode
    param.sensorType = sensor
    param.channelOrder = 1 if bgr else 0
    # The library takes any other sharpness as 4: refused here, where it
    # would be a slip.
    param.sharpness = as_count(sharpness, "sharpness (1 none, 2 weak, 3 medium, 4 strong)", context, 1, 4)
    if black_level is not None:
        level = as_count(black_level, "black_level", context, 1, 8)
        if not (bits == 12 and mode == 2 and sensor in BLACK_LEVEL_SENSORS):
            raise invalid_argument(context, "black_level: the black-level cut applies only to 12-bit mode 2 of "
                                   "sensor types %s; this conversion would ignore it"
                                   % ", ".join(map(str, BLACK_LEVEL_SENSORS)))
        param.blackLevelCut = level
    else:
        param.blackLevelCut = 0
    if gains is not None:
        try:
            red, green, blue = gains
        except (TypeError, ValueError):
            raise invalid_argument(context, "gains are three factors (red, green, blue), not %r" % (gains,)) from None
        param.gainR = _fixed(red, gain_shift, "gain", 0, 0xFFFFFFFF, context)
        param.gainG = _fixed(green, gain_shift, "gain", 0, 0xFFFFFFFF, context)
        param.gainB = _fixed(blue, gain_shift, "gain", 0, 0xFFFFFFFF, context)
    if matrix is not None:
        m = np.asarray(matrix, dtype=float)
        if m.size != 9:
            raise invalid_argument(context, "the colour matrix is 3 x 3 factors (row-major), not %d values" % m.size)
        for i, v in enumerate(m.reshape(9).tolist()):
            param.colorMatrix[i] = _fixed(v, matrix_shift, "matrix factor", -(1 << 31), (1 << 31) - 1, context)


def set_curves(param: rec.BayerParam, curves: Optional[Curves], bits: int,
               context: str) -> Optional[List[npt.NDArray[Any]]]:
    """Points the record at three tone curves of 2**bits entries; returns
    the arrays, which must stay alive for the call."""
    if curves is None:
        return None
    dtype: "np.dtype[Any]" = MOSAIC_DTYPES[8] if bits == 8 else MOSAIC_DTYPES[12]
    entries = 1 << bits
    given: Any = curves if isinstance(curves, (list, tuple)) else np.asarray(curves)
    if isinstance(given, np.ndarray) and given.ndim == 1:
        given = (given, given, given)
    if len(given) != 3:
        raise invalid_argument(context, "curves are one curve for all colours or three (red, green, blue)")
    arrays = []
    for c in given:
        a = np.asarray(c)
        if a.shape != (entries,):
            raise invalid_argument(context, "a %d-bit curve has %d entries, not %s" % (bits, entries, a.shape))
        if a.dtype != dtype:
            if a.size and (a.min() < 0 or a.max() > np.iinfo(dtype).max):
                raise invalid_argument(context, "curve values lie in 0..%d" % np.iinfo(dtype).max)
            a = a.astype(dtype)
        arrays.append(np.ascontiguousarray(a))
    param.lutR, param.lutG, param.lutB = (a.ctypes.data for a in arrays)
    return arrays


def _thread_buffer(name: str, nbytes: int) -> npt.NDArray[np.uint8]:
    """A buffer of at least nbytes (and at least one byte) as a uint8
    array: this thread's buffer called name, grown to fit, when nbytes is
    within what a thread keeps; else one for this call only."""
    if nbytes > KEPT_BUFFER_BYTES:
        return np.empty(nbytes, np.uint8)
    area: Optional[npt.NDArray[np.uint8]] = getattr(_per_thread, name, None)
    if area is None or area.size < nbytes:
        area = np.empty(max(nbytes, 1), np.uint8)
        setattr(_per_thread, name, area)
    return area


@functools.lru_cache(maxsize=256)
def _prepared(mode: int, bits: int, sensor: int, gains: Tuple[Any, ...], sharpness: int,
              black_level: Optional[int], bgr: bool) -> bytes:
    """The bytes of the parameter record of a conversion without matrix or
    curves: the one most often repeated frame after frame."""
    param = rec.BayerParam()
    fill_param(param, mode, bits, sensor, gains, None, sharpness, bgr, black_level,
               "Bayer conversion, mode %d at %d bits" % (mode, bits))
    return bytes(param)


def _param(mode: int, bits: int, sensor: Optional[int], gains: Any, matrix: Any, sharpness: int,
           curves: Optional[Curves], black_level: Optional[int], bgr: bool,
           context: str) -> Tuple[rec.BayerParam, Optional[List[npt.NDArray[Any]]]]:
    """(parameter record, curve arrays to keep alive) of one conversion."""
    if matrix is None and curves is None:
        try:
            key = (mode, bits, sensor, tuple(gains), sharpness, black_level, bool(bgr))
            hash(key)
        except TypeError:
            key = None
        if key is not None:
            return rec.BayerParam.from_buffer_copy(_prepared(*key)), None
    param = rec.BayerParam()
    fill_param(param, mode, bits, sensor, gains, matrix, sharpness, bgr, black_level, context)
    return param, set_curves(param, curves, bits, context)


def demosaic(mosaic: npt.ArrayLike, mode: int = 1, sensor: Optional[int] = None,
             gains: Sequence[float] = (1, 1, 1), matrix: Optional[npt.ArrayLike] = None, sharpness: int = 1,
             curves: Optional[Curves] = None, black_level: Optional[int] = None, bgr: bool = False,
             out: Optional[npt.NDArray[Any]] = None, *, bits: Optional[int] = None,
             overwrite_mosaic: bool = False) -> npt.NDArray[Any]:
    """The colour frame of a Bayer mosaic.

    ``mosaic``: ``(height, width)`` samples, ``uint8`` for 8 bits or
    ``uint16`` for 10 or 12 (``bits`` says which; any other pairing of type
    and bits is refused); width and height even and at least 2 (mode 0) or
    4 (modes 1 and 2), and the colour frame of 16-bit samples under 2 GiB.
    Any array layout is taken (views, strides, Fortran order); samples above
    ``2**bits - 1`` give undefined colours. ``mode``: 0 bilinear,
    1 edge-directed, 2 edge-directed after green smoothing. ``sensor``: the
    sensor type code, which fixes the colour filter layout (required).
    ``gains``: white balance as three factors. ``matrix``: a 3 x 3 colour
    matrix of factors (None: no matrix), applied as the module's text says
    for each mode and depth. ``sharpness``: 1 none, 2 weak, 3 medium,
    4 strong. ``curves``: one tone curve or three (red, green, blue), each
    of 2**bits entries. ``black_level``: the luminance black-level cut,
    1 to 8, for 12-bit mode 2 of sensor types 9, 13 and 16 (the only
    conversions that apply it; elsewhere it is refused).
    ``bgr``: samples B, G, R instead of R, G, B. ``out``: a C-contiguous
    array of shape ``(height, width, 3)`` and the mosaic's type to fill.

    The mosaic is left as it was: modes 1 and 2 white-balance their source
    in place, so they convert a copy, unless ``overwrite_mosaic`` is true
    (for a mosaic that is not needed afterwards, such as a frame just
    loaded; it must then be C-contiguous and writable).

    Each thread keeps the mosaic copy and the work area of its last
    conversion for the next, up to 64 MiB each; a larger conversion's
    buffers are freed when it returns.
    """
    context = "Bayer conversion"
    src = np.asarray(mosaic)
    if src.dtype not in (np.uint8, np.uint16):
        raise invalid_image(context, "mosaic of type %s: mosaics are uint8 (8 bits) or uint16 (10 or 12 bits)"
                            % src.dtype)
    if bits is None:
        if src.dtype == np.uint16:
            raise invalid_image(context, "a uint16 mosaic needs bits=10 or bits=12: its samples' significant bits")
        bits = 8
    bits = as_count(bits, "bits", context)
    if MOSAIC_DTYPES.get(bits) != src.dtype:
        fits = [b for b, t in MOSAIC_DTYPES.items() if t == src.dtype]
        raise invalid_image(context, "a %s mosaic holds %s-bit samples, not %d-bit ones; mosaics are 8 bits in "
                            "uint8, 10 or 12 bits in uint16" % (src.dtype, " or ".join(map(str, fits)), bits))
    if src.ndim != 2:
        raise invalid_image(context, "a mosaic has the shape (height, width), not %s" % (src.shape,))
    check_frame_bytes(src.shape[0] * src.shape[1] * 3 * 2, context, "the colour frame (at 16-bit samples)")
    mode = as_count(mode, "mode", context)
    context = "Bayer conversion, mode %d at %d bits" % (mode, bits)
    param, curve_arrays = _param(mode, bits, sensor, gains, matrix, sharpness, curves, black_level, bgr, context)
    height, width = src.shape
    if mode == 0:
        src = np.ascontiguousarray(src)
    elif not overwrite_mosaic:
        # Modes 1 and 2 white-balance their source in place: they convert a
        # copy, in a buffer this thread keeps for the purpose (or one of
        # this call's, for a large mosaic).
        copy = _thread_buffer("mosaic", src.nbytes)[: src.nbytes].view(src.dtype).reshape(src.shape)
        np.copyto(copy, src)
        src = copy
    elif not (src.flags.c_contiguous and src.flags.writeable and src.flags.aligned):
        raise invalid_argument(context, "overwrite_mosaic needs a C-contiguous, writable mosaic")
    dst, dst_pointer, _ = writable(out, src.dtype, (height, width, 3), context, contiguous=True)
    desc = rec.ImageDesc(width, height, width * src.itemsize, bits, 0)
    lib = api()
    result = ctypes.c_uint32(0)
    work_bytes = ctypes.c_uint64(0)
    ok = lib.KIV_GetBayerWorkSize(ctypes.byref(desc), ctypes.byref(param), ctypes.byref(work_bytes),
                                  ctypes.byref(result))
    if ok:
        work = _thread_buffer("work", work_bytes.value)  # alive until the call returns
        ok = lib.KIV_Fil_BayerConvert(ctypes.byref(desc), src.ctypes.data, dst_pointer, work.ctypes.data,
                                      ctypes.byref(param), ctypes.byref(result))
        del work
    del curve_arrays
    if not ok:
        detail = ""
        smallest = 2 if mode == 0 else 4
        if result.value == KIV_RESULT_INVALID_IMAGE and (width % 2 or height % 2 or min(width, height) < smallest):
            detail = "width and height must be even and at least %d; the mosaic is %d x %d" % (smallest, width, height)
        raise error_for(result.value, context, detail)
    return dst
