// The one door to the operating system. Everything above this folder is
// platform-free: files, file mapping, page memory, the global lock, text
// conversion, the processor probe and the CPU quota are reached only
// through these calls.
// The POSIX backend lives in posix/; a Win32 backend implements the same
// functions with the native services.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text/text_conversion.h"

namespace kiv::os {

// ---------------------------------------------------------------- system errors
//
// What the system said when the calling thread's last failed system call
// failed: a POSIX errno value (on Windows the system code mapped to the
// errno value its C runtime gives) and the kind of call. The record is per
// thread. The backends write it where a call fails; a failure injected by
// the fault switch is recorded as EIO (ENOMEM for page memory). Queries
// whose failure is their answer (NoFileAt) and fallbacks that the layer
// takes itself record nothing.

// The kinds of call, numbered as the interface numbers them.
enum class SystemOp : uint32_t {
    None = 0,
    Open = 1,
    Read = 2,
    Write = 3,
    Seek = 4,
    Resize = 5,
    Map = 6,
    Flush = 7,
    Close = 8,
    Remove = 9,
    Lock = 10,
    Query = 11,
    Memory = 12,
};

struct SystemError {
    int32_t number;    // 0: no system cause
    SystemOp operation;
};

// The calling thread's record; {0, None} when it is clear.
SystemError LastSystemError();

// Clears the calling thread's record: every export that can do file or
// memory work calls this on entry.
void ClearSystemError();

// Writes the calling thread's record (for the backends).
void RecordSystemError(SystemOp operation, int number);

// ---------------------------------------------------------------- per-thread words
//
// A few words that each thread keeps for the library, in the system's
// thread-specific storage rather than in a thread-local section of the
// library's own: a library unloaded while threads that used it live on
// leaves nothing of its in their storage that anything walks later (the
// C library's thread-local blocks of an unloaded object, which leak
// checkers and debuggers read). Each word is 0 on a thread that has not set
// it. Made at the first use, given back at unload.
enum class ThreadWord : uint32_t {
    SystemError,  // the system error record, packed
    LoopSlots,    // the parallel rows' last slot count read on this thread
    InPiece,      // 1 while the thread runs a piece of a shared loop
    kCount
};

uintptr_t GetThreadWord(ThreadWord word);
void SetThreadWord(ThreadWord word, uintptr_t value);

// Gives the words' storage back to the system (library unload, when no
// call runs).
void ReleaseThreadWords();

// ---------------------------------------------------------------- files

// Opaque open file. Null means "no file".
struct File;

// Creates (or truncates) a file for writing. readWrite adds read access to
// a regular file (the MRAW and TIFF writers read or map their file). A
// regular file is not shared: it is taken for this writer alone before it is
// truncated, so a file that another reader or writer holds is left as it is
// and the create fails; while it is open, OpenForRead and CreateForWrite of
// the same path fail. A file that is not a regular file (the null device, a
// FIFO, a pipe) is opened as it is, for writing only, at its current
// position (the open of a FIFO waits for its reader), unless regularOnly
// refuses it: writers that go back to earlier parts of their file need a
// regular file, and a FIFO without a reader then fails at once rather than
// waiting for one. The sequential-scan hint is given. Null on failure.
File* CreateForWrite(const wchar_t* path, bool readWrite, bool regularOnly = false);

// True when file is a regular file on disk: one that can be cut, sized and
// mapped. Writers write other files (devices, FIFOs, pipes) in order
// through the file pointer only.
bool IsRegularFile(File* file);

// Opens an existing file for reading, sharing with other readers. random
// selects the random-access hint instead of the sequential-scan hint.
// Null on failure (missing file, a writer holding it, a path that cannot be
// encoded for the file system).
File* OpenForRead(const wchar_t* path, bool random = false);

// After an OpenForRead that failed: true when path names no file, because
// nothing exists there or a directory does; false when something that may
// be a file is there (it exists but cannot be opened, or this query failed).
bool NoFileAt(const wchar_t* path);

// Writes up to bytes; returns the count written (less on failure).
size_t Write(File* file, const void* data, size_t bytes);

// Writes rows lines of lineBytes bytes each, the lines pitch bytes apart in
// memory from first, to the file one after the other, as a series of
// one-line writes would. Returns the bytes written (less on failure). The
// backend may gather many lines into one system call.
size_t WriteLines(File* file, const void* first, size_t pitch, size_t lineBytes, size_t rows);

// Reads up to bytes; returns the count read (less at the end or on failure).
size_t Read(File* file, void* data, size_t bytes);

// Reads up to bytes at offset from the start, whatever the file pointer
// is; returns the count read (less at the end or on failure). Several
// threads may read one file this way at once. The file pointer is left
// unspecified.
size_t ReadAt(File* file, uint64_t offset, void* data, size_t bytes);

// Moves the file pointer to offset from the start. False on failure.
bool Seek(File* file, uint64_t offset);

// Current file pointer.
uint64_t Tell(File* file);

// Size of the file in bytes; false on failure.
bool Size(File* file, uint64_t* size);

// Cuts the file at the current file pointer. False on failure.
bool CutHere(File* file);

// A piece of a gathered write.
struct WritePiece {
    const void* data;
    size_t bytes;
};

// Writes count pieces one after the other at offset from the start,
// whatever the file pointer is; the pointer is left unspecified. True when
// every byte reached the file; after a failure the file may hold part of
// them. Not counted by the fault switch: its one user, the AVI file writer,
// finishes its file in a close that reports nothing.
bool WriteAt(File* file, uint64_t offset, const WritePiece* pieces, size_t count);

// Cuts the file at size bytes, whatever the file pointer is. False on
// failure. Not counted by the fault switch, as WriteAt.
bool CutAt(File* file, uint64_t size);

// Closes the file; a null file is ignored. False when the close reports a
// failure (data that could not reach the disk).
bool Close(File* file);

// Removes the file at path when the path itself names a regular file. A
// symbolic link (such as /dev/stdout, which a caller's redirection may point
// at a regular file) and whatever it leads to are left as they are, as are
// devices and pipes: the writers remove only a file they made under that
// name. False on failure or when nothing was removed.
bool Delete(const wchar_t* path);

// ---------------------------------------------------------------- file mapping
//
// A mapping object sizes its file once; the writer then stores each frame
// through a view of the span that holds it, one view at a time. Where the
// view stands on its own memory is the backend's choice: the Win32 backend
// maps real views of the file, whose pages reach the file as they are
// written and are flushed at the end; the POSIX backend gives a buffer of
// its own for the view and writes the stored bytes to the file at their
// offset when the view is flushed, since stores into fresh views of a file
// fault page by page through the file system, which costs many times a
// write of the same bytes. The bytes the file holds afterwards are the
// same. Stores into a view that is neither flushed nor stored may be lost.

struct Mapping;

// Creates a mapping object over file and sizes the file to bytes. Null on
// failure; then *userMapped (when given) tells whether the system refused
// because a user-mapped section of the file is open, a refusal after which
// the file can still be written through the file pointer (Windows'
// ERROR_USER_MAPPED_FILE; never on POSIX).
Mapping* CreateMapping(File* file, uint64_t bytes, bool* userMapped = nullptr);

// Closes the mapping object; the file stays open. The caller unmaps the
// view first.
void CloseMapping(Mapping* mapping);

// The unit that a view's file offset must be a multiple of.
uint32_t AllocationGranularity();

// Maps a writable view of length bytes at offset (a multiple of the
// granularity) within the mapping's size. At most one view of a mapping is
// mapped at a time. What the view holds before the caller stores into it
// is the file's content on a real view and unspecified on a buffer, so a
// caller reads nothing of a view it has not written. Null on failure.
void* MapView(Mapping* mapping, uint64_t offset, size_t length);

// Brings bytes [from, length) of the view, which the caller has written in
// place, to the file: a real view is flushed whole, a buffer writes those
// bytes at their offset. False when the flush or the write fails.
bool FlushView(Mapping* mapping, void* view, size_t from, size_t length);

// Stores bytes of data as bytes [at, at + bytes) of the view and brings
// them to the file, as a copy into the view and a FlushView of them would;
// a buffer writes them from data without the copy. False on failure.
bool StoreInView(Mapping* mapping, void* view, size_t at, const void* data, size_t bytes);

// Unmaps a view made by MapView with the same length.
bool UnmapView(Mapping* mapping, void* view, size_t length);

// True when MapView gives a buffer of the backend's own rather than the
// file's memory: a writer then prepares a frame in pieces of its own and
// stores each with StoreInView, which writes it to the file without the
// copy into the view.
bool ViewsAreBuffers();

// ---------------------------------------------------------------- read-only mapping
//
// A reader that unpacks stored frames reads them in place, through a
// read-only mapping of its file, instead of copying them out with ReadAt
// first. A mapped page that the file no longer holds (another process cut
// the file) or that the disk cannot give is not a failed call but a fault;
// the backend catches such faults inside an open read, gives zeros for the
// page and reports the read as spoiled, and the reader then reads the bytes
// with ReadAt, which reports those cases as a short read. A backend that
// cannot catch them does not map for reading.

struct ReadMapping;

// Maps the first bytes of file, a regular file at least that long, for
// reading. Null when the file cannot be mapped or the backend does not map
// for reading (then every read goes through ReadAt).
ReadMapping* MapForRead(File* file, uint64_t bytes);

// Unmaps it; a null mapping is ignored. No read through it may be open.
void UnmapForRead(ReadMapping* mapping);

// Begins a read of bytes [offset, offset + bytes) of the mapping: their
// address, valid until EndMappedRead, when the file holds them now. Null
// otherwise (the file is shorter now, an earlier read was spoiled, another
// read is open, or faults could not be caught): the caller reads them with
// ReadAt instead.
const uint8_t* BeginMappedRead(ReadMapping* mapping, uint64_t offset, size_t bytes);

// Ends the read begun by a BeginMappedRead that gave an address. False
// when the read was spoiled: what it read is not the file's, and the
// caller reads the bytes again with ReadAt.
bool EndMappedRead(ReadMapping* mapping);

// ---------------------------------------------------------------- page memory

// Commits bytes of page-aligned memory, zero-filled. Null on failure.
void* CommitPages(size_t bytes);

// Releases memory from CommitPages; bytes is the committed size. A null
// pointer is ignored.
void ReleasePages(void* pages, size_t bytes);

// Number of successful CommitPages calls since load; lets tests check that a
// stream of equal frames allocates once.
uint64_t CommitCount();

// ---------------------------------------------------------------- global lock

// The process-wide lock that serialises the exports. It is recursive for the
// holding thread. Create and Destroy are called at library load and unload.
bool GlobalLockCreate();
void GlobalLockDestroy();
bool GlobalLockExists();

enum class LockWait { Obtained, TimedOut, Missing };

// Waits at most timeoutMs for the lock. A lock whose owner thread ended
// while holding it counts as obtained.
LockWait GlobalLockWait(uint32_t timeoutMs);
void GlobalLockRelease();

// ---------------------------------------------------------------- text

// WidenPath, NarrowPath and Utf8ToWide: platform/text/text_conversion.h.

// ---------------------------------------------------------------- processor

// Runs CPUID with leaf and subleaf into regs (eax, ebx, ecx, edx). False
// where the processor has no such instruction.
bool Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);

// Reads extended control register index (XGETBV) into value: which register
// states the operating system saves (bits 1 and 2: the SSE and AVX states).
// Call only when CPUID reports OSXSAVE. False where there is no such
// instruction.
bool Xgetbv(uint32_t index, uint64_t* value);

// Whole processors' worth of time that the process's control group quota
// allows (the quota over its period, rounded up, the tightest along the
// group's ancestors), or 0 when no quota limits the process.
uint32_t CpuQuotaCores();

// ---------------------------------------------------------------- modules

// Keeps the loaded library of that name (a DLL's file name; a shared
// object's soname on POSIX) loaded until the process ends, however often it
// is unloaded. For a runtime whose threads outlive the calls that started
// them: unloaded with its threads still running, it would leave them in
// unmapped code. False when no library of that name is loaded.
bool KeepLibraryLoaded(const char* name);

}  // namespace kiv::os
