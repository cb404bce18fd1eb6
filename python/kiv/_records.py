"""The records of the C interface as ctypes structures.

Each class mirrors one record of ``kiv.h`` field for field, with the same
widths and natural alignment, so that a pointer to an instance can be handed
to the library as it stands.
"""

import ctypes
from typing import Any, List, Tuple

u16 = ctypes.c_uint16
u32 = ctypes.c_uint32
i32 = ctypes.c_int32
u64 = ctypes.c_uint64


class ImageDesc(ctypes.Structure):
    """One frame in the caller's memory (``KIV_ImageDesc``)."""

    _fields_ = [
        ("width", u32),
        ("height", u32),
        ("lineBytes", u32),
        ("bitDepth", u16),
        ("colorOrder", u32),
    ]


class LoadParam(ctypes.Structure):
    """Optional load parameters of the readers (``KIV_LoadParam``)."""

    _fields_ = [
        ("sensorType", u32),
        ("noEnhance", u32),
        ("sensorBits", u16),
        ("justify", u32),
        ("thresholdShift", u32),
    ]


class MrawHandle(ctypes.Structure):
    """Caller-held MRAW writer or reader (``KIV_MRAWHandle``)."""

    _fields_ = [
        ("stream", ctypes.c_void_p),
        ("desc", ImageDesc),
        ("frameCount", u32),
    ]


class BayerParam(ctypes.Structure):
    """Parameters of one Bayer conversion (``KIV_BayerParam``)."""

    _fields_ = [
        ("mode", u32),
        ("sensorType", u32),
        ("lutR", ctypes.c_void_p),
        ("lutG", ctypes.c_void_p),
        ("lutB", ctypes.c_void_p),
        ("channelOrder", u32),
        ("sharpness", u32),
        ("gainR", u32),
        ("gainG", u32),
        ("gainB", u32),
        ("colorMatrix", i32 * 9),
        ("blackLevelCut", u32),
    ]


class AviCompressOptions(ctypes.Structure):
    """The compression options the AVI writer passes to the system's
    compressors (``AVICOMPRESSOPTIONS``)."""

    _fields_ = [
        ("fccType", u32),
        ("fccHandler", u32),
        ("dwKeyFrameEvery", u32),
        ("dwQuality", u32),
        ("dwBytesPerSecond", u32),
        ("dwFlags", u32),
        ("lpFormat", ctypes.c_void_p),
        ("cbFormat", u32),
        ("lpParms", ctypes.c_void_p),
        ("cbParms", u32),
        ("dwInterleaveEvery", u32),
    ]


def _words(*names: str) -> List[Tuple[str, Any]]:
    return [(name, u32) for name in names]


class Tavrix2Header(ctypes.Structure):
    """Header of a Tavrix2 recording (``KIV_Tavrix2Header``). The ``wordNNNN``
    fields carry the header block word at file offset NNNN."""

    _fields_ = (
        [("reserved", u32 * 3), ("desc", ImageDesc), ("sampleBits", u32), ("one", u32 * 2)]
        + _words("magic", "word1540", "word1544", "word1548", "word1552", "word1568", "markerOrigin",
                 "word1576", "word1580", "word1584")
        + [("format1", u16), ("colour1", u16)]
        + _words("word1600", "word1604", "word1608", "word1612", "word1616", "word1620",
                 "word1644", "word1648", "word1652", "word1656", "word1660", "word1664", "word1668",
                 "word1672", "word1676", "startMode", "word1684", "gainR1", "gainG1", "gainB1",
                 "word1700", "word1704", "word1708", "word1712", "word1716", "word1720", "word1724",
                 "word1728", "word1732", "word1736", "lastFileIndex")
        + [("bitmapOffset", i32)]
        + _words("word1748", "word1752", "gainR2", "gainG2", "gainB2", "word1768", "word1772")
        + [("colour2", u16), ("format2", u16)]
        + _words("rotationStep", "word1784", "word1788", "headConfig")
        + [
            ("markers", i32 * 100),
            ("markerCount", u32),
            ("markerBase", u32),
            ("reserved2", u32 * 7),
            ("defects", u32 * 1024),
            ("defectCount", u32),
            ("defectFlag", u32),
            ("files", u32 * 256),
            ("fileCount", u32),
        ]
    )


class Tavrix2Info(ctypes.Structure):
    """What the Tavrix2 filters take (``KIV_Tavrix2Info``)."""

    _fields_ = [
        ("header", ctypes.POINTER(Tavrix2Header)),
        ("desc", ImageDesc),
        ("twoHeads", u32),
        ("word1544", u32),
        ("reserved", u64 * 3),
    ]
