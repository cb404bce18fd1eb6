/*
 * Puts recordings with known samples on disk, serves them over HTTP and decodes the answers, so a
 * test can compare what comes back with what went in. The writers return a ViewRecording; Serve
 * opens its path, so the file must be written first, and LibraryConvert turns its samples into the
 * expected colours without going through the server. RunningServer owns the server its requests go
 * to and has to outlive them. Failures checked here surface as std::runtime_error.
 */
#include "view_fixture.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "kiv.h"

namespace kiv::test {
namespace {

// The range is inclusive, so 12 bits give 0 to 4095; bits may be at most 16, or the cast would cut
// values. The fixed seed makes repeated runs of one build see the same samples.
std::vector<uint16_t> RandomSamples(size_t n, uint32_t bits, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> pick(0, (1u << bits) - 1);
    std::vector<uint16_t> s(n);
    for (uint16_t& v : s) v = static_cast<uint16_t>(pick(rng));
    return s;
}

}  // namespace

ViewRecording WriteMraw12(const std::string& path, uint32_t width, uint32_t height, uint32_t frames) {
    EnsureInit();
    ViewRecording r{path, width, height, 12, frames, RandomSamples(size_t{width} * height * frames, 12, 12)};
    // A line is width * 2 bytes because the samples are handed over as 16-bit words; the 12-bit
    // packing applies to the file, not to this buffer.
    const KIV_ImageDesc desc{width, height, width * 2, 12, KIV_COLOR_MONO};
    uint32_t result = 0;
    if (!KIV_MRAW16FileSaveOpenW(Wide(path).c_str(), &desc, KIV_DEPTH_12_PACKED, 1, 0, &result)) throw std::runtime_error("open");
    for (uint32_t f = 0; f < frames; ++f) {
        if (!KIV_MRAW16FileSave(r.samples.data() + size_t{f} * width * height, &result)) throw std::runtime_error("save");
    }
    KIV_MRAWFileSaveClose(&result);
    return r;
}

ViewRecording WriteRaw8(const std::string& path, uint32_t width, uint32_t height, uint32_t frames, bool smooth) {
    ViewRecording r{path, width, height, 8, frames, RandomSamples(size_t{width} * height * frames, 8, 8)};
    if (smooth) {
        // The gradient replaces the random samples and stays within 20 to 219. For x = 10, y = 5,
        // f = 1 the sum is 10 + 10 + 7 = 27, stored as 47; a sum of 200 wraps back to 20.
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) r.samples[(size_t{f} * height + y) * width + x] = static_cast<uint16_t>((x + 2 * y + 7 * f) % 200 + 20);
    }
    // One byte per sample and no header, so a reader must be told the geometry. The stream closes
    // on return, which flushes the file before the caller opens it.
    std::ofstream out(path, std::ios::binary);
    for (uint16_t v : r.samples) out.put(static_cast<char>(v));
    return r;
}

httplib::Client RunningServer::Client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10, 0);
    return c;
}

httplib::Result RunningServer::Get(const std::string& pathAndQuery, const httplib::Headers& headers) const {
    // "/a" becomes "/a?token=..." and "/a?x=1" becomes "/a?x=1&token=...".
    const char sep = pathAndQuery.find('?') == std::string::npos ? '?' : '&';
    return Client().Get((pathAndQuery + sep + "token=" + token).c_str(), headers);
}

httplib::Result RunningServer::GetWithoutToken(const std::string& pathAndQuery, const httplib::Headers& headers) const {
    return Client().Get(pathAndQuery.c_str(), headers);
}

// The token travels in the Authorization header here, not in the query as in Get. Passing
// kivHeader as false sends the same request without X-Kiv-Request.
httplib::Result RunningServer::PostJson(const std::string& path, const std::string& body, bool kivHeader) const {
    httplib::Headers h = {{"Authorization", "token " + token}};
    if (kivHeader) h.emplace("X-Kiv-Request", "1");
    return Client().Post(path.c_str(), h, body, "application/json");
}

// Only a missing response is reported as no answer. An HTTP error status still counts as one: its
// body is parsed, and parse throws if it is not JSON.
nlohmann::json RunningServer::Json(const std::string& pathAndQuery) const {
    auto res = Get(pathAndQuery);
    if (!res) throw std::runtime_error("no answer to " + pathAndQuery);
    return nlohmann::json::parse(res->body);
}

RunningServer Serve(const ViewRecording& r, const ServeOptions& o) {
    tool::view::Source s;
    s.path = r.path;
    s.geometryGiven = true;
    s.geometry.width = r.width;
    s.geometry.height = r.height;
    // The depth comes from the options, not from r.bits; the default is 12, so a recording from
    // WriteRaw8 needs bitDepth set to 8 to be described as it was written.
    s.geometry.bitDepth = o.bitDepth;
    s.geometry.packing = o.packing;
    s.geometry.sensorType = o.sensor;
    s.defaults.mode = o.bayer;
    s.defaults.sensor = o.sensor;
    tool::view::ServerOptions so;
    so.exportDir = o.exportDir.empty() ? "." : o.exportDir;
    so.working = o.working;
    so.waiting = o.waiting;
    RunningServer rs;
    rs.server = std::make_unique<tool::view::Server>(tool::view::Recording::Open(s), so);
    rs.server->Start();
    // Read after Start, since the system picks the port.
    rs.port = rs.server->port();
    rs.token = rs.server->access().token();
    return rs;
}

std::vector<uint16_t> LibraryConvert(const ViewRecording& r, uint32_t frame, uint32_t mode, uint32_t sensor) {
    const size_t n = size_t{r.width} * r.height;
    const KIV_ImageDesc desc{r.width, r.height, r.width * (r.bits > 8 ? 2u : 1u), static_cast<uint16_t>(r.bits), KIV_COLOR_MONO};
    uint32_t gainShift = 0, matrixShift = 0, result = 0;
    KIV_GetBayerScales(mode, r.bits, sensor, &gainShift, &matrixShift, &result);
    KIV_BayerParam p{};
    p.mode = mode;
    p.sensorType = sensor;
    p.sharpness = 1;
    // One shifted by gainShift is a gain of 1.0 in the converter's fixed point, so the colours are
    // not rebalanced.
    p.gainR = p.gainG = p.gainB = 1u << gainShift;
    std::vector<uint16_t> out(n * 3);
    if (r.bits > 8) {
        // The frame is copied because some modes white-balance the mosaic in place, and r must
        // keep its samples for later comparisons.
        std::vector<uint16_t> src(r.samples.begin() + n * frame, r.samples.begin() + n * (frame + 1));
        std::vector<uint16_t> dst(n * 3);
        if (!KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), nullptr, &p, &result)) throw std::runtime_error("convert");
        out = dst;
    } else {
        std::vector<uint8_t> src(n), dst(n * 3);
        for (size_t i = 0; i < n; ++i) src[i] = static_cast<uint8_t>(r.samples[n * frame + i]);
        if (!KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), nullptr, &p, &result)) throw std::runtime_error("convert");
        for (size_t i = 0; i < n * 3; ++i) out[i] = dst[i];
    }
    return out;
}

Image DecodePng(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) throw std::runtime_error("not a PNG");
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.channels = (image.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
    // Setting the format asks libpng for 8-bit RGB or grey without alpha. It must precede
    // PNG_IMAGE_SIZE, which computes the buffer size from it.
    image.format = out.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) throw std::runtime_error("bad PNG");
    return out;
}

Image DecodeJpeg(const std::string& bytes) {
    tjhandle h = tjInitDecompress();
    int w = 0, ht = 0, sub = 0, space = 0;
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (tjDecompressHeader3(h, data, bytes.size(), &w, &ht, &sub, &space) != 0) {
        tjDestroy(h);
        throw std::runtime_error("not a JPEG");
    }
    Image out;
    out.width = static_cast<uint32_t>(w);
    out.height = static_cast<uint32_t>(ht);
    // Grey files keep one channel, so pixels has the same layout as from DecodePng: tightly packed
    // rows, one or three bytes per pixel.
    out.channels = sub == TJSAMP_GRAY ? 1 : 3;
    out.pixels.resize(size_t{out.width} * out.height * out.channels);
    tjDecompress2(h, data, bytes.size(), out.pixels.data(), w, 0, ht, out.channels == 1 ? TJPF_GRAY : TJPF_RGB, 0);
    tjDestroy(h);
    return out;
}

}  // namespace kiv::test
