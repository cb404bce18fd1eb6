/*
 * kiv — frame writers, readers and Bayer colour conversion for high-speed
 * camera applications.
 *
 * This is the whole public interface: plain C, usable from C and C++.
 * Every export returns 1 on success and 0 on failure and writes a result
 * code through its last parameter; the exceptions are KIV_AVIFileSaveClose
 * (no parameters, no return value) and KIV_Fil_TRX2_PixelDefRevision (no
 * result parameter, always returns 1). The result pointer must be valid.
 *
 * On POSIX systems a write past the process's file-size limit (RLIMIT_FSIZE)
 * is reported as KIV_RESULT_FILE_ERROR only where the application ignores
 * SIGXFSZ; by default that signal ends the process.
 *
 * The field order, widths and natural alignment of every record below are
 * part of the binary interface.
 */
#ifndef KIV_H
#define KIV_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(_WIN32)
#  if defined(KIV_BUILDING)
#    define KIV_API __declspec(dllexport)
#  elif defined(KIV_STATIC)
#    define KIV_API
#  else
#    define KIV_API __declspec(dllimport)
#  endif
#  define KIV_CALL __cdecl
#else
#  if defined(KIV_BUILDING)
#    define KIV_API __attribute__((visibility("default")))
#  else
#    define KIV_API
#  endif
#  define KIV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- results */

enum {
    KIV_RESULT_SUCCEEDED = 1,
    KIV_RESULT_NOT_INITIALIZED = 2,
    KIV_RESULT_INVALID_ARGUMENT = 3,
    KIV_RESULT_OUT_OF_MEMORY = 4,        /* a working buffer could not be committed */
    KIV_RESULT_ALREADY_INITIALIZED = 6,
    KIV_RESULT_INVALID_IMAGE = 7,
    KIV_RESULT_NOT_OPEN = 8,
    KIV_RESULT_BUSY = 9,                 /* the global lock was not obtained within 5000 ms */
    KIV_RESULT_FILE_ERROR = 12,
    KIV_RESULT_READ_ERROR = 13,
    KIV_RESULT_ALREADY_OPEN = 16,
    KIV_RESULT_UNSUPPORTED_SENSOR = 19,
    KIV_RESULT_PATH_CONVERSION = 25
};

/* ---------------------------------------------------------------- system errors
 *
 * A failed call reports what went wrong in its result code (12 and 13 for
 * files). When a system call was the cause, KIV_GetSystemError gives what the
 * system said: errorNumber is a POSIX errno value on every system (ENOENT,
 * EACCES, EISDIR, ENOSPC, EFBIG, EROFS, ENAMETOOLONG, ...; on Windows the
 * system's code mapped to the errno value its C runtime gives, with
 * ERROR_HANDLE_DISK_FULL as ENOSPC and ERROR_FILE_TOO_LARGE as EFBIG), and
 * operation says which kind of call failed. A path that the file system
 * cannot be given is reported as a failed open: ENOENT for an empty path,
 * ENAMETOOLONG for one too long, EILSEQ for one its encoding cannot hold; a
 * directory given as a file to read as EISDIR (POSIX) or EACCES (Windows); a
 * file that another writer or reader of this library (or, on Windows, of any
 * program) holds as a failed lock: EWOULDBLOCK on POSIX, EACCES on Windows (its
 * sharing check). Failures that
 * the library injects in its own tests are reported as EIO (ENOMEM for
 * memory).
 *
 * The record belongs to the calling thread. Every export that can do file or
 * memory work clears it on entry, so after a failure it holds that call's
 * cause, or 0 and KIV_SYSTEM_NONE when the failure had no system cause (an
 * argument, a descriptor, a lock time-out, a file of the wrong length or
 * content, a special file where a regular one is needed). A call that
 * succeeds may leave a cause it recovered from. KIV_GetSystemError itself
 * clears nothing, needs no KIV_Init and takes no lock; it gives 3 when
 * errorNumber or operation is NULL. */
typedef enum KIV_SystemOperation {
    KIV_SYSTEM_NONE = 0,
    KIV_SYSTEM_OPEN = 1,     /* creating or opening a file */
    KIV_SYSTEM_READ = 2,
    KIV_SYSTEM_WRITE = 3,
    KIV_SYSTEM_SEEK = 4,
    KIV_SYSTEM_RESIZE = 5,   /* cutting or sizing a file */
    KIV_SYSTEM_MAP = 6,      /* a file mapping or a view of it */
    KIV_SYSTEM_FLUSH = 7,    /* bringing a view's bytes to the file */
    KIV_SYSTEM_CLOSE = 8,    /* the close reported data that could not reach the disk */
    KIV_SYSTEM_REMOVE = 9,
    KIV_SYSTEM_LOCK = 10,    /* taking a file for this writer or reader */
    KIV_SYSTEM_QUERY = 11,   /* asking a file's size or kind */
    KIV_SYSTEM_MEMORY = 12   /* committing working memory */
} KIV_SystemOperation;

/* Depth codes of the MRAW writer and the readers. */
enum {
    KIV_DEPTH_8 = 0,
    KIV_DEPTH_10_PACKED = 1,
    KIV_DEPTH_12_PACKED = 2,
    KIV_DEPTH_16 = 3
};

/* colorOrder values of KIV_ImageDesc. */
enum {
    KIV_COLOR_MONO = 0,
    KIV_COLOR_BGR = 1,
    KIV_COLOR_RGB = 2
};

/* ---------------------------------------------------------------- records */

/* One frame in the caller's memory. */
typedef struct KIV_ImageDesc {
    uint32_t width;      /* pixels per line */
    uint32_t height;     /* lines */
    uint32_t lineBytes;  /* bytes from one line of the caller's buffer to the next */
    uint16_t bitDepth;   /* bits per pixel, summed over the pixel's samples */
    uint32_t colorOrder; /* 0 mono, 1 colour B,G,R, 2 colour R,G,B */
} KIV_ImageDesc;

/* Optional load parameters of the readers. */
typedef struct KIV_LoadParam {
    uint32_t sensorType;     /* sensor type code; selects the load enhancement */
    uint32_t noEnhance;      /* non-zero switches the enhancement off */
    uint16_t sensorBits;     /* significant bits of the sensor data */
    uint32_t justify;        /* 0: stored samples moved to the top of the word; 1: unchanged */
    uint32_t thresholdShift; /* scales the 8-bit smoothing threshold and blend floor */
} KIV_LoadParam;

/* Library-owned state of one open frame file; opaque to callers. */
typedef struct KIV_FrameStream KIV_FrameStream;

/* Caller-held MRAW writer or reader. Set stream to NULL before the first open.
 * An open on a handle that holds an open stream is refused with 16 and leaves
 * it open. stream names the library's stream without being its address: once
 * the stream is closed through one copy of a handle, loads, saves and closes
 * through other copies give 8, and a stream value this library never gave out
 * gives 16. */
typedef struct KIV_MRAWHandle {
    KIV_FrameStream *stream;
    KIV_ImageDesc desc;   /* the reader takes lineBytes and colorOrder from here at every load */
    uint32_t frameCount;  /* writer: frame limit given at open; reader: whole frames in the file */
} KIV_MRAWHandle;

/* Bayer conversion parameters. */
typedef struct KIV_BayerParam {
    uint32_t mode;          /* 0 bilinear, 1 edge-directed, 2 edge-directed after green smoothing */
    uint32_t sensorType;    /* sensor type code: filter phase and matrix scale */
    const void *lutR;       /* tone curves of 2^bitDepth entries: u8 at 8 bits, u16 at 10 and 12 */
    const void *lutG;
    const void *lutB;
    uint32_t channelOrder;  /* 1: output B,G,R; otherwise R,G,B */
    uint32_t sharpness;     /* 1 none, 2 weak, 3 medium, other strong */
    uint32_t gainR;
    uint32_t gainG;
    uint32_t gainB;
    int32_t colorMatrix[9]; /* row-major 3x3 */
    uint32_t blackLevelCut; /* 1..8: luminance black-level cut (12-bit mode 2) */
} KIV_BayerParam;

/* Header of a Tavrix2 recording, filled by KIV_Tavrix2FileGetHeaderW/A.
 * The wordNNNN fields carry the header block word at file offset NNNN. */
typedef struct KIV_Tavrix2Header {
    uint32_t reserved[3];
    KIV_ImageDesc desc;
    uint32_t sampleBits;
    uint32_t one[2];
    /* header block */
    uint32_t magic;         /* "TELL", 0x4C4C4554 */
    uint32_t word1540;
    uint32_t word1544;
    uint32_t word1548;      /* start value offset */
    uint32_t word1552;
    uint32_t word1568;
    uint32_t markerOrigin;
    uint32_t word1576;
    uint32_t word1580;
    uint32_t word1584;
    uint16_t format1;       /* head 1 pixel format: 1 8 bits, 3 16 bits, 0 no defect bitmap */
    uint16_t colour1;       /* head 1 colour flag */
    uint32_t word1600;
    uint32_t word1604;
    uint32_t word1608;
    uint32_t word1612;
    uint32_t word1616;
    uint32_t word1620;
    uint32_t word1644;
    uint32_t word1648;
    uint32_t word1652;
    uint32_t word1656;
    uint32_t word1660;
    uint32_t word1664;
    uint32_t word1668;
    uint32_t word1672;
    uint32_t word1676;
    uint32_t startMode;     /* 1680: 2 means the start value is read */
    uint32_t word1684;
    uint32_t gainR1;        /* 1688 */
    uint32_t gainG1;        /* 1692 */
    uint32_t gainB1;        /* 1696 */
    uint32_t word1700;
    uint32_t word1704;
    uint32_t word1708;
    uint32_t word1712;
    uint32_t word1716;
    uint32_t word1720;
    uint32_t word1724;
    uint32_t word1728;
    uint32_t word1732;
    uint32_t word1736;
    uint32_t lastFileIndex; /* 1740 */
    int32_t bitmapOffset;   /* 1744 */
    uint32_t word1748;
    uint32_t word1752;
    uint32_t gainR2;        /* 1756 */
    uint32_t gainG2;        /* 1760 */
    uint32_t gainB2;        /* 1764 */
    uint32_t word1768;
    uint32_t word1772;
    uint16_t colour2;       /* 1778 */
    uint16_t format2;       /* 1776 */
    uint32_t rotationStep;  /* 1780 */
    uint32_t word1784;
    uint32_t word1788;
    uint32_t headConfig;    /* 1792: 1 head 1, 2 head 2, 3 two heads */
    /* derived */
    int32_t markers[100];
    uint32_t markerCount;
    uint32_t markerBase;
    uint32_t reserved2[7];
    uint32_t defects[1024]; /* (x << 16) | y; at most 1024: further defective pixels are left out
                             * (the first 1024 in bitmap order, head 1 before head 2) */
    uint32_t defectCount;
    uint32_t defectFlag;
    uint32_t files[256];    /* numbers of the series' files, oldest first; at most 256: a longer
                             * series is listed from its lowest number found, the rest left out */
    uint32_t fileCount;
} KIV_Tavrix2Header;

/* What the Tavrix2 filters take. Set header before the header read. */
typedef struct KIV_Tavrix2Info {
    KIV_Tavrix2Header *header;
    KIV_ImageDesc desc;
    uint32_t twoHeads;
    uint32_t word1544;
    uint64_t reserved[3];
} KIV_Tavrix2Info;

/* ---------------------------------------------------------------- exports */

/* Lifecycle. KIV_Init is called once, before every export that needs it: 1 the
 * first time, 0 with 6 after. Calls that race it are safe: exactly one gives 1,
 * and any other returns 6 only once the first has finished, so its caller can use
 * the library at once. Each load of the shared library starts loaded and not
 * initialised: once dlclose or FreeLibrary has unloaded it, a later load finds
 * nothing of the earlier state and its first KIV_Init gives 1. Writers still open
 * at unload are not finished.
 *
 * fork() (POSIX): the child may use the library. The fork waits until no locked
 * call runs in any thread (a call in flight finishes first), so the child finds
 * the lock free and every process-wide record whole. Writers and readers open at
 * the fork (the global MRAW, TIFF and AVI writers, every KIV_MRAWHandle) belong to
 * the parent: the child must neither save to, load from nor close them; it opens
 * its own. Lock-free calls running at the fork are not waited for (they touch only
 * their callers' memory). Do not fork while another thread is inside KIV_Init. */
KIV_API int KIV_CALL KIV_Init(uint32_t *result);

/* Text of a result code, e.g. "file cannot be written"; "unknown result code" for
 * others; never NULL. Needs no KIV_Init and takes no lock. */
KIV_API const char *KIV_CALL KIV_GetResultText(uint32_t code);

/* What the system said when the calling thread's last failed system call failed
 * (see "system errors" above). */
KIV_API int KIV_CALL KIV_GetSystemError(int32_t *errorNumber, uint32_t *operation, uint32_t *result);

/* Threads. The library's pixel loops share their rows among the threads of the
 * process's oneTBB pool; the calling thread works too. How many threads one loop
 * uses:
 *   - called from inside a task_arena that the application made (of a size other
 *     than the pool's default), at most that arena's concurrency: the loop runs in
 *     that arena;
 *   - otherwise at most the cores the process may run on (its affinity mask), and
 *     on Linux no more than its control group's CPU quota allows (cgroup v2
 *     cpu.max, or v1 cpu.cfs_quota_us over cpu.cfs_period_us, rounded up; the
 *     tightest along the group's ancestors; read once, at the first loop);
 *   - and never more than the cap set with KIV_SetMaxThreads.
 * The library makes and keeps no arena or other pool state of its own: an
 * application may end oneTBB with its blocking termination (task_scheduler_handle
 * and finalize) whenever no library call is running.
 *
 * KIV_SetMaxThreads sets the cap for every loop started after it returns, on any
 * thread (0, the default: no cap). It refuses no value; a cap above the threads
 * the process may use changes nothing. A call already running keeps the threads it
 * started with. KIV_GetMaxThreads gives the cap set (0 = none) in maxThreads and,
 * in threads, how many threads a loop started now on the calling thread may use
 * (at least 1). Both need no KIV_Init and take no lock; KIV_GetMaxThreads gives 3
 * when either pointer is NULL. Output is the same bytes at every thread count. */
KIV_API int KIV_CALL KIV_SetMaxThreads(uint32_t maxThreads, uint32_t *result);
KIV_API int KIV_CALL KIV_GetMaxThreads(uint32_t *maxThreads, uint32_t *threads, uint32_t *result);

/* Still-image writers. */
KIV_API int KIV_CALL KIV_RAWFileSaveW(const wchar_t *path, const KIV_ImageDesc *desc, const uint8_t *frame, uint32_t *result);
KIV_API int KIV_CALL KIV_RAWFileSaveA(const char *path, const KIV_ImageDesc *desc, const uint8_t *frame, uint32_t *result);
KIV_API int KIV_CALL KIV_RAW16FileSaveW(const wchar_t *path, const KIV_ImageDesc *desc, const uint16_t *frame, uint32_t justify, uint32_t *result);
KIV_API int KIV_CALL KIV_RAW16FileSaveA(const char *path, const KIV_ImageDesc *desc, const uint16_t *frame, uint32_t justify, uint32_t *result);
KIV_API int KIV_CALL KIV_BMPFileSaveW(const wchar_t *path, const KIV_ImageDesc *desc, const uint8_t *frame, uint32_t *result);

/* MRAW writer: the global writer and caller-held (With) writers.
 * maxFrames > 0 pre-sizes the file and writes through mapped views (on a
 * regular file; the null device, FIFOs and pipes take the frames in order).
 * Every writer holds its file alone: a file another reader or writer has open
 * is refused with 12 and left as it is. */
KIV_API int KIV_CALL KIV_MRAWFileSaveOpenW(const wchar_t *path, const KIV_ImageDesc *desc, int32_t maxFrames, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAWFileSaveOpenA(const char *path, const KIV_ImageDesc *desc, int32_t maxFrames, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAWFileSaveOpenWithW(KIV_MRAWHandle *handle, const wchar_t *path, const KIV_ImageDesc *desc, int32_t maxFrames, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAWFileSaveOpenWithA(KIV_MRAWHandle *handle, const char *path, const KIV_ImageDesc *desc, int32_t maxFrames, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAW16FileSaveOpenW(const wchar_t *path, const KIV_ImageDesc *desc, uint32_t depthCode, uint32_t justify, int32_t maxFrames, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAW16FileSaveOpenA(const char *path, const KIV_ImageDesc *desc, uint32_t depthCode, uint32_t justify, int32_t maxFrames, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAW16FileSaveOpenWithW(KIV_MRAWHandle *handle, const wchar_t *path, const KIV_ImageDesc *desc, uint32_t depthCode, uint32_t justify, int32_t maxFrames, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAW16FileSaveOpenWithA(KIV_MRAWHandle *handle, const char *path, const KIV_ImageDesc *desc, uint32_t depthCode, uint32_t justify, int32_t maxFrames, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAWFileSave(const uint8_t *frame, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAWFileSaveWith(KIV_MRAWHandle *handle, const uint8_t *frame, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAW16FileSave(const uint16_t *frame, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAW16FileSaveWith(KIV_MRAWHandle *handle, const uint16_t *frame, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAWFileSaveClose(uint32_t *result);
KIV_API int KIV_CALL KIV_MRAWFileSaveCloseWith(KIV_MRAWHandle *handle, uint32_t *result);

/* MRAW reader. */
KIV_API int KIV_CALL KIV_MRAWFileLoadOpenW(const wchar_t *path, const KIV_ImageDesc *desc, KIV_MRAWHandle *handle, uint32_t depthCode, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAWFileLoadOpenA(const char *path, const KIV_ImageDesc *desc, KIV_MRAWHandle *handle, uint32_t depthCode, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAWFileLoadOpen2W(const wchar_t *path, const KIV_ImageDesc *desc, KIV_MRAWHandle *handle, uint32_t depthCode, const KIV_LoadParam *param, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAWFileLoadOpen2A(const char *path, const KIV_ImageDesc *desc, KIV_MRAWHandle *handle, uint32_t depthCode, const KIV_LoadParam *param, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAWFileLoad(KIV_MRAWHandle *handle, void *frame, int32_t frameIndex, uint32_t *result);
KIV_API int KIV_CALL KIV_MRAWFileLoadClose(KIV_MRAWHandle *handle, uint32_t *result);

/* RAW readers: one RAW (depth code 0) or RAW16 (depth code 3) file, or one packed frame. */
KIV_API int KIV_CALL KIV_RAWFileLoadW(const wchar_t *path, const KIV_ImageDesc *desc, uint32_t depthCode, void *frame, uint32_t *result);
KIV_API int KIV_CALL KIV_RAWFileLoadA(const char *path, const KIV_ImageDesc *desc, uint32_t depthCode, void *frame, uint32_t *result);
KIV_API int KIV_CALL KIV_RAWFileLoad2W(const wchar_t *path, const KIV_ImageDesc *desc, uint32_t depthCode, void *frame, const KIV_LoadParam *param, uint32_t *result);
KIV_API int KIV_CALL KIV_RAWFileLoad2A(const char *path, const KIV_ImageDesc *desc, uint32_t depthCode, void *frame, const KIV_LoadParam *param, uint32_t *result);

/* Multi-page TIFF writer (one at a time), on a regular file only (12 for the
 * null device, a FIFO or a pipe). packing of the 16-bit open is a code, not a
 * bit count: 0 stores 10-bit packed samples, 1 12-bit packed, 2 16-bit samples.
 * compress 1 selects PackBits for 8-bit pages; the 16-bit open accepts 0 or 1
 * and writes uncompressed pages. */
KIV_API int KIV_CALL KIV_MTIFFFileSaveOpenW(const wchar_t *path, const KIV_ImageDesc *desc, uint32_t compress, uint32_t *result);
KIV_API int KIV_CALL KIV_MTIFFFileSaveOpenA(const char *path, const KIV_ImageDesc *desc, uint32_t compress, uint32_t *result);
KIV_API int KIV_CALL KIV_MTIFF16FileSaveOpenW(const wchar_t *path, const KIV_ImageDesc *desc, uint32_t packing, uint32_t justify, uint32_t compress, uint32_t *result);
KIV_API int KIV_CALL KIV_MTIFF16FileSaveOpenA(const char *path, const KIV_ImageDesc *desc, uint32_t packing, uint32_t justify, uint32_t compress, uint32_t *result);
KIV_API int KIV_CALL KIV_MTIFFFileSave(const uint8_t *frame, uint32_t *pageBytes, uint32_t *result);
KIV_API int KIV_CALL KIV_MTIFF16FileSave(const uint16_t *frame, uint32_t *pageBytes, uint32_t *result);
KIV_API int KIV_CALL KIV_MTIFFFileSaveClose(uint32_t *result);

/* AVI writer (one at a time), on a regular file only. options: the caller's
 * AVICOMPRESSOPTIONS. */
KIV_API int KIV_CALL KIV_AVIFileSaveOpenW(const wchar_t *path, const KIV_ImageDesc *desc, uint32_t rate, void *options, uint32_t *result);
KIV_API int KIV_CALL KIV_AVIFileSave(uint32_t frameIndex, const uint8_t *frame, uint32_t *bytesWritten, uint32_t *result);
KIV_API void KIV_CALL KIV_AVIFileSaveClose(void);

/* Tavrix2 recordings. */
KIV_API int KIV_CALL KIV_Tavrix2FileGetHeaderW(const wchar_t *path, KIV_Tavrix2Info *info, uint32_t *result);
KIV_API int KIV_CALL KIV_Tavrix2FileGetHeaderA(const char *path, KIV_Tavrix2Info *info, uint32_t *result);
KIV_API int KIV_CALL KIV_Fil_TRX2_PixelDefRevision(uint8_t *frame, uint32_t flip, const KIV_Tavrix2Info *info);
KIV_API uint32_t KIV_CALL KIV_Fil_TRX2_BayerConvert(uint8_t *src, uint8_t *dst, uint32_t flip, const KIV_Tavrix2Info *info, const KIV_BayerParam *param, uint32_t *result);

/* Bayer colour conversion. work: optional caller work area; when given, the
 * call takes no global lock. Mode 2 uses it as a copy of the mosaic and needs
 * width x height samples of the source's type: width x height bytes at 8 bits,
 * 2 x width x height bytes at 10 and 12 bits (KIV_GetBayerWorkSize reports it).
 * Modes 0 and 1 need none and never touch it: any non-null pointer makes them
 * run without the lock. The library cannot see the size of the area; a smaller
 * one is overrun. */
KIV_API uint32_t KIV_CALL KIV_Fil_BayerConvert(const KIV_ImageDesc *desc, void *src, void *dst, void *work, KIV_BayerParam *param, uint32_t *result);

/* Bytes of the caller work area that KIV_Fil_BayerConvert needs for desc and param
 * (0 when the mode takes none). Needs no KIV_Init and takes no lock. */
KIV_API int KIV_CALL KIV_GetBayerWorkSize(const KIV_ImageDesc *desc, const KIV_BayerParam *param,
                                         uint64_t *bytes, uint32_t *result);

/* Fixed-point scales of KIV_BayerParam for one conversion: a gain factor f is passed
 * as f * 2^gainShift, a matrix factor m as m * 2^matrixShift. Gives 0 with
 * KIV_RESULT_UNSUPPORTED_SENSOR where the conversion does not accept sensorType at
 * that mode and bitDepth, 3 for a mode or bitDepth it has no pipeline for.
 * Needs no KIV_Init and takes no lock. */
KIV_API int KIV_CALL KIV_GetBayerScales(uint32_t mode, uint32_t bitDepth, uint32_t sensorType,
                                       uint32_t *gainShift, uint32_t *matrixShift, uint32_t *result);

/* The sensor type codes the conversion accepts at mode and bitDepth, in ascending
 * order: *count receives how many there are; at most capacity are written to types
 * (types may be NULL when capacity is 0). Needs no KIV_Init and takes no lock. */
KIV_API int KIV_CALL KIV_GetBayerSensorTypes(uint32_t mode, uint32_t bitDepth, uint32_t *types,
                                            uint32_t capacity, uint32_t *count, uint32_t *result);

#ifdef __cplusplus
}
#endif

#endif /* KIV_H */
