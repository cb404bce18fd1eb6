/*
 * Serves one recording to a browser page over HTTP: the page files, facts about the recording,
 * frames as images, sample values, histograms and an export. Start binds the port, makes the
 * access rules, registers the routes and then listens on a thread of its own. A request passes
 * Admit first, then a handler that checks its parameters and, if it needs frame data, takes a turn
 * at the gate and works in the buffers lent with it. The recording is shared by the connection
 * threads, the buffers are not. Stop ends listening before it stops the export.
 */
#include "server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "display.h"
#include "encode.h"
#include "export_job.h"
#include "page_files.h"
#include "query.h"

namespace kiv::tool::view {
namespace {

using nlohmann::json;

// Scripts and styles may come only from this server's own files, so the browser blocks any written
// inline in the page. Images may also be blob: and data: URLs, and frame-ancestors 'none' keeps
// other pages from framing this one.
constexpr const char* kCsp =
    "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; script-src 'self'; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'self'";

// The largest region /api/pixels answers, and the largest request body.
constexpr uint64_t kMaxRegionPixels = 4096;
constexpr uint32_t kMaxZoom = 32;
constexpr size_t kMaxBodyBytes = 64 * 1024;

// The library keeps headers in a multimap and set_header adds an entry, so the old one is erased
// first; Secure can then run twice on a response without doubling a header.
void SetHeader(httplib::Response& res, const char* name, const std::string& value) {
    res.headers.erase(name);
    res.set_header(name, value);
}

// Every response, errors and refusals included.
void Secure(httplib::Response& res) {
    SetHeader(res, "Content-Security-Policy", kCsp);
    SetHeader(res, "X-Content-Type-Options", "nosniff");
    SetHeader(res, "Referrer-Policy", "no-referrer");
    // A handler that wants its response cached sets Cache-Control before it calls Secure, as Frame
    // does.
    if (!res.has_header("Cache-Control")) res.set_header("Cache-Control", "no-store");
}

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
    Secure(res);
}

void Fail(httplib::Response& res, int status, const std::string& message) { Reply(res, status, json{{"error", message}}); }

void FailParam(httplib::Response& res, const ParamError& e) { Reply(res, 400, json{{"error", e.what()}, {"param", e.param()}}); }

const PageFile* FindPage(const std::string& path) {
    const std::string want = path == "/" ? "/index.html" : path;
    for (size_t i = 0; i < kPageFileCount; ++i) {
        if (want == kPageFiles[i].path) return &kPageFiles[i];
    }
    return nullptr;
}

const char* MimeOf(const std::string& path) {
    auto ends = [&](const char* ext) {
        const size_t n = std::strlen(ext);
        // The length test comes first because size() - n would wrap for a path shorter than the
        // extension.
        return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
    };
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    return "text/html; charset=utf-8";
}

// Asks twice: the first call, without a buffer, gives the number of types, the second fills a
// vector of that size. A refused first call or a count of 0 gives an empty list.
std::vector<uint32_t> SensorTypes(uint32_t mode, uint32_t bits) {
    uint32_t count = 0, result = 0;
    if (!KIV_GetBayerSensorTypes(mode, bits, nullptr, 0, &count, &result) || count == 0) return {};
    std::vector<uint32_t> types(count);
    KIV_GetBayerSensorTypes(mode, bits, types.data(), count, &count, &result);
    types.resize(count);
    return types;
}

json DecodingJson(const Decoding& d) {
    json j;
    j["decode"] = d.mode < 0 ? "raw" : std::to_string(d.mode);
    j["sensor"] = d.sensor;
    j["gains"] = {d.gains[0], d.gains[1], d.gains[2]};
    if (d.matrixGiven) {
        j["matrix"] = std::vector<double>(d.matrix, d.matrix + 9);
    } else {
        j["matrix"] = nullptr;
    }
    j["sharpness"] = d.sharpness;
    j["black"] = d.black;
    j["repair"] = d.repair ? 1 : 0;
    return j;
}

// Sample k of a decoded frame.
uint32_t SampleAt(const FrameView& f, uint64_t k) {
    // k counts samples, not bytes or pixels: channel c of pixel p in a three-channel frame is
    // sample p * 3 + c. The caller keeps k within the frame.
    return f.wide ? static_cast<const uint16_t*>(f.data)[k] : static_cast<const uint8_t*>(f.data)[k];
}

}  // namespace

// The initialisers run in the order the class declares the members: export_ refers to *recording_
// and gate_ reads options_, so those two must stay declared first. The export's rate is rounded to
// a whole number, 29.97 + 0.5 giving 30; a rate below 1, such as 0 for not known, becomes 30.
Server::Server(std::unique_ptr<Recording> recording, ServerOptions options)
    : recording_(std::move(recording)),
      options_(std::move(options)),
      http_(std::make_unique<httplib::Server>()),
      export_(std::make_unique<ExportJob>(*recording_, options_.exportDir,
                                          options_.rate >= 1 ? static_cast<uint32_t>(options_.rate + 0.5) : 30)),
      gate_(options_.working, options_.waiting) {}

// The listening thread must be joined before the members it uses go; destroying a joinable
// std::thread would end the process.
Server::~Server() { Stop(); }

std::string Server::Address() const {
    const std::string& b = options_.bind;
    std::string host = b == "0.0.0.0" || b.empty() ? "127.0.0.1" : b == "::" ? "[::1]" : b;
    if (host.find(':') != std::string::npos && host[0] != '[') host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(port_) + "/?token=" + access_->token();
}

void Server::Start() {
    const size_t connections = options_.connections;
    http_->new_task_queue = [connections] { return new httplib::ThreadPool(connections); };
    http_->set_payload_max_length(kMaxBodyBytes);
    // Idle connections are closed soon: a stopping server waits for them.
    http_->set_keep_alive_timeout(2);
    http_->set_tcp_nodelay(true);
    if (options_.bind.find(':') != std::string::npos) http_->set_address_family(AF_INET6);
    // Cleared so that an error left by an earlier call is not reported as the reason the bind
    // failed.
    errno = 0;
    if (options_.port == 0) {
        port_ = http_->bind_to_any_port(options_.bind);
    } else {
        port_ = http_->bind_to_port(options_.bind, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
        const std::string why = errno != 0 ? std::strerror(errno) : "the address cannot be had";
        std::string where = options_.bind;
        if (options_.port) where += ':' + std::to_string(options_.port);
        throw ToolError(kExitUsage, "cannot listen on " + where + ": " + why);
    }
    // Made after the bind, because port 0 becomes a real port only there, and before the thread
    // starts, because Admit reads access_ from the first request on.
    access_ = std::make_unique<Access>(options_.bind, port_, RandomSecret(), RandomSecret());
    Routes();
    thread_ = std::thread([this] {
        http_->listen_after_bind();
        listenEnded_ = true;
    });
    // The HTTP library's stop() does nothing until its loop has begun, so a
    // server stopped right after it started would wait on that loop for
    // ever: Start returns once the loop runs (or has already ended).
    while (!http_->is_running() && !listenEnded_) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// May run more than once, as RunView calls it and the destructor calls it again: after the join
// the thread is no longer joinable and the first part is skipped. The same holds when Start threw
// before making the thread.
void Server::Stop() {
    // No request is served any more, so none can start an export; then the
    // export in hand is cut after its frame and finished.
    if (thread_.joinable()) {
        http_->stop();
        thread_.join();
    }
    if (export_) export_->Stop();
}

// False means the response is complete and no route runs, which covers the redirect that hands out
// the cookie as well as the refusals.
bool Server::Admit(const httplib::Request& req, httplib::Response& res) {
    if (!access_->HostAllowed(req.get_header_value("Host"))) {
        Fail(res, 403, "the Host of the request is not this server");
        return false;
    }
    if (req.has_header("Origin") && !access_->OriginAllowed(req.get_header_value("Origin"))) {
        Fail(res, 403, "requests from other origins are refused");
        return false;
    }
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
        Fail(res, 405, req.method + " is not a method of this server");
        return false;
    }
    // The address's token, traded for the cookie: the browser keeps the
    // cookie and drops the token from its address bar.
    if (req.path == "/" && req.has_param("token")) {
        if (!access_->TokenValid(req.get_param_value("token"))) {
            Fail(res, 403, "the token is not this server's");
            return false;
        }
        res.status = 303;
        res.set_header("Location", "/");
        res.set_header("Set-Cookie", access_->SetCookie());
        Secure(res);
        return false;
    }
    // One of the three is enough. A token parameter on a path other than / counts for that request
    // alone and sets no cookie.
    const bool allowed = access_->CookieValid(req.get_header_value("Cookie")) ||
                         (req.has_param("token") && access_->TokenValid(req.get_param_value("token"))) ||
                         access_->AuthorizationValid(req.get_header_value("Authorization"));
    if (!allowed) {
        Fail(res, 403, "open the address kiv view printed, with its token");
        return false;
    }
    if (req.method == "POST") {
        // A form of another page can send neither this header nor JSON.
        if (req.get_header_value("X-Kiv-Request") != "1") {
            Fail(res, 403, "a request that changes state carries the header X-Kiv-Request: 1");
            return false;
        }
        const std::string type = req.get_header_value("Content-Type");
        if (type.compare(0, 16, "application/json") != 0) {
            Fail(res, 400, "the body is JSON (Content-Type: application/json)");
            return false;
        }
    }
    return true;
}

void Server::Routes() {
    httplib::Server& s = *http_;
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return Admit(req, res) ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
    });
    s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // The library also calls this after a handler has answered through Fail; a body already
        // set is kept, and the library's own bare errors get their text here.
        if (!res.body.empty()) return;
        const int status = res.status;
        if (status == 404) return Fail(res, 404, req.path + " is not a path of this server");
        if (status == 413) return Fail(res, 413, "the request is too large");
        Fail(res, status, "the request cannot be served");
    });
    // Takes what the route handlers let through. The order of the clauses counts: std::bad_alloc
    // is a std::exception and would end as 500 if the general clause came first.
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const ParamError& e) {
            FailParam(res, e);
        } catch (const std::bad_alloc&) {
            Fail(res, 503, "out of memory");
        } catch (const std::exception& e) {
            Fail(res, 500, e.what());
        } catch (...) {
            Fail(res, 500, "the request failed");
        }
    });

    // The page.
    auto page = [](const httplib::Request& req, httplib::Response& res) {
        const PageFile* f = FindPage(req.path);
        if (f == nullptr) return Fail(res, 404, req.path + " is not a path of this server");
        res.status = 200;
        res.set_content(reinterpret_cast<const char*>(f->bytes), f->size, MimeOf(f->path));
        Secure(res);
    };
    for (const char* path : {"/", "/app.js", "/app.css"}) s.Get(path, page);

    // Makes a route handler of a member function. Refused parameters become 400 and ExportBusy
    // 409; other exceptions go on to the exception handler above.
    auto guarded = [this](void (Server::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            try {
                (this->*handler)(req, res);
            } catch (const ParamError& e) {
                FailParam(res, e);
            } catch (const ExportBusy& e) {
                Fail(res, 409, e.what());
            }
        };
    };
    s.Get("/api/info", guarded(&Server::Info));
    s.Get("/api/frame", guarded(&Server::Frame));
    s.Get("/api/pixels", guarded(&Server::Pixels));
    s.Get("/api/histogram", guarded(&Server::Histogram));
    s.Post("/api/export", guarded(&Server::ExportStart));
    s.Get("/api/export", [this](const httplib::Request& req, httplib::Response& res) {
        Query q(req.params, {});
        Reply(res, 200, export_->Status());
    });
    s.Post("/api/export/cancel", [this](const httplib::Request&, httplib::Response& res) { Reply(res, 200, export_->Cancel()); });

    // Known paths asked with the other method.
    auto wrongMethod = [](const httplib::Request& req, httplib::Response& res) {
        Fail(res, 405, req.method + " is not a method of " + req.path);
    };
    for (const char* path : {"/api/info", "/api/frame", "/api/pixels", "/api/histogram", "/", "/app.js", "/app.css"})
        s.Post(path, wrongMethod);
    s.Get("/api/export/cancel", wrongMethod);
}

void Server::Info(const httplib::Request& req, httplib::Response& res) {
    Query q(req.params, {});
    const Recording& r = *recording_;
    json j;
    j["name"] = r.name();
    j["kind"] = KindName(r.kind());
    j["width"] = r.width();
    j["height"] = r.height();
    j["frames"] = r.frames();
    j["bitDepth"] = r.bits();
    j["colour"] = r.channels() == 3;
    j["bayerCapable"] = r.bayerCapable();
    json sensors = json::object();
    for (uint32_t mode = 0; mode < 3; ++mode)
        sensors[std::to_string(mode)] = r.bayerCapable() ? SensorTypes(mode, r.bits()) : std::vector<uint32_t>{};
    j["sensors"] = sensors;
    j["defaults"] = DecodingJson(r.defaults());
    j["rate"] = options_.rate > 0 ? json(options_.rate) : json(nullptr);
    j["info"] = r.infoJson();
    if (r.kind() == Kind::Tavrix2) {
        json defects = json::array();
        for (const auto& [x, y] : r.defects()) defects.push_back({x, y});
        j["tavrix2"] = {{"header", r.tavrix2Json()}, {"defects", defects}};
    } else {
        j["tavrix2"] = nullptr;
    }
    j["limits"] = {{"maxRegionPixels", kMaxRegionPixels}, {"maxZoom", kMaxZoom}};
    Reply(res, 200, j);
}

void Server::Frame(const httplib::Request& req, httplib::Response& res) {
    std::set<std::string> names = {"i", "format", "q"};
    names.insert(kDecodingNames.begin(), kDecodingNames.end());
    names.insert(kDisplayNames.begin(), kDisplayNames.end());
    Query q(req.params, names);
    Recording& r = *recording_;
    const uint64_t index = q.Whole("i", 0, r.frames() - 1);
    const std::string format = q.Text("format", "jpeg");
    if (format != "jpeg" && format != "png") throw ParamError("format", "format: give jpeg or png");
    if (format == "png" && q.Has("q")) throw ParamError("q", "q applies to jpeg only");
    const int quality = static_cast<int>(q.Whole("q", 1, 100, 90));
    const Decoding d = ParseDecoding(q, r);
    const Display display = ParseDisplay(q, r.bits());

    // Taken only once the parameters have passed, so a refused request uses no turn. The turn
    // lends the buffers and stays in scope until set_content has copied the image out of them, as
    // a later request reuses b.encoded.
    auto turn = gate_.TryEnter();
    if (!turn) return Fail(res, 503, "too many frame requests at once");
    Buffers& b = turn->buffers();
    const FrameView decoded = r.Decode(index, d, b);
    const FrameView shown = Show(decoded, display, b.shown);
    if (format == "jpeg") {
        EncodeJpeg(shown, quality, b.encoded);
    } else {
        EncodePng(shown, b.encoded);
    }
    res.status = 200;
    res.set_content(reinterpret_cast<const char*>(b.encoded.data()), b.encoded.size(), format == "jpeg" ? "image/jpeg" : "image/png");
    // A frame of a recording on disk does not change while it is served.
    res.set_header("Cache-Control", "private, max-age=3600");
    Secure(res);
}

void Server::Pixels(const httplib::Request& req, httplib::Response& res) {
    std::set<std::string> names = {"i", "x", "y", "w", "h"};
    names.insert(kDecodingNames.begin(), kDecodingNames.end());
    Query q(req.params, names);
    Recording& r = *recording_;
    const uint64_t index = q.Whole("i", 0, r.frames() - 1);
    const uint64_t x = q.Whole("x", 0, r.width() - 1);
    const uint64_t y = q.Whole("y", 0, r.height() - 1);
    // The limit depends on the corner, so the region stays inside the frame: with width 1920 and x
    // 1910, w may be 1 to 10.
    const uint64_t w = q.Whole("w", 1, r.width() - x, 1);
    const uint64_t h = q.Whole("h", 1, r.height() - y, 1);
    // Both sides are bounded by 32-bit frame sizes, so the 64-bit product cannot overflow. 64 x 64
    // = 4096 still passes, 64 x 65 = 4160 does not.
    if (w * h > kMaxRegionPixels) throw ParamError("w", "a region holds at most " + std::to_string(kMaxRegionPixels) + " pixels");
    const Decoding d = ParseDecoding(q, r);

    auto turn = gate_.TryEnter();
    if (!turn) return Fail(res, 503, "too many frame requests at once");
    Buffers& b = turn->buffers();
    const FrameView mosaic = r.Read(index, b);
    // The stored samples are copied out first: the Decode below works in the same buffers, after
    // which mosaic is no longer valid.
    json raw = json::array();
    const uint32_t c = mosaic.channels;
    for (uint64_t row = y; row < y + h; ++row)
        for (uint64_t col = x; col < x + w; ++col)
            for (uint32_t k = 0; k < c; ++k) raw.push_back(SampleAt(mosaic, (row * r.width() + col) * c + k));
    json filter = nullptr;
    FilterPhase phase{};
    if (r.bayerCapable() && d.sensor != 0 && r.Phase(d.sensor, &phase)) {
        filter = json::array();
        // The phase goes by the pixel's place in the frame, not in the region: a region at x 3, y
        // 1 begins with site[1][1].
        for (uint64_t row = y; row < y + h; ++row)
            for (uint64_t col = x; col < x + w; ++col) filter.push_back(std::string(1, phase.site[row % 2][col % 2]));
    }
    json rgb = nullptr;
    if (d.mode >= 0) {
        const FrameView colour = r.Decode(index, d, b);
        rgb = json::array();
        for (uint64_t row = y; row < y + h; ++row) {
            for (uint64_t col = x; col < x + w; ++col) {
                const uint64_t k = (row * r.width() + col) * 3;
                rgb.push_back({SampleAt(colour, k), SampleAt(colour, k + 1), SampleAt(colour, k + 2)});
            }
        }
    }
    // raw is one flat list of w * h * channels numbers, while filter has one letter and rgb one
    // triple per pixel, all in the same row order. filter and rgb are null where they do not
    // apply.
    Reply(res, 200, json{{"x", x}, {"y", y}, {"w", w}, {"h", h}, {"bits", r.bits()}, {"raw", raw}, {"filter", filter}, {"rgb", rgb}});
}

void Server::Histogram(const httplib::Request& req, httplib::Response& res) {
    std::set<std::string> names = {"i"};
    names.insert(kDecodingNames.begin(), kDecodingNames.end());
    Query q(req.params, names);
    Recording& r = *recording_;
    const uint64_t index = q.Whole("i", 0, r.frames() - 1);
    const Decoding d = ParseDecoding(q, r);

    auto turn = gate_.TryEnter();
    if (!turn) return Fail(res, 503, "too many frame requests at once");
    Buffers& b = turn->buffers();
    const FrameView decoded = r.Decode(index, d, b);
    const uint32_t bits = r.bits();
    // Keeps the table to 4096 bins: 16-bit samples are shifted by 4, so 65535 lands in bin 4095,
    // while depths up to 12 bits keep one bin per value, 256 at 8 bits.
    const uint32_t shift = bits > 12 ? bits - 12 : 0;
    const size_t bins = size_t{1} << (bits - shift);
    const uint32_t c = decoded.channels;
    std::vector<std::vector<uint64_t>> counts(c, std::vector<uint64_t>(bins, 0));
    const uint64_t n = uint64_t{decoded.width} * decoded.height;
    // The cap at bins - 1 keeps a sample with bits set above the stated depth inside the table; it
    // is counted in the last bin.
    for (uint64_t p = 0; p < n; ++p)
        for (uint32_t k = 0; k < c; ++k) ++counts[k][std::min<size_t>(SampleAt(decoded, p * c + k) >> shift, bins - 1)];
    json channels = json::object();
    if (c == 1) {
        channels["grey"] = counts[0];
    } else {
        // Colour frames in memory are R, G, B unless stored B, G, R.
        const bool bgr = decoded.colorOrder == KIV_COLOR_BGR;
        channels["r"] = counts[bgr ? 2 : 0];
        channels["g"] = counts[1];
        channels["b"] = counts[bgr ? 0 : 2];
    }
    Reply(res, 200, json{{"bits", bits}, {"bins", bins}, {"channels", channels}});
}

// Answers 202 because the export goes on after the reply; GET /api/export tells how it stands. The
// body need only parse as JSON here, its fields are left to the job's Start.
void Server::ExportStart(const httplib::Request& req, httplib::Response& res) {
    Query q(req.params, {});
    json body;
    try {
        body = json::parse(req.body);
    } catch (const json::exception&) {
        throw ParamError("body", "the body is not JSON");
    }
    Reply(res, 202, export_->Start(body));
}

}  // namespace kiv::tool::view
