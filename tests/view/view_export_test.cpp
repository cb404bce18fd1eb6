// The export: the same bytes as `kiv convert` with the same options, a name
// made by the server that never overwrites, one export at a time, cancel,
// and every bad field refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "view_fixture.h"

namespace kiv::test {
namespace {

namespace fs = std::filesystem;

// Polls the export's state until it is no longer "running". After 30 seconds it gives up and
// returns the last answer, so a caller that compares the state with "done" or "cancelled" fails
// instead of hanging.
nlohmann::json WaitForExport(const RunningServer& s) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    nlohmann::json j;
    do {
        j = s.Json("/api/export");
        if (j["state"] != "running") return j;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return j;
}

std::vector<uint8_t> Bytes(const fs::path& p) { return ReadFileBytes(p.string()); }

TEST(ViewExport, WritesWhatConvertWrites) {
    TempDir dir;
    // The exports get a folder of their own, so the recording and the files written by convert do
    // not mix with them.
    const fs::path out = fs::path(dir.path()) / "exports";
    fs::create_directory(out);
    const ViewRecording r = WriteMraw12(dir.File("shot.mraw"), 32, 16, 6);
    ServeOptions o;
    o.exportDir = out.string();
    o.sensor = 17;
    // Declared after dir and r, so it is destroyed first and stops before its files go.
    const RunningServer s = Serve(r, o);
    struct Case {
        const char* body;
        const char* name;
        const char* convertArgs;  // the same export, as `kiv convert` options
    };
    // The range excludes "to", while the name gives the first and last frame written: 1 to 5
    // becomes 1-4, and 0 to 6 in steps of 2 writes frames 0, 2 and 4 and becomes 0-4. The second
    // case repeats the first and gets the suffix -2 because the first file is still there, so the
    // order of these two matters. Without "decode" the stored samples are exported, and convert
    // gets no --bayer.
    const Case cases[] = {
        {R"({"format":"tif","from":1,"to":5})", "shot_1-4.tif", "--frames 1:5"},
        {R"({"format":"tif","from":1,"to":5})", "shot_1-4-2.tif", "--frames 1:5"},
        {R"({"format":"mraw","from":0,"to":6,"step":2,"decode":"raw"})", "shot_0-4.mraw", "--frames 0:6 --step 2"},
        {R"({"format":"avi","from":2,"to":4,"decode":1,"rate":25})", "shot_2-3.avi", "--frames 2:4 --bayer 1 --sensor 17 --rate 25"},
        {R"({"format":"tif","from":0,"to":2,"decode":2,"gains":[1.5,1,0.75],"sharpness":3})", "shot_0-1.tif",
         "--frames 0:2 --bayer 2 --sensor 17 --gains 1.5,1,0.75 --sharpness 3"},
        {R"({"format":"bmp","from":3,"to":6,"decode":0,"matrix":[1.2,-0.1,-0.1,-0.1,1.2,-0.1,-0.1,-0.1,1.2]})", "shot_3-5",
         "--frames 3:6 --bayer 0 --sensor 17 --matrix 1.2,-0.1,-0.1,-0.1,1.2,-0.1,-0.1,-0.1,1.2"},
    };
    for (const Case& c : cases) {
        auto res = s.PostJson("/api/export", c.body);
        ASSERT_TRUE(res);
        // 202 means that the export has only started. The name is already fixed in this answer,
        // but the file may be compared only after WaitForExport.
        ASSERT_EQ(res->status, 202) << c.body << ": " << res->body;
        const nlohmann::json started = nlohmann::json::parse(res->body);
        EXPECT_EQ(started["name"], c.name) << c.body;
        const nlohmann::json done = WaitForExport(s);
        ASSERT_EQ(done["state"], "done") << c.body << ": " << done.dump();
        EXPECT_EQ(done["done"], done["total"]);
        const std::string ext = fs::path(c.name).extension().string();
        // A BMP export is a folder with one file per frame, and its name has no extension, as in
        // shot_3-5.
        const bool folder = ext.empty() || ext == ".bmp" || std::string(c.name).find('.') == std::string::npos;
        const std::string mine = (out / c.name).string();
        const std::string theirs = dir.File(std::string("convert-") + c.name);
        if (folder) {
            fs::create_directory(theirs);
            const std::string cmd = r.path + " " + theirs + "/f_%06d.bmp -W 32 -H 16 -b 12 -q " + c.convertArgs;
            ASSERT_EQ(RunCommand(std::string(KIV_TOOL) + " convert " + cmd), 0) << cmd;
            std::vector<std::string> a, b;
            for (const auto& e : fs::directory_iterator(mine)) a.push_back(e.path().filename().string());
            // A directory is listed in no fixed order.
            std::sort(a.begin(), a.end());
            ASSERT_EQ(a.size(), 3u);
            // The files are numbered by frame, so the first is 3 and not 0.
            EXPECT_EQ(a[0], "shot_000003.bmp");
            // substr(5) drops "shot_", so shot_000003.bmp is compared with f_000003.bmp.
            for (const std::string& f : a) EXPECT_EQ(Bytes(fs::path(mine) / f), Bytes(fs::path(theirs) / ("f_" + f.substr(5))));
        } else {
            const std::string cmd = r.path + " " + theirs + " -W 32 -H 16 -b 12 -q " + c.convertArgs;
            ASSERT_EQ(RunCommand(std::string(KIV_TOOL) + " convert " + cmd), 0) << cmd;
            EXPECT_EQ(Bytes(mine), Bytes(theirs)) << c.body;
            // Two empty results would also be equal, so the file must have content.
            EXPECT_FALSE(Bytes(mine).empty());
        }
    }
}

TEST(ViewExport, BadFieldsAre400) {
    TempDir dir;
    const ViewRecording r = WriteRaw8(dir.File("c.raw"), 16, 8, 4);
    ServeOptions o;
    o.bitDepth = 8;
    o.exportDir = dir.path();
    const RunningServer s = Serve(r, o);
    struct Case {
        const char* body;
        const char* param;
    };
    // The recording has frames 0 to 3, so "to" may be 4 but not 5, and "from" may not be 4. Equal
    // values make an empty range, for which "to" is blamed. The server has no sensor type, so
    // decode 1 is refused under "sensor". A rate belongs to avi and is refused for tif. A body
    // that is valid JSON but not an object is reported as "body".
    const Case cases[] = {
        {R"([1,2])", "body"},
        {R"({"from":0,"to":1})", "format"},
        {R"({"format":"exe","from":0,"to":1})", "format"},
        {R"({"format":"tif","to":1})", "from"},
        {R"({"format":"tif","from":4,"to":5})", "from"},
        {R"({"format":"tif","from":1,"to":1})", "to"},
        {R"({"format":"tif","from":0,"to":5})", "to"},
        {R"({"format":"tif","from":-1,"to":2})", "from"},
        {R"({"format":"tif","from":0.5,"to":2})", "from"},
        {R"({"format":"tif","from":0,"to":2,"step":0})", "step"},
        {R"({"format":"tif","from":0,"to":2,"rate":25})", "rate"},
        {R"({"format":"avi","from":0,"to":2,"rate":0})", "rate"},
        {R"({"format":"tif","from":0,"to":2,"name":"../../x"})", "name"},
        {R"({"format":"tif","from":0,"to":2,"path":"/tmp/x.tif"})", "path"},
        {R"({"format":"tif","from":0,"to":2,"decode":1})", "sensor"},
        {R"({"format":"tif","from":0,"to":2,"decode":"7"})", "decode"},
        {R"({"format":"tif","from":0,"to":2,"decode":1,"sensor":17,"gains":[1,2]})", "gains"},
        {R"({"format":"tif","from":0,"to":2,"decode":1,"sensor":17,"black":3})", "black"},
    };
    for (const Case& c : cases) {
        auto res = s.PostJson("/api/export", c.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << c.body << ": " << res->body;
        EXPECT_EQ(nlohmann::json::parse(res->body).value("param", ""), c.param) << c.body << ": " << res->body;
    }
    EXPECT_EQ(s.PostJson("/api/export", "{not json")->status, 400);
    // Nothing was written: only the recording is in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // A refused request leaves no trace in the state either: it is still "idle", as before the
    // first export.
    EXPECT_EQ(s.Json("/api/export")["state"], "idle");
}

TEST(ViewExport, OneAtATimeAndCancel) {
    TempDir dir;
    // 600 frames, so that the export is still running when the second request and the cancel
    // arrive; with a short recording it could be done before them.
    const ViewRecording r = WriteRaw8(dir.File("long.raw"), 256, 128, 600);
    ServeOptions o;
    o.bitDepth = 8;
    o.exportDir = dir.path();
    o.sensor = 17;
    const RunningServer s = Serve(r, o);
    const std::string body = R"({"format":"tif","from":0,"to":600,"decode":2})";
    ASSERT_EQ(s.PostJson("/api/export", body)->status, 202);
    auto second = s.PostJson("/api/export", body);
    EXPECT_EQ(second->status, 409) << second->body;
    auto cancel = s.PostJson("/api/export/cancel", "{}");
    EXPECT_EQ(cancel->status, 200);
    // The answer to the cancel does not say that the export has ended, so the final state has to
    // be waited for.
    const nlohmann::json j = WaitForExport(s);
    EXPECT_EQ(j["state"], "cancelled") << j.dump();
    // Fewer than all 600 frames shows that the cancel cut the work short.
    EXPECT_LT(j["done"].get<uint64_t>(), 600u);
    EXPECT_EQ(j["name"], "long_0-599.tif");
    // A cancelled export is not a failed one, so it reports no error.
    EXPECT_TRUE(j["error"].is_null());
    // A new export may start, under a new name.
    auto again = s.PostJson("/api/export", R"({"format":"tif","from":0,"to":1})");
    ASSERT_EQ(again->status, 202);
    // "to" is excluded, so a single frame has the same number twice in the name.
    EXPECT_EQ(nlohmann::json::parse(again->body)["name"], "long_0-0.tif");
    EXPECT_EQ(WaitForExport(s)["state"], "done");
}

}  // namespace
}  // namespace kiv::test
