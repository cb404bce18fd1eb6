/*
 * The baseline of the Python binding's benchmark: the same library calls
 * the package makes, timed in plain C on the same records and buffers.
 * Loaded by binding_bench.py, which alternates them with the package's
 * calls and reports the ratio of the two.
 */
#include <kiv.h>
#include <stdint.h>
#include <time.h>

static int64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* Loads frame index of an open reader into frame; returns the nanoseconds
 * the call took, or -1 when it failed. */
int64_t kiv_c_time_load(KIV_MRAWHandle *reader, void *frame, int32_t index) {
    uint32_t result;
    const int64_t t0 = now_ns();
    const int ok = KIV_MRAWFileLoad(reader, frame, index, &result);
    const int64_t spent = now_ns() - t0;
    return ok ? spent : -1;
}

/* Converts mosaic with the caller's work area; returns the nanoseconds the
 * call took, or -1 when it failed. */
int64_t kiv_c_time_convert(const KIV_ImageDesc *desc, void *mosaic, void *dst, void *work, KIV_BayerParam *param) {
    uint32_t result;
    const int64_t t0 = now_ns();
    const uint32_t ok = KIV_Fil_BayerConvert(desc, mosaic, dst, work, param, &result);
    const int64_t spent = now_ns() - t0;
    return ok ? spent : -1;
}
