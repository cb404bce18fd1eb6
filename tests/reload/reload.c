/* Loads the shared library by path, runs a colour conversion large enough
 * to be shared out among the thread pool's workers, and unloads the library
 * at once, a few times over. This program links neither the library nor its
 * thread pool, so unloading the library can take the pool's runtime with it
 * while the workers that the conversion woke are still starting or winding
 * down: they must still find their code, and every load must start as the
 * first, loaded and not initialised (KIV_Init succeeds each time). A fault
 * on any thread ends the program with a failure.
 * Usage: reload LIBRARY */
#include <kiv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
static void* Open(const char* path) { return (void*)LoadLibraryA(path); }
static void* Symbol(void* lib, const char* name) { return (void*)GetProcAddress((HMODULE)lib, name); }
static void Close(void* lib) { FreeLibrary((HMODULE)lib); }
static void Pause(void) { Sleep(100); }
/* A worker that runs into unmapped code faults on its own thread; reported
 * here, the exit status says so whatever the system's debugger does. */
static LONG WINAPI OnFault(EXCEPTION_POINTERS* e) {
    fprintf(stderr, "fault %08lx at %p\n", (unsigned long)e->ExceptionRecord->ExceptionCode,
            e->ExceptionRecord->ExceptionAddress);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}
static void CatchFaults(void) { SetUnhandledExceptionFilter(OnFault); }
#else
#include <dlfcn.h>
#include <time.h>
static void* Open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* Symbol(void* lib, const char* name) { return dlsym(lib, name); }
static void Close(void* lib) { dlclose(lib); }
static void Pause(void) {
    const struct timespec t = {0, 100 * 1000 * 1000};
    nanosleep(&t, NULL);
}
/* A fault on any thread ends the process with a signal. */
static void CatchFaults(void) {}
#endif

typedef int(KIV_CALL* InitFn)(uint32_t*);
typedef uint32_t(KIV_CALL* ConvertFn)(const KIV_ImageDesc*, void*, void*, void*, KIV_BayerParam*, uint32_t*);

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: reload LIBRARY\n");
        return 2;
    }
    CatchFaults();
    enum { kWidth = 1024, kHeight = 1024 };
    uint8_t* src = malloc((size_t)kWidth * kHeight);
    uint8_t* dst = malloc((size_t)kWidth * kHeight * 3);
    if (src == NULL || dst == NULL) return 1;
    for (size_t i = 0; i < (size_t)kWidth * kHeight; ++i) src[i] = (uint8_t)(i * 7);

    enum { kRounds = 5 };
    for (int round = 0; round < kRounds; ++round) {
        void* lib = Open(argv[1]);
        if (lib == NULL) {
            fprintf(stderr, "round %d: cannot load %s\n", round, argv[1]);
            return 1;
        }
        InitFn init = (InitFn)Symbol(lib, "KIV_Init");
        ConvertFn convert = (ConvertFn)Symbol(lib, "KIV_Fil_BayerConvert");
        /* Every load starts loaded and not initialised: nothing of the
         * round before holds the library in the process. */
        uint32_t result = 0;
        if (init == NULL || convert == NULL || !init(&result)) {
            fprintf(stderr, "round %d: KIV_Init failed (result %u)\n", round, (unsigned)result);
            return 1;
        }
        KIV_ImageDesc desc = {kWidth, kHeight, kWidth, 8, 0};
        KIV_BayerParam param;
        memset(&param, 0, sizeof param);
        param.sensorType = 2;
        param.sharpness = 1;
        param.gainR = param.gainG = param.gainB = 1024;
        /* Modes 0, 1 and 2 in turn: one conversion, then the unload at once,
         * while the pool is still waking up. */
        param.mode = (uint32_t)round % 3;
        if (!convert(&desc, src, dst, NULL, &param, &result)) {
            fprintf(stderr, "round %d: mode %u conversion failed (result %u)\n", round, (unsigned)param.mode,
                    (unsigned)result);
            return 1;
        }
        Close(lib);
        Pause();
    }
    free(src);
    free(dst);
    printf("loaded, used and unloaded %d times\n", (int)kRounds);
    return 0;
}
