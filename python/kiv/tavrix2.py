"""Tavrix2 camera recordings: the header of a series of data files, its
markers and defect list, and the repair and colour conversion of frames.

A Tavrix2 camera stores a recording as a ring of numbered data files in one
folder (``fil0000.dat``, ``fil0001.dat``, ...). :class:`Tavrix2Recording`
takes the path of any one of them; the library finds the whole series, puts
it in recording order and reads the header of the oldest file.
"""

import ctypes
import os
from typing import Any, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _records as rec
from ._frames import readable, writable
from ._library import api
from ._paths import PathArg, path_text
from .colour import Curves, fill_param, set_curves
from .errors import KIV_RESULT_INVALID_ARGUMENT, error_for, invalid_argument

Tavrix2Header = rec.Tavrix2Header

MAGIC = 0x4C4C4554  # "TELL" at byte 1536 of every data file
HEADER_END = 1796  # the header block ends with the head configuration word


def _not_recognised(path: str, header: rec.Tavrix2Header) -> str:
    """What the header the library read holds, where it failed its checks
    (the library keeps the fields read up to the first failed check)."""
    if header.magic != MAGIC:
        size = os.stat(path).st_size if os.path.isfile(path) else None
        if size is not None and size < HEADER_END:
            return ("the file holds %d bytes, less than the %d bytes of a Tavrix2 header"
                    % (size, HEADER_END))
        found = int(header.magic).to_bytes(4, "little")
        return ("bytes 1536 to 1539 hold %r (0x%08X) where a Tavrix2 data file holds b'TELL'"
                % (found, header.magic))
    for field, where in (("word1544", 1544), ("word1548", 1548)):
        if getattr(header, field) == 0:
            return "the word at byte %d (%s) is 0, which a Tavrix2 header never holds" % (where, field)
    if header.desc.height == 0 or header.desc.width == 0:
        return "the header gives a frame of %d x %d pixels" % (header.desc.width, header.desc.height)
    return "the header is not recognised"


class Tavrix2Recording:
    """The header of a Tavrix2 recording and the filters that use it.

    ``header`` is the library's header record (a :class:`ctypes.Structure`
    with typed fields: ``header.desc.width``, ``header.gainR1``,
    ``header.word1540``, ...). ``files`` lists the series' data files in
    recording order, oldest first; ``markers`` and ``defects`` are arrays.
    Reading the header takes none of the library's lock. A recording copies
    and pickles as its path: the copy reads the header afresh.
    """

    def __init__(self, path: PathArg) -> None:
        self.path = path_text(path)
        self.header = rec.Tavrix2Header()
        self.info = rec.Tavrix2Info(header=ctypes.pointer(self.header))
        result = ctypes.c_uint32(0)
        ok = api().KIV_Tavrix2FileGetHeaderW(self.path, ctypes.byref(self.info), ctypes.byref(result))
        if not ok:
            detail = ""
            if result.value == KIV_RESULT_INVALID_ARGUMENT:
                detail = _not_recognised(self.files[0] if self.header.fileCount else self.path, self.header)
            raise error_for(result.value, "%s: not readable as a Tavrix2 recording" % self.path, detail,
                            self.path)

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (self.path,))

    width = property(lambda self: self.info.desc.width, doc="pixels per line of the whole frame")
    height = property(lambda self: self.info.desc.height)
    bits = property(lambda self: self.info.desc.bitDepth, doc="8 or 16 (0: a format without defect map)")
    two_heads = property(lambda self: bool(self.info.twoHeads))

    @property
    def file_numbers(self) -> Tuple[int, ...]:
        """The numbers of the series' files, oldest first."""
        return tuple(self.header.files[: self.header.fileCount])

    @property
    def files(self) -> List[str]:
        """The paths of the series' files, oldest first (the file given,
        when it is a single file rather than part of a numbered series)."""
        numbers = self.file_numbers
        if not numbers:
            return [self.path]
        folder = os.path.dirname(self.path)
        ext = os.path.splitext(self.path)[1]
        return [os.path.join(folder, "fil%04d%s" % (n, ext)) for n in numbers]

    @property
    def markers(self) -> npt.NDArray[np.int32]:
        """The markers, relative to the reference marker (``int32``)."""
        return np.array(self.header.markers[: self.header.markerCount], dtype=np.int32)

    @property
    def defects(self) -> npt.NDArray[np.int64]:
        """The defective pixels as an array of shape (n, 2): columns x, y."""
        packed = np.array(self.header.defects[: self.header.defectCount], dtype=np.uint32)
        pairs: npt.NDArray[np.int64] = np.stack([packed >> 16, packed & 0xFFFF], axis=1).astype(np.int64)
        return pairs

    def _frame(self, frame: Any, context: str) -> npt.NDArray[Any]:
        if not (isinstance(frame, np.ndarray) and frame.flags.c_contiguous and frame.flags.writeable):
            raise invalid_argument(context, "the frame must be a writable, C-contiguous NumPy array")
        return readable(frame, np.uint8, (self.height, self.width), context)[0]

    def repair(self, frame: npt.NDArray[np.uint8], flip: bool = False) -> npt.NDArray[np.uint8]:
        """Repairs the listed defective pixels of a ``uint8`` frame of shape
        (height, width) in place, each from the mean of its usable
        neighbours of the same filter colour; returns the frame. ``flip``:
        the frame is stored upside down relative to the sensor."""
        array = self._frame(frame, "%s: defect repair" % self.path)
        api().KIV_Fil_TRX2_PixelDefRevision(array.ctypes.data, 1 if flip else 0, ctypes.byref(self.info))
        return array

    def to_colour(self, frame: npt.ArrayLike, mode: int = 1, sensor: Optional[int] = None,
                  matrix: Optional[npt.ArrayLike] = None, sharpness: int = 1, curves: Optional[Curves] = None,
                  bgr: bool = False, flip: bool = False,
                  out: Optional[npt.NDArray[np.uint8]] = None) -> npt.NDArray[np.uint8]:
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

    def __repr__(self) -> str:
        return "Tavrix2Recording(%r, %d x %d, %s, %d files)" % (
            self.path, self.width, self.height, "two heads" if self.two_heads else "one head",
            len(self.files))
