"""Reading recordings: MRAW files as sequences of frames, RAW files whole.

MRAW and RAW files record no geometry, so the reader is given the width,
height and bits per pixel the recording was written with (and the packing,
when it is not the natural one for the bits). Packed 10- and 12-bit samples
arrive widened to ``uint16``; colour pixels arrive R, G, B (B, G, R with
``bgr=True``). The library writes each frame straight into the array that
is returned.
"""

import collections.abc
import ctypes
import operator
import os
import threading

import numpy as np

from . import _records as rec
from ._frames import Geometry, address, as_count, writable
from ._library import api
from ._open_file import OpenFile
from ._paths import path_text
from .errors import KIV_RESULT_READ_ERROR, check, error_for, invalid_argument, invalid_image


def _load_param(geometry, enhance, sensor_bits, threshold_shift, justify, context):
    """The library's load parameters, or None for a plain load. enhance is
    the sensor type code of the camera: the library runs the load
    enhancement of those sensor types that have one."""
    if enhance is None or enhance is False:
        return None
    if enhance is True:
        raise invalid_argument(context, "enhance takes the sensor type code of the camera, not True")
    sensor = as_count(enhance, "enhance (sensor type)", context)
    if sensor_bits is None:
        sensor_bits = geometry.bits // geometry.channels
    return rec.LoadParam(sensorType=sensor, noEnhance=0,
                         sensorBits=as_count(sensor_bits, "sensor_bits", context, 1, 16),
                         justify=1 if justify else 0,
                         thresholdShift=as_count(threshold_shift, "threshold_shift", context, 0, 31))


def _fit(size, geometry):
    """What the file holds for this geometry, for messages."""
    frame = geometry.stored_frame_bytes
    whole, rest = divmod(size, frame)
    if whole == 0:
        return ("the file's %d bytes are less than one frame of %s (%d bytes); the geometry is not the "
                "recording's, or the file was cut short" % (size, geometry.describe(), frame))
    return ("the file's %d bytes hold %d whole frame%s of %s (%d bytes each) and %d bytes more: it ends "
            "inside frame %d, or the geometry is not the recording's (allow_partial=True reads the whole "
            "frames)" % (size, whole, "" if whole == 1 else "s", geometry.describe(), frame, rest, whole))


class MrawReader(OpenFile, collections.abc.Sequence):
    """The frames of an MRAW recording, as a sequence of NumPy arrays.

    ``len(r)`` is the number of whole frames; ``r[i]`` (negative ``i``
    counts from the end) is one frame; ``r[a:b:s]`` and ``r[[i, j, ...]]``
    give the frames stacked in one array of shape ``(n, height, width)`` or
    ``(n, height, width, 3)``; iteration goes through the frames in order.
    Frames are ``uint8`` when stored at 8 bits, else ``uint16``.

    ``packing`` is the stored bits per sample (8, 10, 12 or 16; by default
    8, 10 or 12 when that is the bits per sample, else 16). ``enhance``
    takes the sensor type code of the camera: the library then runs the load
    enhancement of that sensor type, if it has one (``sensor_bits`` and
    ``threshold_shift`` steer it; ``justify=False`` says 16-bit samples were
    stored moved up to bit 15). A file whose size is not a whole number of
    frames is refused unless ``allow_partial`` is true.

    Loads hold the library's process-wide lock: loads from several threads
    are safe and run one after another.
    """

    _role = "reader"
    _finish_words = "cannot be closed"

    def __init__(self, path, width, height, bits, packing=None, enhance=None, *, sensor_bits=None,
                 threshold_shift=0, justify=True, bgr=False, allow_partial=False):
        self.path = path_text(path)
        self._closed = True
        self._lock = threading.Lock()
        context = self.path
        self.geometry = g = Geometry(width, height, bits, packing, context)
        self.bgr = bool(bgr)
        param = _load_param(g, enhance, sensor_bits, threshold_shift, justify, context)
        self._handle = rec.MrawHandle()
        self._handle_ref = ctypes.byref(self._handle)
        self._result = ctypes.c_uint32(0)
        self._result_ref = ctypes.byref(self._result)
        self._pitch = g.line_bytes
        desc = g.desc(self.bgr)
        lib = api()
        self._load = lib.KIV_MRAWFileLoad
        result = ctypes.c_uint32(0)
        if param is None:
            ok = lib.KIV_MRAWFileLoadOpenW(self.path, ctypes.byref(desc), self._handle_ref, g.depth_code,
                                           ctypes.byref(result))
        else:
            ok = lib.KIV_MRAWFileLoadOpen2W(self.path, ctypes.byref(desc), self._handle_ref, g.depth_code,
                                            ctypes.byref(param), ctypes.byref(result))
        check(ok, result, "%s: cannot be opened for reading" % context, filename=self.path)
        self._closed = False
        self._count = self._handle.frameCount
        size = os.stat(self.path).st_size
        self.trailing_bytes = size - self._count * g.stored_frame_bytes
        if self.trailing_bytes and not allow_partial:
            self.close()
            raise invalid_image("%s: the geometry given does not fit the file" % context, _fit(size, g))

    # The geometry of the frames.
    width = property(lambda self: self.geometry.width)
    height = property(lambda self: self.geometry.height)
    bits = property(lambda self: self.geometry.bits)
    packing = property(lambda self: self.geometry.packing)
    channels = property(lambda self: self.geometry.channels)
    dtype = property(lambda self: self.geometry.dtype)
    frame_shape = property(lambda self: self.geometry.shape)
    frame_bytes = property(lambda self: self.geometry.stored_frame_bytes, doc="bytes of one stored frame")
    shape = property(lambda self: (self._count,) + self.geometry.shape)

    def __len__(self):
        return self._count

    def _position(self, index):
        i = index if type(index) is int else operator.index(index)
        n = self._count
        if i < 0:
            i += n
        if not 0 <= i < n:
            raise IndexError("frame %d of %s, which holds %d frames" % (operator.index(index), self.path, n))
        return i

    def read(self, index, out=None):
        """Frame ``index`` as an array; into ``out`` when given (an array of
        the frame's type and shape whose rows are contiguous)."""
        i = self._position(index)
        g = self.geometry
        if out is None:  # the common case, kept short: a new contiguous array
            array = np.empty(g.shape, g.dtype)
            pointer, pitch = address(array), g.line_bytes
        else:
            array, pointer, pitch = writable(out, g.dtype, g.shape, self.path)
        with self._lock:
            self._refuse_closed("frame %d" % i)
            if pitch != self._pitch:
                self._handle.desc.lineBytes = self._pitch = pitch
            ok = self._load(self._handle_ref, pointer, i, self._result_ref)
            code = self._result.value
        if not ok:
            self._failed(i, code)
        return array

    def _failed(self, i, code):
        g = self.geometry
        detail = ""
        if code == KIV_RESULT_READ_ERROR:
            size = os.stat(self.path).st_size if os.path.exists(self.path) else 0
            if size < (i + 1) * g.stored_frame_bytes:
                detail = "the file has become shorter: " + _fit(size, g)
        raise error_for(code, "%s: frame %d cannot be loaded" % (self.path, i), detail, self.path)

    def _stack(self, positions):
        g = self.geometry
        out = np.empty((len(positions),) + g.shape, g.dtype)
        for k, i in enumerate(positions):
            self.read(i, out[k])
        return out

    def __getitem__(self, key):
        if isinstance(key, slice):
            return self._stack(range(*key.indices(self._count)))
        try:
            operator.index(key)
        except TypeError:
            picks = np.asarray(key)
            if picks.ndim != 1 or picks.dtype.kind not in "iu":
                raise TypeError("frames are picked by an int, a slice or a list of ints, not %r" % (key,)) from None
            return self._stack([self._position(i) for i in picks.tolist()])
        return self.read(key)

    def __iter__(self):
        for i in range(self._count):
            yield self.read(i)

    def _finish(self, result):
        return api().KIV_MRAWFileLoadClose(self._handle_ref, ctypes.byref(result))

    def __repr__(self):
        return "MrawReader(%r, %s, %d frames%s)" % (self.path, self.geometry.describe(), self._count,
                                                     ", closed" if self._closed else "")


def read_raw(path, width, height, bits, packing=None, enhance=None, *, sensor_bits=None, threshold_shift=0,
             justify=True, bgr=False, out=None):
    """The frame of a RAW or RAW16 file (or frame 0 of an MRAW file) as an
    array. The arguments mean what they mean for :class:`MrawReader`: a RAW
    file is packing 8, a RAW16 file packing 16."""
    path = path_text(path)
    g = Geometry(width, height, bits, packing, path)
    param = _load_param(g, enhance, sensor_bits, threshold_shift, justify, path)
    array, pointer, pitch = writable(out, g.dtype, g.shape, path)
    desc = g.desc(bgr, pitch)
    result = ctypes.c_uint32(0)
    lib = api()
    if param is None:
        ok = lib.KIV_RAWFileLoadW(path, ctypes.byref(desc), g.depth_code, pointer, ctypes.byref(result))
    else:
        ok = lib.KIV_RAWFileLoad2W(path, ctypes.byref(desc), g.depth_code, pointer, ctypes.byref(param),
                                   ctypes.byref(result))
    if not ok:
        detail = ""
        if result.value == KIV_RESULT_READ_ERROR and os.path.isfile(path):
            size = os.stat(path).st_size
            if size < g.stored_frame_bytes:
                detail = _fit(size, g)
        raise error_for(result.value, "%s: cannot be read" % path, detail, path)
    return array
