/*
 * The C side of the Python package's tests: what the C interface itself
 * gives for the calls the package makes, so that the tests can compare the
 * package's records and results with it byte for byte.
 *
 *   c_reference layout
 *       size and field offsets of every record the package mirrors
 *   c_reference load MRAW W H BITDEPTH DEPTHCODE INDEX OUT
 *       frame INDEX, loaded at the natural pitch, written to OUT
 *   c_reference convert MOSAIC W H BITDEPTH MODE SENSOR GAINR GAING GAINB OUT
 *       the Bayer conversion (gains as the library's integers, no matrix)
 *       of the mosaic in MOSAIC (u8 or native u16 samples), written to OUT
 *   c_reference tavrix2 DATAFILE FRAME MODE SENSOR REPAIRED COLOUR
 *       the header as "name value..." lines on standard output, then the
 *       defect repair of FRAME (u8) to REPAIRED and its colour conversion
 *       to COLOUR
 */
#include <kiv.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Prints the failure and returns 1, so a caller can hand it up through main as the exit status.
   Steps that are not library calls, such as malloc, pass 0 because they have no result code. */
static int fail(const char *what, uint32_t result) {
    fprintf(stderr, "%s failed with result %u\n", what, (unsigned)result);
    return 1;
}

/* Sizes the file by seeking to its end and reads it into a buffer that the caller frees. NULL
   means the open or the allocation failed. A failed open leaves *bytes untouched, so callers set
   it to 0 first; a short read shows as a smaller *bytes. */
static void *read_all(const char *path, size_t *bytes) {
    FILE *f = fopen(path, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* malloc(0) may return NULL, which callers would take for a failure, so an empty file still
       gets one byte, with *bytes at 0. */
    void *data = malloc(n > 0 ? (size_t)n : 1);
    *bytes = data ? fread(data, 1, (size_t)n, f) : 0;
    fclose(f);
    return data;
}

static int write_all(const char *path, const void *data, size_t bytes) {
    FILE *f = fopen(path, "wb");
    if (!f) return 1;
    size_t done = fwrite(data, 1, bytes, f);
    /* fclose comes first because it writes out what is still buffered and can fail where fwrite
       did not; it must also run after a short write. */
    return fclose(f) != 0 || done != bytes;
}

#define SIZE(T) printf("%s %zu\n", #T, sizeof(T))
#define FIELD(T, f) printf("%s.%s %zu\n", #T, #f, offsetof(T, f))

/* sizeof and offsetof include the padding of the platform this is built for, and #T and #f print
   the very names that are measured. */
static int layout(void) {
    SIZE(KIV_ImageDesc);
    FIELD(KIV_ImageDesc, width); FIELD(KIV_ImageDesc, height); FIELD(KIV_ImageDesc, lineBytes);
    FIELD(KIV_ImageDesc, bitDepth); FIELD(KIV_ImageDesc, colorOrder);
    SIZE(KIV_LoadParam);
    FIELD(KIV_LoadParam, sensorType); FIELD(KIV_LoadParam, noEnhance); FIELD(KIV_LoadParam, sensorBits);
    FIELD(KIV_LoadParam, justify); FIELD(KIV_LoadParam, thresholdShift);
    SIZE(KIV_MRAWHandle);
    FIELD(KIV_MRAWHandle, stream); FIELD(KIV_MRAWHandle, desc); FIELD(KIV_MRAWHandle, frameCount);
    SIZE(KIV_BayerParam);
    FIELD(KIV_BayerParam, mode); FIELD(KIV_BayerParam, sensorType); FIELD(KIV_BayerParam, lutR);
    FIELD(KIV_BayerParam, lutG); FIELD(KIV_BayerParam, lutB); FIELD(KIV_BayerParam, channelOrder);
    FIELD(KIV_BayerParam, sharpness); FIELD(KIV_BayerParam, gainR); FIELD(KIV_BayerParam, gainG);
    FIELD(KIV_BayerParam, gainB); FIELD(KIV_BayerParam, colorMatrix); FIELD(KIV_BayerParam, blackLevelCut);
    SIZE(KIV_Tavrix2Info);
    FIELD(KIV_Tavrix2Info, header); FIELD(KIV_Tavrix2Info, desc); FIELD(KIV_Tavrix2Info, twoHeads);
    FIELD(KIV_Tavrix2Info, word1544); FIELD(KIV_Tavrix2Info, reserved);
    SIZE(KIV_Tavrix2Header);
    FIELD(KIV_Tavrix2Header, desc); FIELD(KIV_Tavrix2Header, sampleBits); FIELD(KIV_Tavrix2Header, magic);
    FIELD(KIV_Tavrix2Header, word1584); FIELD(KIV_Tavrix2Header, format1); FIELD(KIV_Tavrix2Header, colour1);
    FIELD(KIV_Tavrix2Header, word1600); FIELD(KIV_Tavrix2Header, startMode); FIELD(KIV_Tavrix2Header, gainR1);
    FIELD(KIV_Tavrix2Header, lastFileIndex); FIELD(KIV_Tavrix2Header, bitmapOffset);
    FIELD(KIV_Tavrix2Header, gainB2); FIELD(KIV_Tavrix2Header, word1772); FIELD(KIV_Tavrix2Header, colour2);
    FIELD(KIV_Tavrix2Header, format2); FIELD(KIV_Tavrix2Header, rotationStep); FIELD(KIV_Tavrix2Header, headConfig);
    FIELD(KIV_Tavrix2Header, markers); FIELD(KIV_Tavrix2Header, markerCount); FIELD(KIV_Tavrix2Header, markerBase);
    FIELD(KIV_Tavrix2Header, defects); FIELD(KIV_Tavrix2Header, defectCount); FIELD(KIV_Tavrix2Header, defectFlag);
    FIELD(KIV_Tavrix2Header, files); FIELD(KIV_Tavrix2Header, fileCount);
    return 0;
}

/* Text without digits gives 0, with no error. "-1" wraps to 4294967295, which load casts back to
   -1 for the frame index. */
static uint32_t number(const char *text) { return (uint32_t)strtoul(text, NULL, 10); }

static uint32_t sample_bytes(uint32_t bitDepth) { return bitDepth == 8 ? 1 : 2; }

static int load(char **a) {
    KIV_ImageDesc desc = {number(a[1]), number(a[2]), 0, (uint16_t)number(a[3]), 0};
    const uint32_t depth = number(a[4]);
    /* Depth code 0 means one byte per sample, any other code two. A bit depth above what one such
       sample holds means three channels: 36 bits with a nonzero code gives 3, so a width of 40 has
       a pitch of 40 * 3 * 2 = 240 bytes. */
    const uint32_t channels = desc.bitDepth > (depth == 0 ? 8 : 16) ? 3 : 1;
    desc.colorOrder = channels == 3 ? KIV_COLOR_RGB : KIV_COLOR_MONO;
    desc.lineBytes = desc.width * channels * (depth == 0 ? 1 : 2);
    uint32_t result;
    KIV_MRAWHandle reader = {0};
    if (!KIV_MRAWFileLoadOpenA(a[0], &desc, &reader, depth, &result)) return fail("KIV_MRAWFileLoadOpenA", result);
    const size_t bytes = (size_t)desc.lineBytes * desc.height;
    void *frame = malloc(bytes);
    if (!frame) return fail("malloc", 0);
    if (!KIV_MRAWFileLoad(&reader, frame, (int32_t)number(a[5]), &result)) return fail("KIV_MRAWFileLoad", result);
    KIV_MRAWFileLoadClose(&reader, &result);
    int status = write_all(a[6], frame, bytes);
    free(frame);
    return status;
}

static int convert(char **a) {
    KIV_ImageDesc desc = {number(a[1]), number(a[2]), 0, (uint16_t)number(a[3]), KIV_COLOR_MONO};
    desc.lineBytes = desc.width * sample_bytes(desc.bitDepth);
    size_t bytes = 0;
    void *mosaic = read_all(a[0], &bytes);
    /* The converter is given no buffer length, so a mosaic shorter than pitch times height must be
       refused here. A longer one passes. */
    if (!mosaic || bytes < (size_t)desc.lineBytes * desc.height) return fail("read the mosaic", 0);
    KIV_BayerParam param = {0};
    param.mode = number(a[4]);
    param.sensorType = number(a[5]);
    param.sharpness = 1;
    param.gainR = number(a[6]);
    param.gainG = number(a[7]);
    param.gainB = number(a[8]);
    /* Three output samples per pixel at the input's sample size: 40 x 24 at 12 bits reads 1920
       bytes and writes 5760. */
    const size_t out = (size_t)desc.lineBytes * desc.height * 3;
    void *colour = malloc(out);
    if (!colour) return fail("malloc", 0);
    uint32_t result;
    if (!KIV_Fil_BayerConvert(&desc, mosaic, colour, NULL, &param, &result)) return fail("KIV_Fil_BayerConvert", result);
    int status = write_all(a[9], colour, out);
    free(mosaic);
    free(colour);
    return status;
}

static int tavrix2(char **a) {
    /* The library fills the header through info.header, so the pointer has to be set before the
       call. Static storage starts zeroed and keeps the record off the stack. */
    static KIV_Tavrix2Header header;
    KIV_Tavrix2Info info = {0};
    info.header = &header;
    uint32_t result;
    if (!KIV_Tavrix2FileGetHeaderA(a[0], &info, &result)) return fail("KIV_Tavrix2FileGetHeaderA", result);
    printf("width %u\nheight %u\nbits %u\ntwoHeads %u\nfiles", info.desc.width, info.desc.height,
           (unsigned)info.desc.bitDepth, info.twoHeads);
    /* The label is printed before the loop and the newline after it, so an empty list still gives
       a line with its name alone. */
    for (uint32_t i = 0; i < header.fileCount; i++) printf(" %u", header.files[i]);
    printf("\nmarkers");
    for (uint32_t i = 0; i < header.markerCount; i++) printf(" %d", header.markers[i]);
    printf("\ndefects");
    /* One defect packs two 16-bit numbers, the first in the high half: 196612 is 3 * 65536 + 4 and
       prints as "3,4". */
    for (uint32_t i = 0; i < header.defectCount; i++) printf(" %u,%u", header.defects[i] >> 16, header.defects[i] & 0xFFFF);
    printf("\ngains %u %u %u %u %u %u\n", header.gainR1, header.gainG1, header.gainB1, header.gainR2, header.gainG2,
           header.gainB2);
    const size_t pixels = (size_t)info.desc.width * info.desc.height;
    size_t bytes = 0;
    uint8_t *frame = read_all(a[1], &bytes);
    uint8_t *colour = malloc(pixels * 3);
    if (!frame || bytes < pixels || !colour) return fail("read the frame", 0);
    /* The repair works on frame in place. It is written out before the conversion so that REPAIRED
       holds the repair's result alone, and the conversion then takes the repaired pixels as its
       input. */
    KIV_Fil_TRX2_PixelDefRevision(frame, 0, &info);
    if (write_all(a[4], frame, pixels)) return 1;
    KIV_BayerParam param = {0};
    param.mode = number(a[2]);
    param.sensorType = number(a[3]);
    param.sharpness = 1;
    if (!KIV_Fil_TRX2_BayerConvert(frame, colour, 0, &info, &param, &result)) return fail("KIV_Fil_TRX2_BayerConvert", result);
    int status = write_all(a[5], colour, pixels * 3);
    free(frame);
    free(colour);
    return status;
}

/* Exits with 0 on success, 1 on a failed step and 2 on a wrong command line. The argument counts
   are exact: load takes 7 values after the program and command names, hence argc == 9, and any
   other count ends at the usage message. */
int main(int argc, char **argv) {
    uint32_t result;
    /* layout needs no library call, so it is served before KIV_Init and works even where that
       fails. */
    if (argc >= 2 && strcmp(argv[1], "layout") == 0) return layout();
    if (!KIV_Init(&result)) return fail("KIV_Init", result);
    if (argc == 9 && strcmp(argv[1], "load") == 0) return load(argv + 2);
    if (argc == 12 && strcmp(argv[1], "convert") == 0) return convert(argv + 2);
    if (argc == 8 && strcmp(argv[1], "tavrix2") == 0) return tavrix2(argv + 2);
    fprintf(stderr, "usage: see the comment at the top of c_reference.c\n");
    return 2;
}
