/*
 * Looks a result code up in one constant table and returns its description or its symbolic name,
 * with a fixed fallback for codes that have no row. The returned strings are literals: callers
 * must not free them, and they last as long as the library stays loaded.
 */
#include "core/result.h"

#include "kiv.h"

namespace kiv::core {
namespace {

struct ResultEntry {
    uint32_t code;
    const char* name;
    const char* text;
};

// Rows are matched by their code field, not by position, so their order is free. A code added
// without a row here reads as unknown.
constexpr ResultEntry kResults[] = {
    {KIV_RESULT_SUCCEEDED, "KIV_RESULT_SUCCEEDED", "succeeded"},
    {KIV_RESULT_NOT_INITIALIZED, "KIV_RESULT_NOT_INITIALIZED", "library not initialised"},
    {KIV_RESULT_INVALID_ARGUMENT, "KIV_RESULT_INVALID_ARGUMENT", "invalid argument"},
    {KIV_RESULT_OUT_OF_MEMORY, "KIV_RESULT_OUT_OF_MEMORY", "out of memory"},
    {KIV_RESULT_ALREADY_INITIALIZED, "KIV_RESULT_ALREADY_INITIALIZED", "library already initialised"},
    {KIV_RESULT_INVALID_IMAGE, "KIV_RESULT_INVALID_IMAGE", "invalid image description"},
    {KIV_RESULT_NOT_OPEN, "KIV_RESULT_NOT_OPEN", "no file open"},
    {KIV_RESULT_BUSY, "KIV_RESULT_BUSY", "library busy (lock not obtained within 5 s)"},
    {KIV_RESULT_FILE_ERROR, "KIV_RESULT_FILE_ERROR", "file cannot be written"},
    {KIV_RESULT_READ_ERROR, "KIV_RESULT_READ_ERROR", "file cannot be read"},
    {KIV_RESULT_ALREADY_OPEN, "KIV_RESULT_ALREADY_OPEN", "a file is already open"},
    {KIV_RESULT_UNSUPPORTED_SENSOR, "KIV_RESULT_UNSUPPORTED_SENSOR", "unsupported sensor type"},
    {KIV_RESULT_PATH_CONVERSION, "KIV_RESULT_PATH_CONVERSION", "path cannot be converted"},
};

const ResultEntry* Find(uint32_t code) {
    for (const ResultEntry& e : kResults) {
        if (e.code == code) return &e;
    }
    return nullptr;
}

}  // namespace

const char* ResultText(uint32_t code) {
    const ResultEntry* e = Find(code);
    return e ? e->text : "unknown result code";
}

const char* ResultName(uint32_t code) {
    const ResultEntry* e = Find(code);
    return e ? e->name : "KIV_RESULT_UNKNOWN";
}

}  // namespace kiv::core

// Takes neither the lock nor the initialised check, as it reads only constants; a caller can
// therefore describe a failure reported before KIV_Init has completed.
extern "C" KIV_API const char* KIV_CALL KIV_GetResultText(uint32_t code) { return kiv::core::ResultText(code); }
