"""kiv: high-speed camera recordings and Bayer colour conversion as NumPy
arrays, over the kiv library's C interface.

Reading and converting::

    import kiv
    with kiv.MrawReader("rec.mraw", 1024, 1024, 12) as r:
        print(len(r), r[5].mean())
        rgb = kiv.demosaic(r[42], sensor=10, bits=12, gains=(1.6, 1, 1.4))

Readers: :class:`MrawReader` (a sequence of frames; ``.to_dask()`` and
:func:`open_dask` for recordings larger than memory), :func:`read_raw`.
Writers: :class:`MrawWriter`, :func:`save_raw`, :func:`save_raw16`,
:func:`save_bmp`, :class:`TiffWriter`, :class:`AviWriter`. Colour:
:func:`demosaic`, :func:`sensor_types`, :func:`bayer_scales`. Tavrix2
recordings: :class:`Tavrix2Recording`. Threads: :func:`set_threads`.
Errors: :class:`KivError` and its subclasses.

Frames are ``uint8`` or ``uint16`` arrays of shape ``(height, width)`` or
``(height, width, 3)``; the library fills the arrays it returns directly.
One frame is under 2 GiB; a larger one is refused with that limit named.

Threads. Calls into the library release the GIL. What runs at the same time
is what the library lets run at the same time:

- conversions (:func:`demosaic`) take no lock: each brings its own work
  area, so threads converting their own frames run in parallel;
- reading a Tavrix2 header and repairing defects take no lock;
- everything that touches a file (loading frames, writing frames or files,
  opening and closing) and the Tavrix2 colour conversion hold the library's
  process-wide lock: such calls from several threads are safe and run one
  after another, each using the library's parallel loops inside;
- the library has a single TIFF writer and a single AVI writer per process:
  a second :class:`TiffWriter` or :class:`AviWriter` opened while one is
  open raises :class:`KivStateError` (result 16). :class:`MrawWriter`
  objects each hold their own handle: any number may be open;
- each call already runs its pixel loops on every core: Python threads add
  throughput only for many small frames, with :func:`set_threads` holding
  each call to fewer threads.

The library is found beside this package's install, then through the
``KIV_LIBRARY`` environment variable, then on the system's search path
(:func:`library_path` tells which file was loaded).
"""

from ._library import LibraryNotFoundError, library_path
from .colour import bayer_scales, demosaic, sensor_types
from .containers import AviWriter, TiffWriter
from .errors import (KivBusyError, KivError, KivFileError, KivMemoryError, KivStateError, KivValueError,
                     result_text)
from .readers import MrawReader, open_dask, read_raw
from .tavrix2 import Tavrix2Header, Tavrix2Recording
from .threads import ThreadLimit, get_thread_cap, get_threads, set_threads
from .writers import MrawWriter, save_bmp, save_raw, save_raw16

__version__: str
try:
    from . import _version  # written by the build, from the project's version

    __version__ = _version.VERSION
except ImportError:  # the source folder itself, not built
    __version__ = "0+unknown"

__all__ = [
    "AviWriter", "KivBusyError", "KivError", "KivFileError", "KivMemoryError", "KivStateError", "KivValueError",
    "LibraryNotFoundError", "MrawReader", "MrawWriter", "Tavrix2Header", "Tavrix2Recording", "ThreadLimit",
    "TiffWriter", "bayer_scales", "demosaic", "get_thread_cap", "get_threads", "library_path", "open_dask",
    "read_raw", "result_text", "save_bmp", "save_raw", "save_raw16", "sensor_types", "set_threads",
]
