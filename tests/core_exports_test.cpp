// The exports as a caller of the shared library sees them: a freshly loaded
// copy refuses every export that checks the initialised state with 2 and
// touches no file, answers the queries that need no initialisation,
// KIV_Init succeeds once, and the library exports nothing
// but KIV_ symbols.
#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kiv.h"
#include "support/test_files.h"

namespace {

// Loading the shared library as a caller does: dlopen on POSIX,
// LoadLibrary on Windows.
#if defined(_WIN32)
void* OpenLibrary(const char* path) { return LoadLibraryW(kiv::test::Wide(path).c_str()); }
// GetProcAddress gives a function pointer, cast to void* so that both platforms share one
// signature. An unknown name gives null, which callers test before calling.
void* Symbol(void* lib, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
void CloseLibrary(void* lib) { FreeLibrary(static_cast<HMODULE>(lib)); }
// Reads the calling thread's last error, so it has to follow the failed load with no other system
// call between.
std::string LoadError() { return "error " + std::to_string(GetLastError()); }
#else
// RTLD_NOW resolves every function reference during the load, so an unresolved one fails here and
// not in the middle of a test. RTLD_LOCAL keeps the copy's symbols out of the lookup scope of
// libraries loaded later.
void* OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* Symbol(void* lib, const char* name) { return dlsym(lib, name); }
void CloseLibrary(void* lib) { dlclose(lib); }
// dlerror returns null when no error is pending, and a std::string can't be built from null, so
// call this only after a dl call has failed.
std::string LoadError() { return dlerror(); }
#endif

// Everything an export in the table below may be handed: valid-looking
// arguments, so that an export that skipped its initialised check would go
// on to create, read or convert something.
struct Args {
    // The test fills the paths for each export: wpath and apath name an output that doesn't exist
    // yet, winput and ainput a file that does.
    std::wstring wpath, winput;
    std::string apath, ainput;
    // Rows are given in bytes: 16 samples take 16 bytes at 8 bits here, and 32 bytes at 12 bits in
    // desc16, where each sample fills two bytes.
    KIV_ImageDesc desc8{16, 8, 16, 8, KIV_COLOR_MONO};
    KIV_ImageDesc desc16{16, 8, 32, 12, KIV_COLOR_MONO};
    // 65536 bytes, far more than the 128 or 256 bytes the two descriptors cover, so a call that
    // does go on to convert stays inside the buffers.
    std::vector<uint8_t> frame = std::vector<uint8_t>(1 << 16, 0x33);
    std::vector<uint8_t> out = std::vector<uint8_t>(1 << 16, 0);
    // Starts zeroed; the test checks that stream is still null after the refused call.
    KIV_MRAWHandle handle{};
    KIV_LoadParam param{};
    KIV_BayerParam bayer{};
    KIV_Tavrix2Header header{};
    KIV_Tavrix2Info info{};
    uint32_t pageBytes = 0;
    uint32_t result = 0;
    // Views the bytes of frame as 16-bit samples, 32768 of them, so the 8-bit and 16-bit rows
    // share one buffer.
    uint16_t* words() { return reinterpret_cast<uint16_t*>(frame.data()); }
};

// The name is used to look the symbol up in the loaded copy, and call casts the address found back
// to the export's own type. The lambdas capture nothing, so they convert to plain function
// pointers.
struct ExportCall {
    const char* name;
    int (*call)(void* fn, Args& a);
};

// One row per export that checks the initialised state, with its call.
// A new export is one more row.
#define KIV_CALL_ROW(name, ...) \
    {#name, [](void* fn, Args& a) { return static_cast<int>(reinterpret_cast<decltype(&name)>(fn)(__VA_ARGS__)); }}

// The macro takes each signature from kiv.h through decltype, so a row whose arguments no longer
// fit the declaration fails to compile. decltype evaluates nothing, so a row never calls the test
// program's own copy. Each call gets its own Args, so the order of rows doesn't matter.
const ExportCall kInitialisedExports[] = {
    KIV_CALL_ROW(KIV_RAWFileSaveW, a.wpath.c_str(), &a.desc8, a.frame.data(), &a.result),
    KIV_CALL_ROW(KIV_RAWFileSaveA, a.apath.c_str(), &a.desc8, a.frame.data(), &a.result),
    KIV_CALL_ROW(KIV_RAW16FileSaveW, a.wpath.c_str(), &a.desc16, a.words(), 0, &a.result),
    KIV_CALL_ROW(KIV_RAW16FileSaveA, a.apath.c_str(), &a.desc16, a.words(), 0, &a.result),
    KIV_CALL_ROW(KIV_BMPFileSaveW, a.wpath.c_str(), &a.desc8, a.frame.data(), &a.result),
    KIV_CALL_ROW(KIV_MRAWFileSaveOpenW, a.wpath.c_str(), &a.desc8, 0, &a.result),
    KIV_CALL_ROW(KIV_MRAWFileSaveOpenA, a.apath.c_str(), &a.desc8, 0, &a.result),
    KIV_CALL_ROW(KIV_MRAWFileSaveOpenWithW, &a.handle, a.wpath.c_str(), &a.desc8, 0, &a.result),
    KIV_CALL_ROW(KIV_MRAWFileSaveOpenWithA, &a.handle, a.apath.c_str(), &a.desc8, 0, &a.result),
    KIV_CALL_ROW(KIV_MRAW16FileSaveOpenW, a.wpath.c_str(), &a.desc16, KIV_DEPTH_16, 0, 0, &a.result),
    KIV_CALL_ROW(KIV_MRAW16FileSaveOpenA, a.apath.c_str(), &a.desc16, KIV_DEPTH_16, 0, 0, &a.result),
    KIV_CALL_ROW(KIV_MRAW16FileSaveOpenWithW, &a.handle, a.wpath.c_str(), &a.desc16, KIV_DEPTH_16, 0, 0, &a.result),
    KIV_CALL_ROW(KIV_MRAW16FileSaveOpenWithA, &a.handle, a.apath.c_str(), &a.desc16, KIV_DEPTH_16, 0, 0, &a.result),
    KIV_CALL_ROW(KIV_MRAWFileSave, a.frame.data(), &a.result),
    KIV_CALL_ROW(KIV_MRAWFileSaveWith, &a.handle, a.frame.data(), &a.result),
    KIV_CALL_ROW(KIV_MRAW16FileSave, a.words(), &a.result),
    KIV_CALL_ROW(KIV_MRAW16FileSaveWith, &a.handle, a.words(), &a.result),
    KIV_CALL_ROW(KIV_MRAWFileSaveClose, &a.result),
    KIV_CALL_ROW(KIV_MRAWFileSaveCloseWith, &a.handle, &a.result),
    KIV_CALL_ROW(KIV_MRAWFileLoadOpenW, a.winput.c_str(), &a.desc8, &a.handle, KIV_DEPTH_8, &a.result),
    KIV_CALL_ROW(KIV_MRAWFileLoadOpenA, a.ainput.c_str(), &a.desc8, &a.handle, KIV_DEPTH_8, &a.result),
    KIV_CALL_ROW(KIV_MRAWFileLoadOpen2W, a.winput.c_str(), &a.desc8, &a.handle, KIV_DEPTH_8, &a.param, &a.result),
    KIV_CALL_ROW(KIV_MRAWFileLoadOpen2A, a.ainput.c_str(), &a.desc8, &a.handle, KIV_DEPTH_8, &a.param, &a.result),
    KIV_CALL_ROW(KIV_MRAWFileLoad, &a.handle, a.out.data(), 0, &a.result),
    KIV_CALL_ROW(KIV_MRAWFileLoadClose, &a.handle, &a.result),
    KIV_CALL_ROW(KIV_RAWFileLoadW, a.winput.c_str(), &a.desc8, KIV_DEPTH_8, a.out.data(), &a.result),
    KIV_CALL_ROW(KIV_RAWFileLoadA, a.ainput.c_str(), &a.desc8, KIV_DEPTH_8, a.out.data(), &a.result),
    KIV_CALL_ROW(KIV_RAWFileLoad2W, a.winput.c_str(), &a.desc8, KIV_DEPTH_8, a.out.data(), &a.param, &a.result),
    KIV_CALL_ROW(KIV_RAWFileLoad2A, a.ainput.c_str(), &a.desc8, KIV_DEPTH_8, a.out.data(), &a.param, &a.result),
    KIV_CALL_ROW(KIV_MTIFFFileSaveOpenW, a.wpath.c_str(), &a.desc8, 0, &a.result),
    KIV_CALL_ROW(KIV_MTIFFFileSaveOpenA, a.apath.c_str(), &a.desc8, 0, &a.result),
    KIV_CALL_ROW(KIV_MTIFF16FileSaveOpenW, a.wpath.c_str(), &a.desc16, 0, 0, 0, &a.result),
    KIV_CALL_ROW(KIV_MTIFF16FileSaveOpenA, a.apath.c_str(), &a.desc16, 0, 0, 0, &a.result),
    KIV_CALL_ROW(KIV_MTIFFFileSave, a.frame.data(), &a.pageBytes, &a.result),
    KIV_CALL_ROW(KIV_MTIFF16FileSave, a.words(), &a.pageBytes, &a.result),
    KIV_CALL_ROW(KIV_MTIFFFileSaveClose, &a.result),
    KIV_CALL_ROW(KIV_AVIFileSaveOpenW, a.wpath.c_str(), &a.desc8, 30, nullptr, &a.result),
    KIV_CALL_ROW(KIV_AVIFileSave, 0, a.frame.data(), &a.pageBytes, &a.result),
    KIV_CALL_ROW(KIV_Fil_TRX2_BayerConvert, a.frame.data(), a.out.data(), 0, &a.info, &a.bayer, &a.result),
    KIV_CALL_ROW(KIV_Fil_BayerConvert, &a.desc8, a.frame.data(), a.out.data(), nullptr, &a.bayer, &a.result),
};

#undef KIV_CALL_ROW

// One row per export that needs no KIV_Init, with a call that checks its
// answer in a library that has not been initialised.
struct QueryCall {
    const char* name;
    bool (*answers)(void* fn);
};

// Fn is the function type itself, so callers write decltype(KIV_X) without the ampersand that the
// macro above needs.
template <class Fn>
Fn* As(void* fn) {
    return reinterpret_cast<Fn*>(fn);
}

// Order matters for the thread rows: KIV_SetMaxThreads sets the cap to 0 before KIV_GetMaxThreads
// expects to read 0 back.
const QueryCall kQueryExports[] = {
    {"KIV_GetResultText",
     [](void* fn) { return std::string(As<decltype(KIV_GetResultText)>(fn)(KIV_RESULT_BUSY)).find("busy") != std::string::npos; }},
    {"KIV_GetBayerScales",
     [](void* fn) {
         // Both scales start at 0, which differs from the expected 4 and 8, so an export that
         // returned 1 without writing them would fail.
         uint32_t gain = 0, matrix = 0, result = 0;
         return As<decltype(KIV_GetBayerScales)>(fn)(1, 10, 35, &gain, &matrix, &result) == 1 && gain == 4 && matrix == 8 &&
                result == KIV_RESULT_SUCCEEDED;
     }},
    {"KIV_GetBayerWorkSize",
     [](void* fn) {
         // The answer expected for this 12-bit mosaic is two bytes a pixel: 640 * 480 * 2 =
         // 614400.
         const KIV_ImageDesc mosaic{640, 480, 1280, 12, KIV_COLOR_MONO};
         KIV_BayerParam mode2{};
         mode2.mode = 2;
         uint64_t bytes = 0;
         uint32_t result = 0;
         return As<decltype(KIV_GetBayerWorkSize)>(fn)(&mosaic, &mode2, &bytes, &result) == 1 &&
                bytes == uint64_t{640} * 480 * 2 && result == KIV_RESULT_SUCCEEDED;
     }},
    {"KIV_GetSystemError",
     [](void* fn) {
         // -1 and 99 are not the expected answers, so outputs left unwritten are caught. The
         // refused calls made earlier on this thread must have left no system cause either.
         int32_t number = -1;
         uint32_t operation = 99, result = 0;
         return As<decltype(KIV_GetSystemError)>(fn)(&number, &operation, &result) == 1 && number == 0 &&
                operation == KIV_SYSTEM_NONE && result == KIV_RESULT_SUCCEEDED;
     }},
    {"KIV_SetMaxThreads",
     [](void* fn) {
         uint32_t result = 0;
         return As<decltype(KIV_SetMaxThreads)>(fn)(0, &result) == 1 && result == KIV_RESULT_SUCCEEDED;
     }},
    {"KIV_GetMaxThreads",
     [](void* fn) {
         uint32_t cap = 99, threads = 0, result = 0;
         return As<decltype(KIV_GetMaxThreads)>(fn)(&cap, &threads, &result) == 1 && cap == 0 && threads >= 1 &&
                result == KIV_RESULT_SUCCEEDED;
     }},
    {"KIV_GetBayerSensorTypes",
     [](void* fn) {
         // The array has room for 8 types and 6 are expected, so the count isn't cut short by the
         // capacity.
         uint32_t types[8] = {}, count = 0, result = 0;
         return As<decltype(KIV_GetBayerSensorTypes)>(fn)(0, 10, types, 8, &count, &result) == 1 && count == 6 &&
                types[0] == 2 && result == KIV_RESULT_SUCCEEDED;
     }},
};

// Collects paths at every depth into a set, so two listings compare equal whatever order the file
// system returns. It sees files come and go, but not changes to their contents.
std::set<std::string> DirectoryListing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) names.insert(e.path().string());
    return names;
}

// The steps run in a fixed order on one loaded copy: refusals first, then the queries, then
// KIV_Init, since the first two need a copy that has not been initialised.
TEST(Exports, FreshLibraryRefusesEveryExportBeforeInit) {
    // The test program's own copy is initialised, so that an export of the
    // loaded copy that reached into it by symbol would show here.
    kiv::test::EnsureInit();
    void* lib = OpenLibrary(KIV_SHARED_LIBRARY);
    ASSERT_NE(lib, nullptr) << LoadError();

    kiv::test::TempDir dir;
    const std::string input = dir.File("input.raw");
    // 16 * 8 = 128 bytes is exactly one desc8 frame, so a load that skipped its check would find a
    // file it can read.
    const std::vector<uint8_t> inputBytes(16 * 8, 0x44);
    {
        std::FILE* f = std::fopen(input.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(inputBytes.data(), 1, inputBytes.size(), f);
        std::fclose(f);
    }
    // Taken after the input file is written, so that file belongs to the baseline.
    const auto before = DirectoryListing(dir.path());

    size_t called = 0;
    for (const ExportCall& e : kInitialisedExports) {
        void* fn = Symbol(lib, e.name);
        if (fn == nullptr) continue;  // not implemented yet
        ++called;
        Args a;
        a.apath = dir.File(std::string(e.name) + ".out");
        a.wpath = kiv::test::Wide(a.apath);
        a.ainput = input;
        a.winput = kiv::test::Wide(input);
        // info points into this same Args, so the object must stay where it is; the calls take it
        // by reference.
        a.info.header = &a.header;
        a.info.desc = a.desc8;
        a.result = 0;
        EXPECT_EQ(e.call(fn, a), 0) << e.name;
        EXPECT_EQ(a.result, static_cast<uint32_t>(KIV_RESULT_NOT_INITIALIZED)) << e.name;
        EXPECT_EQ(a.handle.stream, nullptr) << e.name;
        EXPECT_EQ(DirectoryListing(dir.path()), before) << e.name << " touched a file";
    }
    // Absent exports are skipped above, so without this floor the loop could pass having called
    // almost nothing.
    EXPECT_GE(called, 5u);
    // The listing compares names only; this shows that no call rewrote the input in place.
    EXPECT_EQ(kiv::test::ReadFileBytes(input), inputBytes);

    for (const QueryCall& q : kQueryExports) {
        void* fn = Symbol(lib, q.name);
        ASSERT_NE(fn, nullptr) << q.name;
        EXPECT_TRUE(q.answers(fn)) << q.name << " needs no KIV_Init";
    }

    auto init = reinterpret_cast<decltype(&KIV_Init)>(Symbol(lib, "KIV_Init"));
    ASSERT_NE(init, nullptr);
    uint32_t result = 0;
    EXPECT_EQ(init(&result), 1);
    EXPECT_EQ(result, static_cast<uint32_t>(KIV_RESULT_SUCCEEDED));
    // A second call returns 0 although the library is usable, so callers have to read the result
    // code to tell this from a real failure.
    EXPECT_EQ(init(&result), 0);
    EXPECT_EQ(result, static_cast<uint32_t>(KIV_RESULT_ALREADY_INITIALIZED));

    // Once initialised, the loaded copy works.
    auto save = reinterpret_cast<decltype(&KIV_RAWFileSaveW)>(Symbol(lib, "KIV_RAWFileSaveW"));
    ASSERT_NE(save, nullptr);
    const KIV_ImageDesc d{4, 1, 4, 8, KIV_COLOR_MONO};
    const uint8_t frame[4] = {1, 2, 3, 4};
    EXPECT_EQ(save(kiv::test::Wide(dir.File("after.raw")).c_str(), &d, frame, &result), 1);
    // The file holds the four samples and nothing else: no header and no padding.
    EXPECT_EQ(kiv::test::ReadFileBytes(dir.File("after.raw")), (std::vector<uint8_t>{1, 2, 3, 4}));
    // The function pointers taken from the copy are invalid from here on.
    CloseLibrary(lib);
}

#if defined(_WIN32)
// The names in the export directory of the loaded DLL.
std::set<std::string> ExportedNames(const char* path) {
    // Walks the PE headers of the mapped module. A failed load or a missing export directory gives
    // an empty set, which the caller rejects.
    std::set<std::string> names;
    const HMODULE lib = LoadLibraryW(kiv::test::Wide(path).c_str());
    if (lib == nullptr) return names;
    // A module handle from LoadLibrary is the address the image is mapped at, so the relative
    // addresses in its headers are added to it.
    const auto* base = reinterpret_cast<const uint8_t*>(lib);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.Size != 0) {
        const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
        // AddressOfNames leads to an array of relative addresses, one for each name, so base is
        // added twice: once to reach the array and once for each string.
        const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
    }
    // The set holds copies of the names, so they outlive the unmapping of the image.
    FreeLibrary(lib);
    return names;
}
#endif

TEST(Exports, SharedLibraryExportsOnlyKivSymbols) {
    std::set<std::string> names;
#if defined(_WIN32)
    // Undecorated: exactly the names of kiv.h.
    names = ExportedNames(KIV_SHARED_LIBRARY);
    ASSERT_FALSE(names.empty());
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    for (const std::string& name : names) EXPECT_EQ(name.rfind("KIV_", 0), 0u) << "exported: " << name;
#else
    std::string out;
    // -D reads the dynamic symbol table, and --defined-only drops the symbols the library merely
    // imports.
    ASSERT_EQ(kiv::test::RunCommand(std::string("nm -D --defined-only ") + KIV_SHARED_LIBRARY, &out), 0);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // The name is the last field: "0000 T KIV_Init" gives "KIV_Init". With no space in the
        // line, npos + 1 wraps to 0 and the whole line is taken.
        const std::string name = line.substr(line.find_last_of(' ') + 1);
        if (name.empty()) continue;
        names.insert(name);
        EXPECT_EQ(name.rfind("KIV_", 0), 0u) << "exported: " << line;
    }
#endif
    // The prefix check alone would pass on an empty list, so a few exports must be found by name.
    for (const char* name : {"KIV_Init", "KIV_RAWFileSaveW", "KIV_RAWFileSaveA", "KIV_RAW16FileSaveW",
                             "KIV_RAW16FileSaveA", "KIV_BMPFileSaveW", "KIV_GetBayerWorkSize"}) {
        EXPECT_EQ(names.count(name), 1u) << name;
    }
}

}  // namespace
