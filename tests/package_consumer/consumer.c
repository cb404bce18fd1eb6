/* A small C program built against an installed kiv, by CMake and by
 * pkg-config: it must compile as C, link the shared library and run. */
#include <kiv.h>
#include <stdio.h>

int main(void) {
    uint32_t result = 0;
    if (!KIV_Init(&result)) {
        fprintf(stderr, "KIV_Init failed with result %u\n", (unsigned)result);
        return 1;
    }
    /* A second call reports that the library is already initialised. */
    if (KIV_Init(&result) || result != KIV_RESULT_ALREADY_INITIALIZED) {
        fprintf(stderr, "second KIV_Init gave result %u\n", (unsigned)result);
        return 1;
    }
    printf("kiv consumer ok\n");
    return 0;
}
