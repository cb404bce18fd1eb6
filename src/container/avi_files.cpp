/*
 * Picks the AVI service afresh on each call: the test override first, then the system's service,
 * then the library's own writer.
 */
#include "container/avi_files.h"

namespace kiv::container {
namespace {

const os::AviFileService* g_chosen = nullptr;

}  // namespace

const os::AviFileService& AviFiles() {
    if (g_chosen != nullptr) return *g_chosen;
    const os::AviFileService* system = os::SystemAviFile();
    return system != nullptr ? *system : RiffAviFile();
}

void UseAviFilesForTests(const os::AviFileService* service) { g_chosen = service; }

}  // namespace kiv::container
