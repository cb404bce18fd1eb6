// The export of `kiv view`: a frame range of the recording written through
// the conversion of `kiv convert`, on a thread of its own, one at a time,
// into a file whose name the server makes inside the export folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "recording.h"

namespace kiv::tool::view {

// Thrown by Start when an export runs already (409).
class ExportBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A name for an export's output inside dir, from the input's file name,
// the frame range and the kind: "rec_100-199.tif". It holds no path
// separator and does not start with a dot; when the name is taken, "-2",
// "-3"... go before the extension. The name is reserved (an empty file,
// or the folder of numbered files, created exclusively) before it is
// returned. Throws ToolError when no name can be had.
std::string ReserveExportName(const std::string& dir, const std::string& inputName, uint64_t from, uint64_t last,
                              const std::string& extension, bool folder);

// The base of export names made from an input's file name: its stem with
// every character but letters, digits, '-', '_' and '.' made '_', no
// leading dot, at most 64 characters, "recording" when nothing is left.
std::string ExportStem(const std::string& inputName);

class ExportJob {
public:
    // defaultRate: the frames per second of an AVI export that names none.
    ExportJob(Recording& recording, std::string dir, uint32_t defaultRate);
    ~ExportJob();

    // Checks the request's fields and starts the export; returns {id,
    // name}. Throws ParamError (400) or ExportBusy (409).
    nlohmann::json Start(const nlohmann::json& body);
    nlohmann::json Status() const;
    // Asks a running export to stop after its frame in hand.
    nlohmann::json Cancel();
    // Cancels and waits for the export's thread.
    void Stop();

private:
    Recording& recording_;
    std::string dir_;
    uint32_t defaultRate_;
    mutable std::mutex mutex_;
    std::thread thread_;
    std::string state_ = "idle";
    uint64_t id_ = 0;
    std::string name_;
    std::string error_;
    bool hasError_ = false;
    std::atomic<uint64_t> done_{0};
    uint64_t total_ = 0;
    std::atomic<bool> cancel_{false};
};

}  // namespace kiv::tool::view
