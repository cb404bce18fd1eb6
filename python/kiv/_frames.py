"""Frame geometry and the NumPy arrays that carry frames.

A frame is described as the library describes it: width, height and bits
per pixel (8 to 16 for one sample per pixel, 24 to 48 for three), plus the
bits each sample takes in a file (the packing: 8, 10, 12 or 16). In memory a
frame is a ``uint8`` array when it is stored at 8 bits and a ``uint16``
array otherwise, of shape ``(height, width)`` or ``(height, width, 3)``.

The helpers here turn that description into the library's image
descriptor, check arrays handed to the library (type, shape, layout) and
hand back the pointer and line pitch the library writes to or reads from,
without copying when the array's rows can be used as they are.
"""

import ctypes
import operator
from typing import Any, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _records as rec
from .errors import invalid_argument, invalid_image

Array = npt.NDArray[Any]

# One frame, line or buffer the library handles is under 2 GiB.
MAX_FRAME_BYTES = 1 << 31

COLOR_MONO = 0
COLOR_BGR = 1
COLOR_RGB = 2

# Depth codes of the MRAW writer and the readers, by stored bits per sample.
DEPTH_CODES = {8: 0, 10: 1, 12: 2, 16: 3}


def as_count(value: Any, what: str, context: str, low: int = 0, high: int = 0xFFFFFFFF) -> int:
    """value as an int in [low, high], else KivValueError (result 3)."""
    try:
        n = operator.index(value)
    except TypeError:
        raise invalid_argument(context, "%s must be a whole number, not %r" % (what, value)) from None
    if not low <= n <= high:
        raise invalid_argument(context, "%s %d lies outside %d..%d" % (what, n, low, high))
    return n


def check_frame_bytes(nbytes: int, context: str, what: str = "one frame") -> None:
    """Refuses (result 7) a frame of 2 GiB or more, naming the limit."""
    if nbytes >= MAX_FRAME_BYTES:
        raise invalid_image(context, "%s takes %d bytes; the library takes frames under 2 GiB (%d bytes)"
                            % (what, nbytes, MAX_FRAME_BYTES))


class Geometry:
    """Width, height, bits per pixel and packing of the frames of one file."""

    def __init__(self, width: Any, height: Any, bits: Any, packing: Any, context: str) -> None:
        self.width = as_count(width, "width", context, 1)
        self.height = as_count(height, "height", context, 1)
        self.bits = as_count(bits, "bits", context, 1, 0xFFFF)
        # Three samples per pixel above 16 bits per pixel, and above 8 when
        # the samples are stored in bytes (as the file format counts them).
        if packing is None:
            channels = 3 if self.bits > 16 else 1
            per_sample = self.bits // channels
            packing = per_sample if per_sample in (8, 10, 12) else 16
        packing = as_count(packing, "packing", context, 0, 0xFFFF)
        if packing not in DEPTH_CODES:
            raise invalid_argument(context, "packing %d: samples are stored at 8, 10, 12 or 16 bits" % packing)
        self.packing = packing
        self.channels = 3 if self.bits > 16 or (packing == 8 and self.bits > 8) else 1
        self.dtype = np.dtype(np.uint8 if packing == 8 else np.uint16)
        self.shape = (self.height, self.width) if self.channels == 1 else (self.height, self.width, 3)
        self.line_bytes = self.width * self.channels * self.dtype.itemsize
        row_bits = self.width * self.channels * packing
        self.stored_frame_bytes = self.height * ((row_bits + 7) // 8)
        check_frame_bytes(max(self.height * self.line_bytes, self.stored_frame_bytes), context,
                          "one frame of %s" % self.describe())

    @property
    def depth_code(self) -> int:
        return DEPTH_CODES[self.packing]

    def desc(self, bgr: bool = False, line_bytes: Optional[int] = None) -> rec.ImageDesc:
        return rec.ImageDesc(self.width, self.height, self.line_bytes if line_bytes is None else line_bytes,
                             self.bits, colour_order(self.channels, bgr))

    def describe(self) -> str:
        """e.g. '1024 x 1024, 12 bits per pixel stored at 12'."""
        return "%d x %d, %d bits per pixel stored at %d" % (self.width, self.height, self.bits, self.packing)


def colour_order(channels: int, bgr: bool) -> int:
    if channels == 1:
        return COLOR_MONO
    return COLOR_BGR if bgr else COLOR_RGB


def frame_channels(shape: Tuple[int, ...], context: str) -> int:
    """1 for (height, width), 3 for (height, width, 3); else result 7."""
    if len(shape) == 2:
        return 1
    if len(shape) == 3 and shape[2] == 3:
        return 3
    raise invalid_image(context, "a frame has the shape (height, width) or (height, width, 3), not %s"
                        % (tuple(shape),))


def check_dtype(array: Array, dtype: npt.DTypeLike, context: str, what: str = "frame") -> None:
    if array.dtype != dtype:
        raise invalid_image(context, "%s of type %s: this takes %s samples" % (what, array.dtype, np.dtype(dtype)))


def rows_usable(array: Array) -> bool:
    """True when each row of array is contiguous, rows lie at a positive
    pitch, and the array is aligned: the library can read it in place."""
    if not array.flags.aligned or array.ndim < 2:
        return False
    item = array.itemsize
    inner = item * (array.shape[2] if array.ndim == 3 else 1)
    if array.ndim == 3 and array.shape[2] > 1 and array.strides[2] != item:
        return False
    if array.shape[1] > 1 and array.strides[1] != inner:
        return False
    return array.shape[0] == 1 or array.strides[0] >= inner * array.shape[1]


def line_pitch(array: Array) -> int:
    """The bytes from one row of array to the next, as the library takes
    it: a single row (a broadcast one too, of stride 0) is its own length."""
    if array.shape[0] > 1:
        return int(array.strides[0])
    return int(array.shape[1]) * (int(array.shape[2]) if array.ndim == 3 else 1) * array.itemsize


def readable(frame: Any, dtype: npt.DTypeLike, shape: Tuple[int, ...], context: str, what: str = "frame",
             contiguous: bool = False) -> Tuple[Array, int, int]:
    """(array, pointer, line pitch) of a frame the library reads. Checks the
    type and shape; copies only when the rows cannot be read in place (or,
    with contiguous, when they are not one after another: for the writers
    that take the line pitch once, at open)."""
    array = np.asarray(frame)
    check_dtype(array, dtype, context, what)
    if tuple(array.shape) != tuple(shape):
        raise invalid_image(context, "%s of shape %s: this takes %s" % (what, tuple(array.shape), tuple(shape)))
    check_frame_bytes(array.shape[0] * max(line_pitch(array), array[:1].nbytes), context, "the %s" % what)
    if not (array.flags.c_contiguous and array.flags.aligned if contiguous else rows_usable(array)):
        array = np.ascontiguousarray(array)
    return array, int(array.ctypes.data), line_pitch(array)


def address(array: Array) -> int:
    """The address of a writable array's first byte (a shorter way than
    ``array.ctypes.data`` where the array exports a writable buffer)."""
    try:
        return ctypes.addressof(ctypes.c_char.from_buffer(array))  # type: ignore[arg-type]
    except (TypeError, ValueError, BufferError):
        return int(array.ctypes.data)


def writable(out: Optional[Array], dtype: npt.DTypeLike, shape: Tuple[int, ...], context: str,
             contiguous: bool = False) -> Tuple[Array, int, int]:
    """(array, pointer, line pitch) of an array the library fills: a new
    one when out is None, else out, checked (type, shape, writable, rows in
    place; whole array contiguous when the library takes no pitch)."""
    if out is None:
        array = np.empty(shape, dtype)
        return array, address(array), line_pitch(array)
    if (type(out) is np.ndarray and out.dtype == dtype and out.shape == shape and out.flags.c_contiguous
            and out.flags.writeable):
        return out, address(out), line_pitch(out)
    if not isinstance(out, np.ndarray):
        raise invalid_argument(context, "out must be a NumPy array")
    check_dtype(out, dtype, context, "out")
    if tuple(out.shape) != tuple(shape):
        raise invalid_image(context, "out of shape %s: this fills %s" % (tuple(out.shape), tuple(shape)))
    if not out.flags.writeable:
        raise invalid_argument(context, "out is read-only")
    if not (out.flags.c_contiguous if contiguous else rows_usable(out)):
        raise invalid_argument(context, "out must have contiguous rows%s" % ("" if not contiguous else
                                                                             " and no gaps between them"))
    return out, int(out.ctypes.data), line_pitch(out)
