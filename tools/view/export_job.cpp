/*
 * Runs one export at a time on a background thread and reports on it as JSON. Start checks the
 * request, reserves an output name on disk, plans the conversion and only then launches the
 * thread; a refusal before the reservation leaves nothing behind. mutex_ guards the state, name,
 * totals and thread handle, while done_ and cancel_ are atomics that pass between the running
 * conversion and the callers without the lock. The thread writes its outcome under mutex_ as its
 * last act, which Start and Stop both rely on when they join it.
 */
#include "export_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "convert_plan.h"
#include "convert_run.h"
#include "query.h"

namespace kiv::tool::view {
namespace {

// The kinds an export writes, by the name of the request's "format".
struct ExportKind {
    const char* format;
    const char* extension;
    bool folder;  // numbered files, in a folder of their own
};
constexpr ExportKind kExportKinds[] = {
    {"tif", ".tif", false},
    {"avi", ".avi", false},
    {"mraw", ".mraw", false},
    {"bmp", ".bmp", true},
};

// A null value counts as absent, so it takes the fallback or, when required, is refused as
// missing. Negative numbers and floating ones such as 5.0 fail is_number_unsigned, so get never
// converts them.
uint64_t WholeField(const nlohmann::json& body, const char* name, uint64_t min, uint64_t max, uint64_t fallback, bool required) {
    if (!body.contains(name) || body[name].is_null()) {
        if (required) throw ParamError(name, std::string("'") + name + "' is missing");
        return fallback;
    }
    const nlohmann::json& v = body[name];
    if (!v.is_number_unsigned() || v.get<uint64_t>() < min || v.get<uint64_t>() > max) {
        throw ParamError(name, std::string(name) + ": give a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return v.get<uint64_t>();
}

}  // namespace

// Works byte by byte, so a character of several bytes becomes several '_'. For example "run
// 1.mraw" gives "run_1".
std::string ExportStem(const std::string& inputName) {
    std::string stem = Utf8Text(FsPath(inputName).stem());
    for (char& c : stem) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!keep) c = '_';
    }
    while (!stem.empty() && stem[0] == '.') stem.erase(0, 1);
    // Only ASCII is left here, so the cut cannot split a character.
    if (stem.size() > 64) stem.resize(64);
    return stem.empty() ? "recording" : stem;
}

std::string ReserveExportName(const std::string& dir, const std::string& inputName, uint64_t from, uint64_t last,
                              const std::string& extension, bool folder) {
    const std::string base = ExportStem(inputName) + "_" + std::to_string(from) + "-" + std::to_string(last);
    for (int n = 1; n <= 1000; ++n) {
        std::string name = base;
        if (n > 1) name += '-' + std::to_string(n);
        if (!folder) name += extension;
        const std::string path = (FsPath(dir) / FsPath(name)).string();
        if (folder) {
            if (::mkdir(path.c_str(), 0777) == 0) return name;
        } else {
            // O_EXCL makes the test for an existing file and its creation one step, so two callers
            // cannot reserve the same name. mkdir gives the same guarantee for folders.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                return name;
            }
        }
        // Only a taken name is worth another number; a missing folder or a lack of permission
        // would fail for each of them.
        if (errno != EEXIST) throw ToolError(kExitOutput, path + ": cannot be created: " + std::strerror(errno));
    }
    throw ToolError(kExitOutput, dir + ": every name for " + base + " is taken");
}

ExportJob::ExportJob(Recording& recording, std::string dir, uint32_t defaultRate)
    : recording_(recording), dir_(std::move(dir)), defaultRate_(defaultRate) {}

ExportJob::~ExportJob() { Stop(); }

nlohmann::json ExportJob::Start(const nlohmann::json& body) {
    if (!body.is_object()) throw ParamError("body", "the body is a JSON object");
    static const std::set<std::string> kFields = {"format", "from", "to", "step", "rate", "decode", "sensor", "gains", "matrix",
                                                  "sharpness", "black", "repair"};
    // Unknown keys are refused before any field is read, so a misspelt option cannot silently fall
    // back to its default.
    for (const auto& [key, value] : body.items()) {
        if (kFields.count(key) == 0) throw ParamError(key, "'" + key + "' is not a field of an export");
    }
    if (!body.contains("format") || !body["format"].is_string()) throw ParamError("format", "format: give tif, avi, mraw or bmp");
    const std::string format = body["format"].get<std::string>();
    const ExportKind* kind = nullptr;
    for (const ExportKind& k : kExportKinds) {
        if (format == k.format) kind = &k;
    }
    if (kind == nullptr) throw ParamError("format", "format: give tif, avi, mraw or bmp");
    const uint64_t frames = recording_.frames();
    const uint64_t from = WholeField(body, "from", 0, frames - 1, 0, true);
    // to is exclusive: it starts at from + 1, so the range holds at least one frame, and may equal
    // the frame count.
    const uint64_t to = WholeField(body, "to", from + 1, frames, frames, true);
    const uint64_t step = WholeField(body, "step", 1, frames, 1, false);
    if (body.contains("rate") && format != "avi") throw ParamError("rate", "rate applies to avi exports only");
    const uint64_t rate = WholeField(body, "rate", 1, 1000000, defaultRate_, false);
    const Decoding decoding = DecodingFromJson(body, recording_);

    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == "running") throw ExportBusy("an export is running; cancel it or wait for it to finish");
    // A finished thread stays joinable, and assigning over a joinable std::thread ends the
    // process. Joining with the lock held cannot deadlock: state_ leaves "running" only in the
    // thread's last locked section, which is over once this lock is held.
    if (thread_.joinable()) thread_.join();

    // The name is the server's, reserved before the conversion is planned.
    const uint64_t last = from + (to - from - 1) / step * step;
    // The name carries the last frame taken, not to: from 100, to 200 and step 30 give 100 + 99 /
    // 30 * 30 = 190, so the name has "100-190".
    const std::string name = ReserveExportName(dir_, recording_.name(), from, last, kind->extension, kind->folder);
    const std::filesystem::path reserved = FsPath(dir_) / FsPath(name);
    ConvertOptions o;
    static_cast<InputOptions&>(o) = recording_.Options(decoding);
    // ExportStem leaves no '%' in the stem, so %06d is the only pattern in the file name.
    o.out = Utf8Text(kind->folder ? reserved / FsPath(ExportStem(recording_.name()) + "_%06d.bmp") : reserved);
    o.to = format;
    o.frames = std::to_string(from) + ":" + std::to_string(to);
    o.step = static_cast<int64_t>(step);
    o.rate = static_cast<uint32_t>(rate);
    o.rateGiven = format == "avi";
    o.quiet = true;
    Planned<ConvertPlan> planned = PlanConvert(o);
    if (!planned) {
        std::error_code ec;
        // Removes the empty file or folder just reserved. The error code is ignored so that the
        // plan's message is what the caller gets.
        std::filesystem::remove(reserved, ec);
        throw ParamError(format == "avi" && planned.message.find("--rate") != std::string::npos ? "rate" : "decode", planned.message);
    }
    // The status fields change only once the plan is accepted; a refused request leaves the
    // previous export's status readable.
    ++id_;
    name_ = name;
    state_ = "running";
    hasError_ = false;
    error_.clear();
    done_ = 0;
    total_ = planned.plan->count;
    cancel_ = false;
    // The thread owns its plan but uses this object's members, so the destructor has to join it.
    // Start still holds mutex_, so even a very short export cannot record its end before thread_
    // is assigned.
    thread_ = std::thread([this, plan = std::move(*planned.plan)] {
        RunControl control;
        control.console = false;
        control.cancel = &cancel_;
        control.onFrame = [this](uint64_t done, uint64_t) { done_ = done; };
        RunReport report;
        // An exception that left the thread's function would end the process, so it becomes a
        // failed export.
        try {
            report = RunConvert(plan, control);
        } catch (const std::exception& e) {
            report.status = kExitOutput;
            report.message = e.what();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = report.frames;
        if (report.status == kExitOk) {
            state_ = "done";
        } else if (report.status == kExitInterrupted) {
            state_ = "cancelled";
        } else {
            state_ = "failed";
            hasError_ = true;
            error_ = report.message;
        }
    });
    return nlohmann::json{{"id", id_}, {"name", name_}};
}

nlohmann::json ExportJob::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    nlohmann::json j;
    j["state"] = state_;
    j["id"] = id_;
    j["name"] = name_;
    j["done"] = done_.load();
    j["total"] = total_;
    j["error"] = hasError_ ? nlohmann::json(error_) : nlohmann::json(nullptr);
    return j;
}

nlohmann::json ExportJob::Cancel() {
    // Only raises the flag; the status returned may still say "running".
    cancel_ = true;
    return Status();
}

void ExportJob::Stop() {
    cancel_ = true;
    std::thread running;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The handle is moved out under the lock and joined without it: the thread needs mutex_ to
        // record its outcome, so joining with the lock held would deadlock.
        running = std::move(thread_);
    }
    if (running.joinable()) running.join();
}

}  // namespace kiv::tool::view
