/* A small C program built against an installed kiv, by CMake and by
 * pkg-config: it must compile as C, link the shared library and run. */
#include <kiv.h>
#include <stdio.h>

int main(void) {
    uint32_t result = 0;
    /* Needs no KIV_Init: the work area of a 640 x 480 12-bit mode-2 conversion. */
    KIV_ImageDesc mosaic = { 640, 480, 1280, 12, KIV_COLOR_MONO };
    KIV_BayerParam mode2 = { 0 };
    uint64_t workBytes = 0;
    mode2.mode = 2;
    if (!KIV_GetBayerWorkSize(&mosaic, &mode2, &workBytes, &result) || workBytes != 640u * 480u * 2u) {
        fprintf(stderr, "KIV_GetBayerWorkSize gave result %u, %llu bytes\n", (unsigned)result,
                (unsigned long long)workBytes);
        return 1;
    }
    if (!KIV_Init(&result)) {
        fprintf(stderr, "KIV_Init failed with result %u\n", (unsigned)result);
        return 1;
    }
    /* A second call reports that the library is already initialised. */
    if (KIV_Init(&result) || result != KIV_RESULT_ALREADY_INITIALIZED) {
        fprintf(stderr, "second KIV_Init gave result %u\n", (unsigned)result);
        return 1;
    }
    /* The queries that need no initialisation, as C sees them. */
    uint32_t gainShift = 0, matrixShift = 0, count = 0;
    if (!KIV_GetBayerScales(0, 8, 2, &gainShift, &matrixShift, &result) || gainShift != 10 || matrixShift != 8) {
        fprintf(stderr, "KIV_GetBayerScales gave result %u\n", (unsigned)result);
        return 1;
    }
    if (!KIV_GetBayerSensorTypes(0, 10, NULL, 0, &count, &result) || count == 0) {
        fprintf(stderr, "KIV_GetBayerSensorTypes gave result %u\n", (unsigned)result);
        return 1;
    }
    printf("kiv consumer ok (result 12: %s)\n", KIV_GetResultText(KIV_RESULT_FILE_ERROR));
    return 0;
}
