"""Tavrix2 camera recordings: the header of a series of data files, its
markers and defect list, and the repair and colour conversion of frames.

A Tavrix2 camera stores a recording as a ring of numbered data files in one
folder (``fil0000.dat``, ``fil0001.dat``, ...). :class:`Tavrix2Recording`
takes the path of any one of them; the library finds the whole series, puts
it in recording order and reads the header of the oldest file.
"""

import ctypes
import os

import numpy as np

from . import _records as rec
from ._frames import readable, writable
from ._library import api
from ._paths import path_text
from .colour import fill_param, set_curves
from .errors import KIV_RESULT_INVALID_ARGUMENT, check, error_for, invalid_argument

Tavrix2Header = rec.Tavrix2Header


class Tavrix2Recording:
    """The header of a Tavrix2 recording and the filters that use it.

    ``header`` is the library's header record (a :class:`ctypes.Structure`
    with typed fields: ``header.desc.width``, ``header.gainR1``,
    ``header.word1540``, ...). ``files`` lists the series' data files in
    recording order, oldest first; ``markers`` and ``defects`` are arrays.
    Reading the header takes none of the library's lock.
    """

    def __init__(self, path):
        self.path = path_text(path)
        self.header = rec.Tavrix2Header()
        self.info = rec.Tavrix2Info(header=ctypes.pointer(self.header))
        result = ctypes.c_uint32(0)
        ok = api().KIV_Tavrix2FileGetHeaderW(self.path, ctypes.byref(self.info), ctypes.byref(result))
        check(ok, result, "%s: not readable as a Tavrix2 recording" % self.path, filename=self.path)

    width = property(lambda self: self.info.desc.width, doc="pixels per line of the whole frame")
    height = property(lambda self: self.info.desc.height)
    bits = property(lambda self: self.info.desc.bitDepth, doc="8 or 16 (0: a format without defect map)")
    two_heads = property(lambda self: bool(self.info.twoHeads))

    @property
    def file_numbers(self):
        """The numbers of the series' files, oldest first."""
        return tuple(self.header.files[: self.header.fileCount])

    @property
    def files(self):
        """The paths of the series' files, oldest first (the file given,
        when it is a single file rather than part of a numbered series)."""
        numbers = self.file_numbers
        if not numbers:
            return [self.path]
        folder = os.path.dirname(self.path)
        ext = os.path.splitext(self.path)[1]
        return [os.path.join(folder, "fil%04d%s" % (n, ext)) for n in numbers]

    @property
    def markers(self):
        """The markers, relative to the reference marker (``int32``)."""
        return np.array(self.header.markers[: self.header.markerCount], dtype=np.int32)

    @property
    def defects(self):
        """The defective pixels as an array of shape (n, 2): columns x, y."""
        packed = np.array(self.header.defects[: self.header.defectCount], dtype=np.uint32)
        return np.stack([packed >> 16, packed & 0xFFFF], axis=1).astype(np.int64)

    def _frame(self, frame, context):
        if not (isinstance(frame, np.ndarray) and frame.flags.c_contiguous and frame.flags.writeable):
            raise invalid_argument(context, "the frame must be a writable, C-contiguous NumPy array")
        return readable(frame, np.uint8, (self.height, self.width), context)[0]

    def repair(self, frame, flip=False):
        """Repairs the listed defective pixels of a ``uint8`` frame of shape
        (height, width) in place, each from the mean of its usable
        neighbours of the same filter colour; returns the frame. ``flip``:
        the frame is stored upside down relative to the sensor."""
        array = self._frame(frame, "%s: defect repair" % self.path)
        api().KIV_Fil_TRX2_PixelDefRevision(array.ctypes.data, 1 if flip else 0, ctypes.byref(self.info))
        return array

    def to_colour(self, frame, mode=1, sensor=None, matrix=None, sharpness=1, curves=None, bgr=False, flip=False,
                  out=None):
        """The colour frame (``uint8``, shape (height, width, 3)) of a
        ``uint8`` frame of the recording: each colour head converted with
        its white-balance gains from the header, a grey head copied as grey.
        The other arguments mean what they mean for :func:`kiv.demosaic`.
        The frame given is left as it was."""
        context = "%s: Tavrix2 colour conversion" % self.path
        shape = (self.height, self.width)
        # The conversion may white-balance and mirror the frame in place: it
        # works on a copy.
        src = np.array(readable(frame, np.uint8, shape, context)[0], order="C", copy=True)
        dst, dst_pointer, _ = writable(out, np.uint8, shape + (3,), context, contiguous=True)
        param = rec.BayerParam()
        fill_param(param, mode, 8, sensor, None, matrix, sharpness, bgr, None, context)
        curve_arrays = set_curves(param, curves, 8, context)  # alive until the call returns
        result = ctypes.c_uint32(0)
        ok = api().KIV_Fil_TRX2_BayerConvert(src.ctypes.data, dst_pointer, 1 if flip else 0,
                                             ctypes.byref(self.info), ctypes.byref(param), ctypes.byref(result))
        del curve_arrays
        if not ok:
            detail = ""
            if result.value == KIV_RESULT_INVALID_ARGUMENT and not (self.header.colour1 or self.header.colour2):
                detail = "the recording has no colour head"
            raise error_for(result.value, context, detail)
        return dst

    def __repr__(self):
        return "Tavrix2Recording(%r, %d x %d, %s, %d files)" % (
            self.path, self.width, self.height, "two heads" if self.two_heads else "one head",
            len(self.files))
