// The AVI file service that the AVI writer writes through, one interface
// (the table of AVIFile calls, platform/avi_file.h) with two backends: the
// system's service where the platform has one (Windows' AVIFile), and the
// library's own RIFF/OpenDML writer (avi_riff_file.cpp) everywhere else.
#pragma once

#include "platform/avi_file.h"

namespace kiv::container {

// The library's own writer: uncompressed frames only, files not limited to
// 1, 2 or 4 GiB (past the first part the file continues in the OpenDML
// form). A write that does not reach the file is reported and leaves the
// file as it was before the call.
const os::AviFileService& RiffAviFile();

// The service that files opened from now on are written through.
const os::AviFileService& AviFiles();

// Makes files opened from now on use service (null: the default again), so
// that the library's own writer can be tested where the system has a
// service of its own.
void UseAviFilesForTests(const os::AviFileService* service);

}  // namespace kiv::container
