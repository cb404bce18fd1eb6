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
"""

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


# The texts come from the loaded library. The loader installs the lookup when
# it is imported, so that this module, which every other one uses, imports
# none of them.
_text_lookup = None


def set_text_lookup(lookup):
    """Installs lookup(code) -> text; called once by the library loader."""
    global _text_lookup
    _text_lookup = lookup


def result_text(code):
    """The library's text for a result code, e.g. ``"file cannot be written"``."""
    if _text_lookup is None:
        raise OSError("the kiv library is not loaded")
    return _text_lookup(code)


class KivError(Exception):
    """A call the library refused, or arguments the package refused for it.

    ``code`` is the library's result code, ``text`` its text for the code,
    ``context`` what was being done, ``detail`` what the package adds.
    """

    def __init__(self, code, context="", detail="", filename=None):
        self.code = code
        try:
            self.text = result_text(code)
        except OSError:  # the library itself could not be loaded
            self.text = "result code %d" % code
        self.context = context
        self.detail = detail
        self.filename = filename
        super().__init__(str(self))

    def __str__(self):
        parts = [p for p in (self.context, self.text, self.detail) if p]
        return ": ".join(parts)

    def __reduce__(self):
        return (type(self), (self.code, self.context, self.detail, self.filename))


class KivFileError(KivError, OSError):
    """A file cannot be created, written, opened or read, or its path
    cannot be converted."""


class KivValueError(KivError, ValueError):
    """An argument, an image description or a sensor type was refused."""


class KivMemoryError(KivError, MemoryError):
    """A working buffer could not be allocated."""


class KivBusyError(KivError, TimeoutError):
    """Another thread held the library for longer than its time-out."""


class KivStateError(KivError, RuntimeError):
    """The call does not fit the state: no writer open, or one of the
    library's process-wide writers already open."""


_CLASSES = {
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


def error_for(code, context="", detail="", filename=None):
    """The exception for a result code: the subclass that fits it."""
    return _CLASSES.get(code, KivError)(code, context, detail, filename)


def invalid_argument(context, detail):
    return KivValueError(KIV_RESULT_INVALID_ARGUMENT, context, detail)


def invalid_image(context, detail):
    return KivValueError(KIV_RESULT_INVALID_IMAGE, context, detail)


def check(ok, result, context, detail="", filename=None):
    """Raises the exception for result when a call returned 0."""
    if not ok:
        raise error_for(result.value, context, detail, filename)
