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
"""

import ctypes
import functools
import math
import threading

import numpy as np

from . import _records as rec
from ._frames import as_count, writable
from ._library import api
from .errors import (KIV_RESULT_INVALID_IMAGE, KIV_RESULT_UNSUPPORTED_SENSOR, check, error_for, invalid_argument,
                     invalid_image)

_scales = {}
_scales_lock = threading.Lock()
_per_thread = threading.local()  # each thread's work area and mosaic copy


def sensor_types(mode, bits):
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


def bayer_scales(mode, bits, sensor):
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


def _fixed(factor, shift, what, low, high, context):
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


def fill_param(param, mode, bits, sensor, gains, matrix, sharpness, bgr, black_level, context):
    """Fills a KIV_BayerParam from factors (gains None: the caller sets them)."""
    if sensor is None:
        raise invalid_argument(context, "give sensor=, the sensor type code that fixes the colour filter layout")
    gain_shift, matrix_shift = bayer_scales(mode, bits, sensor)
    param.mode = mode
    param.sensorType = sensor
    param.channelOrder = 1 if bgr else 0
    param.sharpness = as_count(sharpness, "sharpness", context)
    param.blackLevelCut = 0 if black_level is None else as_count(black_level, "black_level", context, 1, 8)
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


def set_curves(param, curves, bits, context):
    """Points the record at three tone curves of 2**bits entries; returns
    the arrays, which must stay alive for the call."""
    if curves is None:
        return None
    dtype = np.uint8 if bits == 8 else np.uint16
    entries = 1 << bits
    given = curves if isinstance(curves, (list, tuple)) else np.asarray(curves)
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


def _thread_buffer(name, nbytes):
    """This thread's buffer called name, grown to at least nbytes (and at
    least one byte); returned as a uint8 array."""
    area = getattr(_per_thread, name, None)
    if area is None or area.size < nbytes:
        area = np.empty(max(nbytes, 1), np.uint8)
        setattr(_per_thread, name, area)
    return area


@functools.lru_cache(maxsize=256)
def _prepared(mode, bits, sensor, gains, sharpness, black_level, bgr):
    """The bytes of the parameter record of a conversion without matrix or
    curves: the one most often repeated frame after frame."""
    param = rec.BayerParam()
    fill_param(param, mode, bits, sensor, gains, None, sharpness, bgr, black_level,
               "Bayer conversion, mode %d at %d bits" % (mode, bits))
    return bytes(param)


def _param(mode, bits, sensor, gains, matrix, sharpness, curves, black_level, bgr, context):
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


def demosaic(mosaic, mode=1, sensor=None, gains=(1, 1, 1), matrix=None, sharpness=1, curves=None,
             black_level=None, bgr=False, out=None, *, bits=None, overwrite_mosaic=False):
    """The colour frame of a Bayer mosaic.

    ``mosaic``: ``(height, width)`` samples, ``uint8`` (8 bits) or
    ``uint16`` (then ``bits`` must say 10 or 12); width and height even and
    at least 2 (mode 0) or 4 (modes 1 and 2). ``mode``: 0 bilinear,
    1 edge-directed, 2 edge-directed after green smoothing. ``sensor``: the
    sensor type code, which fixes the colour filter layout (required).
    ``gains``: white balance as three factors. ``matrix``: a 3 x 3 colour
    matrix of factors (None: no matrix). ``sharpness``: 1 none, 2 weak,
    3 medium, 4 strong. ``curves``: one tone curve or three (red, green,
    blue), each of 2**bits entries. ``black_level``: the luminance
    black-level cut, 1 to 8 (12-bit mode 2 of the sensor types that use it).
    ``bgr``: samples B, G, R instead of R, G, B. ``out``: a C-contiguous
    array of shape ``(height, width, 3)`` and the mosaic's type to fill.

    The mosaic is left as it was: modes 1 and 2 white-balance their source
    in place, so they convert a copy, unless ``overwrite_mosaic`` is true
    (for a mosaic that is not needed afterwards, such as a frame just
    loaded; it must then be C-contiguous and writable).
    """
    context = "Bayer conversion"
    src = np.asarray(mosaic)
    if src.dtype == np.uint8:
        if bits not in (None, 8):
            raise invalid_image(context, "a uint8 mosaic holds 8-bit samples, not %s" % (bits,))
        bits = 8
    elif src.dtype == np.uint16:
        if bits is None:
            raise invalid_image(context, "a uint16 mosaic needs bits=10 or bits=12: its samples' significant bits")
        bits = as_count(bits, "bits", context)
    else:
        raise invalid_image(context, "mosaic of type %s: mosaics are uint8 or uint16" % src.dtype)
    if src.ndim != 2:
        raise invalid_image(context, "a mosaic has the shape (height, width), not %s" % (src.shape,))
    mode = as_count(mode, "mode", context)
    context = "Bayer conversion, mode %d at %d bits" % (mode, bits)
    param, curve_arrays = _param(mode, bits, sensor, gains, matrix, sharpness, curves, black_level, bgr, context)
    height, width = src.shape
    if mode == 0:
        src = np.ascontiguousarray(src)
    elif not overwrite_mosaic:
        # Modes 1 and 2 white-balance their source in place: they convert a
        # copy, in a buffer this thread keeps for the purpose.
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
        work = _thread_buffer("work", work_bytes.value).ctypes.data
        ok = lib.KIV_Fil_BayerConvert(ctypes.byref(desc), src.ctypes.data, dst_pointer, work, ctypes.byref(param),
                                      ctypes.byref(result))
    del curve_arrays
    if not ok:
        detail = ""
        smallest = 2 if mode == 0 else 4
        if result.value == KIV_RESULT_INVALID_IMAGE and (width % 2 or height % 2 or min(width, height) < smallest):
            detail = "width and height must be even and at least %d; the mosaic is %d x %d" % (smallest, width, height)
        raise error_for(result.value, context, detail)
    return dst
