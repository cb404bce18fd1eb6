"""The exceptions of the package.

Every failure the library reports, and every argument the package refuses
before it calls the library, raises a :class:`KivError`. It carries the
library's result code as ``.code`` and the library's own text for that code
as ``.text``; ``str()`` of the exception says what was being done, with
which file, and why. The subclasses also derive from the Python exception
that fits, so ``except OSError`` or ``except ValueError`` catch them too:

============================  ===================  =======================
class                         also a               result codes
============================  ===================  =======================
:class:`KivFileError`         ``OSError``          12, 13, 25
:class:`KivValueError`        ``ValueError``       3, 7, 19
:class:`KivMemoryError`       ``MemoryError``      4
:class:`KivBusyError`         ``TimeoutError``     9
:class:`KivStateError`        ``RuntimeError``     2, 6, 8, 16
============================  ===================  =======================

A code outside the table raises :class:`KivError` itself.

When the system gave a cause for a file failure, the exception is the
``OSError`` subclass Python itself raises for that cause, and also a
:class:`KivFileError`: a missing file or folder raises
``FileNotFoundError``, a file without the rights ``PermissionError``, a
folder in the place of a file ``IsADirectoryError``, and so on, exactly as
``OSError(errno, strerror)`` picks them. Its ``errno``, ``strerror`` and
``filename`` are set, and its message ends with the system's text. A cause
without a subclass of its own (a full disk, a name too long, the file-size
limit) raises :class:`KivFileError` with ``errno`` set.
"""

import builtins
import ctypes
import os
from typing import Callable, Dict, NoReturn, Optional, Tuple, Type

KIV_RESULT_SUCCEEDED = 1
KIV_RESULT_NOT_INITIALIZED = 2
KIV_RESULT_INVALID_ARGUMENT = 3
KIV_RESULT_OUT_OF_MEMORY = 4
KIV_RESULT_ALREADY_INITIALIZED = 6
KIV_RESULT_INVALID_IMAGE = 7
KIV_RESULT_NOT_OPEN = 8
KIV_RESULT_BUSY = 9
KIV_RESULT_FILE_ERROR = 12
KIV_RESULT_READ_ERROR = 13
KIV_RESULT_ALREADY_OPEN = 16
KIV_RESULT_UNSUPPORTED_SENSOR = 19
KIV_RESULT_PATH_CONVERSION = 25

# The texts come from the loaded library, and so does the system's cause of
# the last failure. The loader installs both lookups when it is imported, so
# that this module, which every other one uses, imports none of them.
_text_lookup: Optional[Callable[[int], str]] = None
_system_lookup: Optional[Callable[[], Tuple[int, int]]] = None


def set_text_lookup(lookup: Callable[[int], str]) -> None:
    """Installs lookup(code) -> text; called once by the library loader."""
    global _text_lookup
    _text_lookup = lookup


def set_system_lookup(lookup: Callable[[], Tuple[int, int]]) -> None:
    """Installs lookup() -> (errno, operation) of this thread's last
    failure; called once by the library loader."""
    global _system_lookup
    _system_lookup = lookup


def result_text(code: int) -> str:
    """The library's text for a result code, e.g. ``"file cannot be written"``."""
    if _text_lookup is None:
        raise OSError("the kiv library is not loaded")
    return _text_lookup(code)


class KivError(Exception):
    """A call the library refused, or arguments the package refused for it.

    ``code`` is the library's result code, ``text`` its text for the code,
    ``context`` what was being done, ``detail`` what the package adds.
    """

    code: int
    text: str
    context: str
    detail: str
    filename: Optional[str]

    def __init__(self, code: int, context: str = "", detail: str = "", filename: Optional[str] = None) -> None:
        self.code = code
        try:
            self.text = result_text(code)
        except OSError:  # the library itself could not be loaded
            self.text = "result code %d" % code
        self.context = context
        self.detail = detail
        self.filename = filename
        super().__init__(str(self))

    def __str__(self) -> str:
        parts = [p for p in (self.context, self.text, self.detail) if p]
        return ": ".join(parts)

    def __reduce__(self) -> Tuple[object, ...]:
        return (type(self), (self.code, self.context, self.detail, self.filename))


# What the library was doing when the system refused, by its operation code.
SYSTEM_OPERATIONS = {1: "opening", 2: "reading", 3: "writing", 4: "seeking", 5: "sizing the file", 6: "mapping",
                     7: "flushing", 8: "closing", 9: "removing", 10: "locking", 11: "querying the file",
                     12: "committing memory"}


class KivFileError(KivError, OSError):
    """A file cannot be created, written, opened or read, or its path
    cannot be converted. ``errno`` and ``strerror`` give the system's
    cause when it gave one (else None), ``operation`` what the library was
    doing then ("opening", "writing", ...)."""

    operation: Optional[str]

    def __init__(self, code: int, context: str = "", detail: str = "", filename: Optional[str] = None,
                 errno: Optional[int] = None, operation: Optional[str] = None) -> None:
        self.operation = operation
        KivError.__init__(self, code, context, detail, filename)
        if errno:
            # Sets errno, strerror and filename as OSError(errno, ...) does.
            OSError.__init__(self, errno, os.strerror(errno), filename)
        else:
            self.filename = filename

    def __str__(self) -> str:
        cause = self.strerror
        if cause and self.operation:
            cause = "%s (when %s)" % (cause, self.operation)
        parts = [p for p in (self.context, self.text, cause, self.detail) if p]
        return ": ".join(parts)

    def __reduce__(self) -> Tuple[object, ...]:
        return (type(self), (self.code, self.context, self.detail, self.filename, self.errno, self.operation))


class KivValueError(KivError, ValueError):
    """An argument, an image description or a sensor type was refused."""


class KivMemoryError(KivError, MemoryError):
    """A working buffer could not be allocated."""


class KivBusyError(KivError, TimeoutError):
    """Another thread held the library for longer than its time-out."""


class KivStateError(KivError, RuntimeError):
    """The call does not fit the state: no writer open, or one of the
    library's process-wide writers already open."""


_CLASSES: Dict[int, Type[KivError]] = {
    KIV_RESULT_FILE_ERROR: KivFileError,
    KIV_RESULT_READ_ERROR: KivFileError,
    KIV_RESULT_PATH_CONVERSION: KivFileError,
    KIV_RESULT_INVALID_ARGUMENT: KivValueError,
    KIV_RESULT_INVALID_IMAGE: KivValueError,
    KIV_RESULT_UNSUPPORTED_SENSOR: KivValueError,
    KIV_RESULT_OUT_OF_MEMORY: KivMemoryError,
    KIV_RESULT_BUSY: KivBusyError,
    KIV_RESULT_NOT_INITIALIZED: KivStateError,
    KIV_RESULT_ALREADY_INITIALIZED: KivStateError,
    KIV_RESULT_NOT_OPEN: KivStateError,
    KIV_RESULT_ALREADY_OPEN: KivStateError,
}


def _os_subclasses() -> Dict[Type[OSError], Type[KivFileError]]:
    """A KivFileError twin of every OSError subclass Python raises for an
    errno (FileNotFoundError -> KivFileNotFoundError, ...), each also a
    module attribute so that it pickles by name."""
    twins: Dict[Type[OSError], Type[KivFileError]] = {}
    for name, value in vars(builtins).items():
        if isinstance(value, type) and issubclass(value, OSError) and value is not OSError and name == value.__name__:
            twin = type("Kiv" + name, (KivFileError, value), {
                "__module__": __name__,
                "__doc__": "A file failure whose system cause Python reports as %s." % name,
            })
            globals()[twin.__name__] = twin
            twins[value] = twin
    return twins


_OS_TWINS = _os_subclasses()


def file_error_class(errno: Optional[int]) -> Type[KivFileError]:
    """The class for a file failure of this system cause: the KivFileError
    twin of the OSError subclass that OSError(errno, ...) gives."""
    if not errno:
        return KivFileError
    return _OS_TWINS.get(type(OSError(errno, "")), KivFileError)


def system_cause() -> Tuple[int, int]:
    """(errno, operation) of this thread's last library failure; (0, 0)
    when the system gave none or the library cannot tell."""
    if _system_lookup is None:
        return 0, 0
    return _system_lookup()


def error_for(code: int, context: str = "", detail: str = "", filename: Optional[str] = None) -> KivError:
    """The exception for a result code the library just reported on this
    thread: the subclass that fits it and, for a file failure, its system
    cause."""
    if code in (KIV_RESULT_FILE_ERROR, KIV_RESULT_READ_ERROR):
        errno, operation = system_cause()
        return file_error_class(errno)(code, context, detail, filename, errno or None,
                                       SYSTEM_OPERATIONS.get(operation) if errno else None)
    return _CLASSES.get(code, KivError)(code, context, detail, filename)


def invalid_argument(context: str, detail: str) -> KivValueError:
    return KivValueError(KIV_RESULT_INVALID_ARGUMENT, context, detail)


def invalid_image(context: str, detail: str) -> KivValueError:
    return KivValueError(KIV_RESULT_INVALID_IMAGE, context, detail)


def check(ok: int, result: ctypes.c_uint32, context: str, detail: str = "", filename: Optional[str] = None) -> None:
    """Raises the exception for result when a call returned 0."""
    if not ok:
        fail(result.value, context, detail, filename)


def fail(code: int, context: str, detail: str = "", filename: Optional[str] = None) -> NoReturn:
    raise error_for(code, context, detail, filename)

