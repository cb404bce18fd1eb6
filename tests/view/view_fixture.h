// The recordings and running servers of the `kiv view` tests: small files
// written through the library with samples the tests know, each served by a
// server of its own on a port the system picks.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server.h"
#include "support/test_files.h"

namespace kiv::test {

// A recording on disk and the samples it holds, frame after frame.
struct ViewRecording {
    std::string path;
    uint32_t width = 0, height = 0, bits = 0, frames = 0;
    std::vector<uint16_t> samples;  // frames x height x width
    uint16_t At(uint32_t frame, uint32_t x, uint32_t y) const { return samples[(size_t{frame} * height + y) * width + x]; }
};

// A 12-bit MRAW with packed samples, or an 8-bit RAW file, of random
// samples, or (smooth) of a gradient that moves from frame to frame.
ViewRecording WriteMraw12(const std::string& path, uint32_t width, uint32_t height, uint32_t frames);
ViewRecording WriteRaw8(const std::string& path, uint32_t width, uint32_t height, uint32_t frames, bool smooth = false);

// A server for a recording; the geometry options as `kiv view` takes them.
struct RunningServer {
    std::unique_ptr<tool::view::Server> server;
    std::string token;
    int port = 0;
    httplib::Client Client() const;
    // GET path with the token in the query (path holds no '?' or does).
    httplib::Result Get(const std::string& pathAndQuery, const httplib::Headers& headers = {}) const;
    httplib::Result GetWithoutToken(const std::string& pathAndQuery, const httplib::Headers& headers = {}) const;
    httplib::Result PostJson(const std::string& path, const std::string& body, bool kivHeader = true) const;
    nlohmann::json Json(const std::string& pathAndQuery) const;
};

struct ServeOptions {
    uint32_t bitDepth = 12;
    int packing = 0;
    int bayer = -1;
    uint32_t sensor = 0;
    std::string exportDir;
    size_t working = 4;
    size_t waiting = 16;
};
RunningServer Serve(const ViewRecording& r, const ServeOptions& o);

// The library's Bayer conversion of a frame of samples, through kiv.h.
std::vector<uint16_t> LibraryConvert(const ViewRecording& r, uint32_t frame, uint32_t mode, uint32_t sensor);

// Image decoders for the answers.
struct Image {
    uint32_t width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};
Image DecodePng(const std::string& bytes);
Image DecodeJpeg(const std::string& bytes);

}  // namespace kiv::test
