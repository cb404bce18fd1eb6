// What the endpoints answer: the images against the library's conversion,
// the pixel values against the samples written, histograms, and 400 with
// the parameter's name for every bad parameter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "view_fixture.h"

namespace kiv::test {
namespace {

constexpr uint32_t kSensor = 17;  // a sensor type every mode takes at 8 and 12 bits

// Three servers with different defaults, shared by all tests of the suite, which only read from
// them. s12_ serves 12-bit samples with decode mode 1 and a sensor type set, s8_ serves 8-bit
// samples with no sensor type, and smoothServer_ is there for the JPEG comparison. A test picks
// the server whose defaults it needs and overrides the rest in the query.
class ViewEndpoints : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        mraw_ = new ViewRecording(WriteMraw12(dir_->File("rec.mraw"), 96, 64, 4));
        raw8_ = new ViewRecording(WriteRaw8(dir_->File("rec8.raw"), 32, 16, 3));
        smooth_ = new ViewRecording(WriteRaw8(dir_->File("smooth.raw"), 64, 48, 2, true));
        ServeOptions o;
        o.bayer = 1;
        o.sensor = kSensor;
        s12_ = new RunningServer(Serve(*mraw_, o));
        ServeOptions o8;
        o8.bitDepth = 8;
        // Must come before the sensor type is set in o8: later tests rely on this server having
        // none, such as the one that expects 400 for decode=1.
        s8_ = new RunningServer(Serve(*raw8_, o8));
        o8.sensor = kSensor;
        smoothServer_ = new RunningServer(Serve(*smooth_, o8));
    }
    // Servers go first, then the recordings they read, then the directory that holds the files.
    static void TearDownTestSuite() {
        delete s12_;
        delete s8_;
        delete smoothServer_;
        delete smooth_;
        delete mraw_;
        delete raw8_;
        delete dir_;
    }
    static TempDir* dir_;
    static ViewRecording *mraw_, *raw8_, *smooth_;
    static RunningServer *s12_, *s8_, *smoothServer_;
};
ViewRecording* ViewEndpoints::smooth_ = nullptr;
RunningServer* ViewEndpoints::smoothServer_ = nullptr;
TempDir* ViewEndpoints::dir_ = nullptr;
ViewRecording* ViewEndpoints::mraw_ = nullptr;
ViewRecording* ViewEndpoints::raw8_ = nullptr;
RunningServer* ViewEndpoints::s12_ = nullptr;
RunningServer* ViewEndpoints::s8_ = nullptr;

TEST_F(ViewEndpoints, InfoDescribesTheRecording) {
    const nlohmann::json j = s12_->Json("/api/info");
    EXPECT_EQ(j["name"], "rec.mraw");
    EXPECT_EQ(j["kind"], "mraw");
    EXPECT_EQ(j["width"], 96);
    EXPECT_EQ(j["height"], 64);
    EXPECT_EQ(j["frames"], 4);
    EXPECT_EQ(j["bitDepth"], 12);
    EXPECT_EQ(j["colour"], false);
    EXPECT_EQ(j["bayerCapable"], true);
    // The decode mode is a string, since "raw" is one of its values, while the sensor type is a
    // number.
    EXPECT_EQ(j["defaults"]["decode"], "1");
    EXPECT_EQ(j["defaults"]["sensor"], kSensor);
    // The 12-bit samples are packed, two in three bytes: 6144 samples make 9216 bytes.
    EXPECT_EQ(j["info"]["frameBytes"], 96 * 64 * 12 / 8);
    EXPECT_TRUE(j["tavrix2"].is_null());
    EXPECT_EQ(j["limits"]["maxRegionPixels"], 4096);
    for (const char* mode : {"0", "1", "2"}) {
        // The sensor types are listed per decode mode, with the mode as a string key.
        const auto& types = j["sensors"][mode];
        EXPECT_NE(std::find(types.begin(), types.end(), kSensor), types.end()) << mode;
    }
}

TEST_F(ViewEndpoints, PngIsTheLibrarysConversion) {
    // 8 bits: exactly the conversion; 12 bits: the conversion shifted to 8.
    for (uint32_t mode = 0; mode < 3; ++mode) {
        for (RunningServer* s : {s8_, s12_}) {
            const ViewRecording& r = s == s8_ ? *raw8_ : *mraw_;
            // The last frame, 2 for the 8-bit and 3 for the 12-bit recording, so that an answer
            // that ignores i is noticed.
            const uint32_t frame = r.frames - 1;
            // Decode mode and sensor type are both given because s8_ has no sensor type to fall
            // back on.
            auto res = s->Get("/api/frame?i=" + std::to_string(frame) + "&format=png&decode=" + std::to_string(mode) +
                              "&sensor=" + std::to_string(kSensor));
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 200) << res->body;
            EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
            const Image img = DecodePng(res->body);
            ASSERT_EQ(img.width, r.width);
            ASSERT_EQ(img.height, r.height);
            ASSERT_EQ(img.channels, 3u);
            const std::vector<uint16_t> want = LibraryConvert(r, frame, mode, kSensor);
            size_t diff = 0;
            // The shift is 0 for 8 bits and 4 for 12 bits, where the largest sample 4095 becomes
            // 255. Differences are counted and checked once, which gives one message instead of
            // thousands.
            for (size_t i = 0; i < want.size(); ++i) diff += img.pixels[i] != (want[i] >> (r.bits - 8));
            EXPECT_EQ(diff, 0u) << "mode " << mode << ", " << r.bits << " bits";
        }
    }
    // The stored samples as grey.
    const Image grey = DecodePng(s12_->Get("/api/frame?i=2&format=png&decode=raw")->body);
    // decode=raw overrides the server's default mode 1, so the image has one channel instead of
    // three.
    ASSERT_EQ(grey.channels, 1u);
    size_t diff = 0;
    for (uint32_t y = 0; y < mraw_->height; ++y)
        for (uint32_t x = 0; x < mraw_->width; ++x) diff += grey.pixels[y * mraw_->width + x] != (mraw_->At(2, x, y) >> 4);
    EXPECT_EQ(diff, 0u);
}

TEST_F(ViewEndpoints, JpegIsCloseToThePng) {
    for (const char* decode : {"raw", "1"}) {
        // The query names no format, which means JPEG. The quality is added only to the JPEG
        // request, because q together with format=png is answered with 400.
        const std::string q = std::string("/api/frame?i=1&decode=") + decode;
        auto jpeg = smoothServer_->Get(q + "&q=90");
        ASSERT_EQ(jpeg->status, 200);
        EXPECT_EQ(jpeg->get_header_value("Content-Type"), "image/jpeg");
        const Image a = DecodeJpeg(jpeg->body);
        const Image b = DecodePng(smoothServer_->Get(q + "&format=png")->body);
        ASSERT_EQ(a.width, b.width);
        // One channel for raw and three for mode 1. The loop below relies on both images having
        // the same layout.
        ASSERT_EQ(a.channels, b.channels);
        double sum = 0;
        int worst = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) {
            const int e = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
            sum += e;
            worst = std::max(worst, e);
        }
        // JPEG is lossy, so the PNG serves as the reference. The mean catches an image that is off
        // as a whole, and the worst value catches an error in a few places that the mean would
        // hide.
        EXPECT_LT(sum / a.pixels.size(), 2.0) << decode;
        EXPECT_LT(worst, 24) << decode;
    }
    // Quality changes the size.
    EXPECT_LT(s12_->Get("/api/frame?i=1&q=10")->body.size(), s12_->Get("/api/frame?i=1&q=100")->body.size());
}

TEST_F(ViewEndpoints, DisplayMappingChangesOnlyWhatIsShown) {
    const Image mapped = DecodePng(s12_->Get("/api/frame?i=0&format=png&decode=raw&bp=1024&wp=2047")->body);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < mraw_->width; ++x) {
            const uint32_t v = mraw_->At(0, x, y);
            // The range from 1024 to 2047 is spread over 256 levels, four samples to a level. A
            // sample of 1536 gives 512 * 256 / 1024 = 128, and 2047 gives 255 after the division
            // rounds down.
            const uint32_t want = v <= 1024 ? 0 : v > 2047 ? 255 : (v - 1024) * 256 / 1024;
            ASSERT_EQ(mapped.pixels[y * mraw_->width + x], want) << v;
        }
    }
    // The pixel values stay the samples.
    const nlohmann::json p = s12_->Json("/api/pixels?i=0&x=0&y=0&decode=raw");
    EXPECT_EQ(p["raw"][0], mraw_->At(0, 0, 0));
}

TEST_F(ViewEndpoints, PixelsAreTheSamplesAndTheConversion) {
    // The region starts away from the corner and is wider than high, so swapped axes or a lost
    // offset give wrong values. It has 7 * 3 = 21 pixels.
    const nlohmann::json p = s12_->Json("/api/pixels?i=3&x=10&y=5&w=7&h=3&decode=2");
    EXPECT_EQ(p["x"], 10);
    EXPECT_EQ(p["w"], 7);
    EXPECT_EQ(p["bits"], 12);
    ASSERT_EQ(p["raw"].size(), 21u);
    ASSERT_EQ(p["rgb"].size(), 21u);
    ASSERT_EQ(p["filter"].size(), 21u);
    const std::vector<uint16_t> colour = LibraryConvert(*mraw_, 3, 2, kSensor);
    for (uint32_t k = 0; k < 21; ++k) {
        // The lists run row by row: entry 8 is column 1 of row 1 in the region, which is x = 11, y
        // = 6 in the frame.
        const uint32_t x = 10 + k % 7, y = 5 + k / 7;
        EXPECT_EQ(p["raw"][k], mraw_->At(3, x, y));
        // The conversion covers the whole frame with three values per pixel. Entry 0 of the
        // region, at x = 10, y = 5, starts at (5 * 96 + 10) * 3 = 1470.
        for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(p["rgb"][k][c], colour[(size_t{y} * mraw_->width + x) * 3 + c]);
        // Sensor type 17 has the phase G R / B G.
        const char* want[2][2] = {{"G", "R"}, {"B", "G"}};
        // The filter colour follows the position in the frame, not in the region. The region
        // starts on odd row 5, so its first pixel is B, while counting from the region's corner
        // would give G.
        EXPECT_EQ(p["filter"][k], want[y % 2][x % 2]);
    }
    // The last pixel of the frame, with w and h left out. No decode mode is given either, and this
    // server then answers with stored samples only.
    const nlohmann::json raw = s8_->Json("/api/pixels?i=1&x=31&y=15");
    EXPECT_EQ(raw["raw"][0], raw8_->At(1, 31, 15));
    EXPECT_TRUE(raw["rgb"].is_null());
    EXPECT_TRUE(raw["filter"].is_null());
    // The largest region.
    EXPECT_EQ(s12_->Json("/api/pixels?i=0&x=0&y=0&w=64&h=64&decode=raw")["raw"].size(), 64u * 64u);
}

TEST_F(ViewEndpoints, HistogramCountsTheSamples) {
    const nlohmann::json h = s12_->Json("/api/histogram?i=2&decode=raw");
    EXPECT_EQ(h["bits"], 12);
    EXPECT_EQ(h["bins"], 4096);
    // One bin for each 12-bit value, 2^12 = 4096. The whole list is compared, so bins that should
    // be empty are checked too.
    std::vector<uint64_t> want(4096, 0);
    for (uint32_t y = 0; y < mraw_->height; ++y)
        for (uint32_t x = 0; x < mraw_->width; ++x) ++want[mraw_->At(2, x, y)];
    EXPECT_EQ(h["channels"]["grey"].get<std::vector<uint64_t>>(), want);
    const nlohmann::json c = s8_->Json("/api/histogram?i=0&decode=0&sensor=17");
    EXPECT_EQ(c["bins"], 256);
    const std::vector<uint16_t> colour = LibraryConvert(*raw8_, 0, 0, kSensor);
    std::vector<uint64_t> red(256, 0);
    // Red is the first of the three values of a pixel, hence the step of 3.
    for (size_t i = 0; i < colour.size(); i += 3) ++red[colour[i]];
    EXPECT_EQ(c["channels"]["r"].get<std::vector<uint64_t>>(), red);
}

TEST_F(ViewEndpoints, BadParametersAre400WithTheirName) {
    struct Case {
        const char* query;
        const char* param;
    };
    // Limits follow from s12_: 4 frames of 96 x 64 at 12 bits. i=4 is one past the last frame, and
    // x=92 with w=5 ends at column 97. A region of 96 * 43 = 4128 pixels fits the frame but
    // exceeds the limit of 4096. bp=4095 leaves no larger value for wp, which ends at 4095. When
    // bp and wp are equal, wp gets the blame. A parameter the endpoint does not know is refused
    // under its own name.
    const Case cases[] = {
        {"/api/frame", "i"},
        {"/api/frame?i=4", "i"},
        {"/api/frame?i=-1", "i"},
        {"/api/frame?i=1.5", "i"},
        {"/api/frame?i=0x1", "i"},
        {"/api/frame?i=99999999999999999999", "i"},
        {"/api/frame?i=0&i=1", "i"},
        {"/api/frame?i=0&format=gif", "format"},
        {"/api/frame?i=0&q=0", "q"},
        {"/api/frame?i=0&q=101", "q"},
        {"/api/frame?i=0&format=png&q=90", "q"},
        {"/api/frame?i=0&decode=3", "decode"},
        {"/api/frame?i=0&decode=", "decode"},
        {"/api/frame?i=0&sensor=4", "sensor"},
        {"/api/frame?i=0&sensor=0", "sensor"},
        {"/api/frame?i=0&gains=1,1", "gains"},
        {"/api/frame?i=0&gains=1,1,65", "gains"},
        {"/api/frame?i=0&gains=1,nan,1", "gains"},
        {"/api/frame?i=0&gains=1,1,1,", "gains"},
        {"/api/frame?i=0&matrix=1,0,0,0,1,0,0,0", "matrix"},
        {"/api/frame?i=0&matrix=1,0,0,0,1,0,0,0,-65", "matrix"},
        {"/api/frame?i=0&sharpness=0", "sharpness"},
        {"/api/frame?i=0&sharpness=5", "sharpness"},
        {"/api/frame?i=0&black=9", "black"},
        {"/api/frame?i=0&black=2", "black"},  // mode 1: the cut does not act
        {"/api/frame?i=0&repair=2", "repair"},
        {"/api/frame?i=0&bp=4095", "bp"},
        {"/api/frame?i=0&wp=4096", "wp"},
        {"/api/frame?i=0&wp=0", "wp"},
        {"/api/frame?i=0&bp=100&wp=100", "wp"},
        {"/api/frame?i=0&gamma=0.05", "gamma"},
        {"/api/frame?i=0&gamma=11", "gamma"},
        {"/api/frame?i=0&gamma=inf", "gamma"},
        {"/api/frame?i=0&path=/etc/passwd", "path"},
        {"/api/pixels?i=0&x=96&y=0", "x"},
        {"/api/pixels?i=0&x=0&y=64", "y"},
        {"/api/pixels?i=0&x=92&y=0&w=5", "w"},
        {"/api/pixels?i=0&x=0&y=60&h=5", "h"},
        {"/api/pixels?i=0&x=0&y=0&w=0", "w"},
        {"/api/pixels?i=0&x=0&y=0&w=96&h=43&decode=raw", "w"},
        {"/api/pixels?i=0&y=0", "x"},
        {"/api/pixels?i=0&x=0&y=0&bp=1", "bp"},
        {"/api/histogram?i=5", "i"},
        {"/api/histogram?i=0&decode=9", "decode"},
        {"/api/info?x=1", "x"},
    };
    for (const Case& c : cases) {
        auto res = s12_->Get(c.query);
        ASSERT_TRUE(res) << c.query;
        EXPECT_EQ(res->status, 400) << c.query << ": " << res->body.substr(0, 200);
        const nlohmann::json j = nlohmann::json::parse(res->body, nullptr, false);
        // The name is checked as well as the status, so a 400 for some other reason does not pass.
        EXPECT_EQ(j.value("param", ""), c.param) << c.query << ": " << res->body.substr(0, 200);
        EXPECT_FALSE(j.value("error", "").empty()) << c.query;
    }
    // An 8-bit mosaic without a sensor type cannot be decoded; colour
    // options with the stored samples are checked, then left unused.
    EXPECT_EQ(s8_->Get("/api/frame?i=0&decode=1")->status, 400);
    EXPECT_EQ(s8_->Get("/api/frame?i=0&decode=raw&gains=2,1,1")->status, 200);
}

TEST_F(ViewEndpoints, ConcurrentFramesAreServed) {
    std::vector<std::thread> threads;
    // Atomic because the request threads add to it at the same time.
    std::atomic<int> ok{0};
    for (int t = 0; t < 12; ++t) {
        // t is captured by value, since the loop changes it while the threads run. The other names
        // may be references because the threads are joined before the test ends.
        threads.emplace_back([&, t] {
            // Twelve requests for four frames: three threads ask for the same frame.
            auto res = s12_->Get("/api/frame?i=" + std::to_string(t % 4));
            if (res && res->status == 200) ++ok;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 12);
}

}  // namespace
}  // namespace kiv::test
