"""Path arguments as the library's wide-character exports take them.

Paths may be ``str``, ``bytes`` or ``os.PathLike``. The library names files
in Unicode: on Linux it converts the wide path to UTF-8, so a name that is
not valid UTF-8 (Python keeps its stray bytes as lone surrogates) cannot
reach it and is refused here with the library's own result code for a path
that cannot be converted.
"""

import os
import sys
from typing import Union

from .errors import KIV_RESULT_PATH_CONVERSION, KivFileError

# What names a file: text, bytes or a path object.
PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def path_text(path: PathArg) -> str:
    text = os.fsdecode(os.fspath(path))
    if sys.platform != "win32":
        try:
            text.encode("utf-8")
        except UnicodeEncodeError:
            raise KivFileError(KIV_RESULT_PATH_CONVERSION, repr(text),
                               "the library names files in UTF-8, and this name is not", text) from None
    return text
