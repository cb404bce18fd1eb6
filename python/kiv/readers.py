"""Reading recordings: MRAW files as sequences of frames, RAW files whole.

MRAW and RAW files record no geometry, so the reader is given the width,
height and bits per pixel the recording was written with (and the packing,
when it is not the natural one for the bits). Packed 10- and 12-bit samples
arrive widened to ``uint16``; colour pixels arrive R, G, B (B, G, R with
``bgr=True``). The library writes each frame straight into the array that
is returned.
"""

import collections
import collections.abc
import ctypes
import hashlib
import operator
import os
import threading
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _records as rec
from ._frames import Geometry, address, as_count, writable
from ._library import api
from ._open_file import OpenFile
from ._paths import PathArg, path_text
from .errors import KIV_RESULT_READ_ERROR, check, error_for, invalid_argument, invalid_image

if TYPE_CHECKING:  # dask is needed only by to_dask and open_dask
    from dask.array.core import Array as DaskArray

Frame = npt.NDArray[Any]
# What picks frames: an index, a slice, a list or array of indices (or a
# mask of booleans), optionally followed by what picks inside each frame.
FrameKey = Union[int, slice, Sequence[int], npt.NDArray[Any], Tuple[Any, ...], "ellipsis"]

# The bytes a Dask chunk holds by default.
DASK_CHUNK_BYTES = 128 << 20


def _load_param(geometry: Geometry, enhance: Optional[int], sensor_bits: Optional[int], threshold_shift: int,
                justify: bool, context: str) -> Optional[rec.LoadParam]:
    """The library's load parameters, or None for a plain load. enhance is
    the sensor type code of the camera: the library runs the load
    enhancement of those sensor types that have one."""
    if not justify:
        # justify matters only to the enhancement, which works on samples
        # moved down from bit 15 and moves them back up.
        if enhance is None or enhance is False:
            raise invalid_argument(context, "justify=False changes nothing without enhance: it tells the load "
                                   "enhancement that 16-bit samples were stored moved up to bit 15, and a plain "
                                   "load returns samples as they were stored")
        if geometry.packing != 16:
            raise invalid_argument(context, "justify=False is for 16-bit storage (packing 16), whose samples can "
                                   "be stored moved up to bit 15; packing %d samples never are" % geometry.packing)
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


def _fit(size: int, geometry: Geometry) -> str:
    """What the file holds for this geometry, for messages."""
    frame = geometry.stored_frame_bytes
    whole, rest = divmod(size, frame)
    if whole == 0:
        return ("the file's %d bytes are less than one frame of %s (%d bytes); the geometry is not the "
                "recording's, or the file was cut short" % (size, geometry.describe(), frame))
    return ("the file's %d bytes hold %d whole frame%s of %s (%d bytes each) and %d bytes more: it ends "
            "inside frame %d, or the geometry is not the recording's (allow_partial=True reads the whole "
            "frames)" % (size, whole, "" if whole == 1 else "s", geometry.describe(), frame, rest, whole))


class MrawReader(OpenFile):
    """The frames of an MRAW recording, as a sequence of NumPy arrays.

    ``len(r)`` is the number of whole frames; ``r[i]`` (negative ``i``
    counts from the end) is one frame; ``r[a:b:s]``, ``r[[i, j, ...]]`` and
    ``r[mask]`` (one boolean per frame) give the frames stacked in one array
    of shape ``(n, height, width)`` or ``(n, height, width, 3)``; what
    follows the frames in a tuple picks inside them as NumPy does
    (``r[i, y0:y1, x0:x1]``, ``r[..., 0]``, ``r[:, ::2, ::2]``: the frames
    are read whole, then cut). Iteration goes through the frames in order;
    ``frame in r``, ``r.index(frame)`` and ``r.count(frame)`` compare whole
    frames. Frames are ``uint8`` when stored at 8 bits, else ``uint16``.

    ``packing`` is the stored bits per sample (8, 10, 12 or 16; by default
    8, 10 or 12 when that is the bits per sample, else 16). ``enhance``
    takes the sensor type code of the camera: the library then runs the load
    enhancement of that sensor type, if it has one (``sensor_bits`` and
    ``threshold_shift`` steer it). ``justify=False``, with ``enhance`` and
    16-bit storage only, says the samples were stored moved up to bit 15
    (by a writer's ``justify=False``): the enhancement works on them moved
    down and returns them moved up again, as stored. A file whose size is
    not a whole number of frames is refused unless ``allow_partial`` is true.

    A reader copies and pickles as what it is, its path and arguments: the
    copy (``copy.copy``, ``copy.deepcopy``, or ``pickle`` in another
    process) opens the file afresh, with a stream of its own.

    Loads hold the library's process-wide lock: loads from several threads
    are safe and run one after another.
    """

    _role = "reader"
    _finish_words = "cannot be closed"

    def __init__(self, path: PathArg, width: int, height: int, bits: int, packing: Optional[int] = None,
                 enhance: Optional[int] = None, *, sensor_bits: Optional[int] = None, threshold_shift: int = 0,
                 justify: bool = True, bgr: bool = False, allow_partial: bool = False) -> None:
        self.path = path_text(path)
        self._closed = True
        self._lock = threading.Lock()
        context = self.path
        self.geometry = g = Geometry(width, height, bits, packing, context)
        self.bgr = bool(bgr)
        param = _load_param(g, enhance, sensor_bits, threshold_shift, justify, context)
        # What opens the same reader again: for copies, pickles and Dask.
        self._recipe: Dict[str, Any] = dict(
            path=self.path, width=g.width, height=g.height, bits=g.bits, packing=g.packing, enhance=enhance,
            sensor_bits=sensor_bits, threshold_shift=threshold_shift, justify=bool(justify), bgr=self.bgr,
            allow_partial=bool(allow_partial))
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
        self._count: int = self._handle.frameCount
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

    def __reduce__(self) -> Tuple[Any, ...]:
        return (_reopen, (type(self), tuple(sorted(self._recipe.items()))))

    def __len__(self) -> int:
        return self._count

    def _position(self, index: Any) -> int:
        i = index if type(index) is int else operator.index(index)
        n = self._count
        if i < 0:
            i += n
        if not 0 <= i < n:
            raise IndexError("frame %d of %s, which holds %d frames" % (operator.index(index), self.path, n))
        return int(i)

    def read(self, index: int, out: Optional[Frame] = None) -> Frame:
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

    def _failed(self, i: int, code: int) -> None:
        g = self.geometry
        detail = ""
        if code == KIV_RESULT_READ_ERROR:
            size = os.stat(self.path).st_size if os.path.exists(self.path) else 0
            if size < (i + 1) * g.stored_frame_bytes:
                detail = "the file has become shorter: " + _fit(size, g)
        raise error_for(code, "%s: frame %d cannot be loaded" % (self.path, i), detail, self.path)

    def _stack(self, positions: Sequence[int]) -> Frame:
        g = self.geometry
        out = np.empty((len(positions),) + g.shape, g.dtype)
        for k, i in enumerate(positions):
            self.read(i, out[k])
        return out

    def _picks(self, key: Any) -> Optional[List[int]]:
        """The frame positions a slice, a list of indices or a mask picks;
        None for a single index."""
        if isinstance(key, slice):
            return list(range(*key.indices(self._count)))
        try:
            operator.index(key)
            return None
        except TypeError:
            pass
        picks = np.asarray(key)
        if picks.size == 0 and picks.ndim == 1:
            return []
        if picks.ndim == 1 and picks.dtype == np.bool_:
            if len(picks) != self._count:
                raise IndexError("a mask of %d booleans for %s, which holds %d frames"
                                 % (len(picks), self.path, self._count))
            chosen: List[int] = np.flatnonzero(picks).tolist()
            return chosen
        if picks.ndim != 1 or picks.dtype.kind not in "iu":
            raise TypeError("frames are picked by an int, a slice, a list of ints or a mask of booleans, not %r"
                            % (key,)) from None
        return [self._position(i) for i in picks.tolist()]

    def _split(self, key: Tuple[Any, ...]) -> Tuple[Any, Tuple[Any, ...]]:
        """(what picks frames, what picks inside them) of a tuple key, with
        its Ellipsis spelt out."""
        if any(k is None for k in key):
            raise IndexError("np.newaxis is not taken by a reader; add axes to the array it returns")
        if sum(1 for k in key if k is Ellipsis) > 1:
            raise IndexError("an index can only have a single ellipsis ('...')")
        if any(k is Ellipsis for k in key):
            at = next(i for i, k in enumerate(key) if k is Ellipsis)
            spelt = 1 + len(self.geometry.shape) - (len(key) - 1)
            key = key[:at] + (slice(None),) * max(spelt, 0) + key[at + 1:]
        if not key:
            return slice(None), ()
        return key[0], tuple(key[1:])

    def __getitem__(self, key: FrameKey) -> Frame:
        inside: Tuple[Any, ...] = ()
        if key is Ellipsis:
            key = (key,)
        if isinstance(key, tuple):
            key, inside = self._split(key)
        picks = self._picks(key)
        if picks is None:
            frame = self.read(key)  # type: ignore[arg-type]
            one: Frame = frame[inside] if inside else frame
            return one
        stack = self._stack(picks)
        cut: Frame = stack[(slice(None),) + inside] if inside else stack
        return cut

    def __iter__(self) -> Iterator[Frame]:
        for i in range(self._count):
            yield self.read(i)

    def __reversed__(self) -> Iterator[Frame]:
        for i in range(self._count - 1, -1, -1):
            yield self.read(i)

    def _matches(self, value: Any) -> Tuple[Frame, bool]:
        """(value as an array, whether it can equal a frame at all)."""
        try:
            array = np.asarray(value)
        except (TypeError, ValueError):
            return np.empty(0), False
        return array, array.shape == self.geometry.shape and array.dtype.kind in "biuf"

    def __contains__(self, value: object) -> bool:
        array, possible = self._matches(value)
        return possible and any(np.array_equal(frame, array) for frame in self)

    def index(self, value: Any, start: int = 0, stop: Optional[int] = None) -> int:
        """The position of the first frame equal to value (whole-frame
        comparison), from start to stop; ValueError when none is."""
        array, possible = self._matches(value)
        if possible:
            for i in range(*slice(start, stop).indices(self._count)):
                if np.array_equal(self.read(i), array):
                    return i
        raise ValueError("the frame is not in %s" % self.path)

    def count(self, value: Any) -> int:
        """How many frames equal value (whole-frame comparison)."""
        array, possible = self._matches(value)
        return sum(1 for frame in self if np.array_equal(frame, array)) if possible else 0

    def to_dask(self, frames_per_chunk: Optional[int] = None) -> "DaskArray":
        """The recording as a lazy Dask array of shape ``r.shape``, in chunks
        of ``frames_per_chunk`` whole frames (by default about 128 MiB).

        Nothing is read here: each chunk is read when it is computed, by
        the worker that computes it, through a reader that worker opens
        itself (and keeps for the next chunk), so a recording larger than
        the memory of every machine runs on ``dask.distributed`` with only
        the chunks in work in memory. A chunk takes ``frames_per_chunk``
        frames of ``r.dtype`` in the worker's memory, what is computed from
        it aside."""
        return _dask_array(self, frames_per_chunk)

    def _finish(self, result: ctypes.c_uint32) -> Optional[int]:
        ok: int = api().KIV_MRAWFileLoadClose(self._handle_ref, ctypes.byref(result))
        return ok

    def __repr__(self) -> str:
        return "MrawReader(%r, %s, %d frames%s)" % (self.path, self.geometry.describe(), self._count,
                                                     ", closed" if self._closed else "")


# A reader is a sequence of frames (isinstance(r, collections.abc.Sequence)).
collections.abc.Sequence.register(MrawReader)


def _reopen(cls: Any, recipe: Tuple[Tuple[str, Any], ...]) -> MrawReader:
    """A reader opened afresh from what another reader was opened with."""
    reader: MrawReader = cls(**dict(recipe))
    return reader


# The readers a Dask worker process keeps open between chunks, by recipe.
_worker_readers: "collections.OrderedDict[Tuple[Any, ...], MrawReader]" = collections.OrderedDict()
_worker_lock = threading.Lock()
_WORKER_READERS_KEPT = 16


def _read_chunk(cls: Any, recipe: Tuple[Tuple[str, Any], ...], start: int, stop: int) -> Frame:
    """Frames start to stop of a recording, read in this process."""
    key = (os.getpid(), cls, recipe)
    with _worker_lock:
        reader = _worker_readers.pop(key, None)
    if reader is None or reader.closed:
        reader = _reopen(cls, recipe)
    try:
        return reader[start:stop]
    finally:
        with _worker_lock:
            _worker_readers[key] = reader
            while len(_worker_readers) > _WORKER_READERS_KEPT:
                _worker_readers.popitem(last=False)[1].close()


def _dask_array(reader: MrawReader, frames_per_chunk: Optional[int]) -> "DaskArray":
    from dask.array.core import Array

    g = reader.geometry
    frame_bytes = g.height * g.line_bytes
    if frames_per_chunk is None:
        per = max(1, DASK_CHUNK_BYTES // frame_bytes)
    else:
        per = as_count(frames_per_chunk, "frames_per_chunk", reader.path, 1)
    n = len(reader)
    recipe = tuple(sorted(reader._recipe.items()))
    stat = os.stat(reader.path)
    # Names the chunks after what they hold: the same recording read the
    # same way is the same array to Dask.
    identity = repr((type(reader).__qualname__, recipe, n, per, stat.st_mtime_ns, stat.st_size))
    name = "kiv-frames-" + hashlib.sha1(identity.encode("utf-8", "surrogateescape")).hexdigest()
    starts = list(range(0, n, per))
    inner = (0,) * len(g.shape)
    graph = {(name, k) + inner: (_read_chunk, type(reader), recipe, start, min(start + per, n))
             for k, start in enumerate(starts)}
    chunks = (tuple(min(per, n - s) for s in starts) or (0,),) + tuple((d,) for d in g.shape)
    array: DaskArray = Array(graph, name, chunks, dtype=g.dtype)  # type: ignore[no-untyped-call]
    return array


def open_dask(path: PathArg, width: int, height: int, bits: int, packing: Optional[int] = None,
              enhance: Optional[int] = None, *, frames_per_chunk: Optional[int] = None,
              **options: Any) -> "DaskArray":
    """An MRAW recording as a lazy Dask array: ``MrawReader(...).to_dask()``.
    The arguments mean what they mean for :class:`MrawReader`; the file is
    opened here only to count its frames."""
    with MrawReader(path, width, height, bits, packing, enhance, **options) as reader:
        return reader.to_dask(frames_per_chunk)


def read_raw(path: PathArg, width: int, height: int, bits: int, packing: Optional[int] = None,
             enhance: Optional[int] = None, *, sensor_bits: Optional[int] = None, threshold_shift: int = 0,
             justify: bool = True, bgr: bool = False, out: Optional[Frame] = None) -> Frame:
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
