// `kiv view INPUT`: serves the recording to a page in the browser, to look
// at it frame by frame as it lies on disk, and to export a part of it.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands.h"
#include "query.h"
#include "server.h"
#include "tool_common.h"

// POSIX leaves this declaration to the program; the browser is started with this environment.
extern char** environ;

namespace kiv::tool {
namespace {

using view::Decoding;

// CLI11 writes into these fields while it parses, so the object must outlive the parse;
// AddViewCommand holds it in a shared_ptr. Gains and matrix stay text until RunView reads them,
// and an empty text keeps the defaults of Decoding. A bayer of -1 stands for the stored samples.
struct ViewOptions {
    view::Source source;
    view::ServerOptions server;
    int bayer = -1;
    std::string gains;
    std::string matrix;
    uint32_t sharpness = 1;
    uint32_t blackLevel = 0;
    bool noBrowser = false;
};

std::vector<double> ParseFactors(const std::string& text, size_t count, const char* option, double min, double max) {
    std::vector<double> v;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        double x = 0;
        if (!view::ParseReal(item, &x)) throw ToolError(kExitUsage, std::string(option) + " " + text + ": '" + item + "' is not a number");
        // Written as a negated test so that NaN, for which both comparisons are false, is refused
        // too.
        if (!(x >= min && x <= max)) {
            throw ToolError(kExitUsage, std::string(option) + " " + text + ": the numbers lie from " + std::to_string(int(min)) + " to " +
                                            std::to_string(int(max)));
        }
        v.push_back(x);
    }
    if (v.size() != count) {
        throw ToolError(kExitUsage, std::string(option) + " " + text + ": give " + std::to_string(count) + " numbers separated by commas");
    }
    return v;
}

// Compares the text and resolves no name; the result decides only whether RunView prints its
// warning.
bool Loopback(const std::string& address) { return address == "127.0.0.1" || address == "::1" || address == "localhost"; }

// Opens the address in the user's browser without putting the token on a
// command line other users can read: the browser is sent a file only this
// user can read, which forwards it to the address.
std::string OpenBrowser(const std::string& address) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    const std::filesystem::path dir = runtime != nullptr && *runtime ? std::filesystem::path(runtime) : std::filesystem::temp_directory_path(ec);
    const std::filesystem::path file = dir / ("kiv-view-" + std::to_string(::getpid()) + "-open.html");
    {
        // The mask takes the group and other bits from a new file, 0666 becoming 0600. It belongs
        // to the whole process, whose server threads already run, so it is put back as soon as the
        // file is open.
        const mode_t old = ::umask(077);
        // The end of this block closes the stream, so the page is written out before the browser
        // is given its name.
        std::ofstream out(file);
        ::umask(old);
        out << "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" content=\"0;url=" << address
            << "\">\n<title>kiv view</title>\n<p><a href=\"" << address << "\">Open kiv view</a></p>\n";
        if (!out) return "";
    }
    const std::string url = "file://" + file.string();
    std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // This process prints the address on stdout and its messages on stderr; what the opener writes
    // is kept out of both.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The browser gets the signals this process blocks or ignores back.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // RunView has blocked the three stop signals and ignores SIGPIPE, and a new program inherits
    // both. The empty mask unblocks the former and the default set restores the latter; the flags
    // below make posix_spawnp use the two sets.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", &actions, &attr, argv.data(), environ) == 0) {
        // Reaps the child once it ends, so that no zombie stays while the server runs; detached
        // because RunView must not wait for it.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    } else {
        std::fprintf(stderr, "kiv view: no browser could be started (xdg-open); open the address yourself\n");
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The file is left in place because the browser may read it after this returns. RunView
    // removes it by this name at the end, also when no browser could be started.
    return file.string();
}

int RunView(ViewOptions& o) {
    // The server's threads, and the library's, leave the stop signals to
    // this thread, which waits for them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    // Threads inherit the mask of the thread that makes them, so this comes before Recording::Open
    // and Server::Start. The sigwait below also needs the signals blocked.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // A page closed while its frame is sent is the page's business: the
    // write fails, the server goes on.
    std::signal(SIGPIPE, SIG_IGN);

    Decoding& d = o.source.defaults;
    d.mode = o.bayer;
    d.sensor = o.source.geometry.sensorType;
    if (!o.gains.empty()) {
        const auto g = ParseFactors(o.gains, 3, "--gains", 0, 64);
        for (int i = 0; i < 3; ++i) d.gains[i] = g[i];
    }
    if (!o.matrix.empty()) {
        const auto m = ParseFactors(o.matrix, 9, "--matrix", -64, 64);
        for (int i = 0; i < 9; ++i) d.matrix[i] = m[i];
        d.matrixGiven = true;
    }
    d.sharpness = o.sharpness;
    d.black = o.blackLevel;
    if (o.server.rate < 0) throw ToolError(kExitUsage, "--rate: give the frames per second, above 0");
    std::error_code ec;
    // With ec, a path that cannot be examined counts as no folder instead of throwing.
    if (!std::filesystem::is_directory(FsPath(o.server.exportDir), ec)) {
        throw ToolError(kExitUsage, "--export-dir " + o.server.exportDir + ": not a folder");
    }
    if (!Loopback(o.server.bind)) {
        std::fprintf(stderr,
                     "kiv view: warning: listening on %s, not on the loopback address: anyone who can reach it and learns the "
                     "address with its token can see the recording and write exports\n",
                     o.server.bind.c_str());
    }

    std::unique_ptr<view::Recording> recording = view::Recording::Open(o.source);
    try {
        // Checked here so that bad decoding options end the command before a port is opened.
        recording->Check(recording->defaults());
    } catch (const view::ParamError& e) {
        // The plan's refusals name their option already.
        const std::string what = e.what();
        if (what.rfind("--", 0) == 0) throw ToolError(e.status(), what);
        // The page's parameter names differ from the options in two places, so a refusal of decode
        // is reported as --bayer and one of black as --black-level.
        const std::string option = e.param() == "decode" ? "bayer" : e.param() == "black" ? "black-level" : e.param();
        throw ToolError(e.status(), "--" + option + ": " + what);
    }
    view::Server server(std::move(recording), o.server);
    server.Start();
    // The local recording was moved into the server and is null now, so from here on it is reached
    // through the server.
    const view::Recording& r = server.recording();
    std::fprintf(stderr, "kiv view: %s, %u x %u, %llu frames of %u bits; Ctrl-C stops the server\n", r.name().c_str(), r.width(), r.height(),
                 static_cast<unsigned long long>(r.frames()), r.bits());
    // The address goes to stdout and the messages to stderr, so a script can read it alone; the
    // flush sends it at once even when stdout is a pipe.
    std::printf("%s\n", server.Address().c_str());
    std::fflush(stdout);
    std::string opener;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!o.noBrowser && ((display != nullptr && *display) || (wayland != nullptr && *wayland))) opener = OpenBrowser(server.Address());

    int signal = 0;
    // A stop signal sent during start-up stays pending while blocked, and this call then returns
    // at once.
    sigwait(&stops, &signal);
    std::fprintf(stderr, "kiv view: stopped\n");
    server.Stop();
    if (!opener.empty()) std::filesystem::remove(opener, ec);
    return kExitOk;
}

}  // namespace

// The options are bound to fields of *o, and the returned function, which runs after the parse,
// shares ownership and so keeps them alive.
Command AddViewCommand(CLI::App& app) {
    auto o = std::make_shared<ViewOptions>();
    CLI::App* c = app.add_subcommand("view", "Look at a recording in the browser, frame by frame, and export a part of it");
    c->footer(std::string("Serves the page on this machine and prints its address with a token; the page works offline.\n\n"
                          "Examples:\n"
                          "  kiv view rec.mraw -W 1920 -H 1080 -b 12 --bayer 1 --sensor 17 --rate 1000\n"
                          "  kiv view rec.raw16 -W 640 -H 480 -b 12 --no-browser\n\n") +
              ExitStatusHelp());
    c->add_option("INPUT", o->source.path, "Input MRAW or RAW file")->required();
    AddGeometryOptions(c, o->source.geometry, false);
    c->add_option("--sensor", o->source.geometry.sensorType, "Sensor type code: load enhancement and Bayer filter layout");
    c->add_flag("--allow-partial", o->source.allowPartial, "Accept a file that ends inside a frame (the rest is ignored)");
    // The check applies to given values only, so the default of -1, outside the range, stays when
    // the option is absent.
    c->add_option("--bayer", o->bayer, "Decoding shown first: 0 bilinear, 1 edge-directed, 2 edge-directed after green smoothing")
        ->check(CLI::Range(0, 2));
    c->add_option("--gains", o->gains, "White balance R,G,B as factors (default 1,1,1)");
    c->add_option("--matrix", o->matrix, "Colour matrix m00,...,m22 as factors, row-major (default: none)");
    c->add_option("--sharpness", o->sharpness, "Edge enhancement: 1 none, 2 weak, 3 medium, 4 strong")->check(CLI::Range(1u, 4u));
    c->add_option("--black-level", o->blackLevel, "Black-level cut 1..8 (--bayer 2, 12 bits; 0 off)")->check(CLI::Range(0u, 8u));
    c->add_option("--port", o->server.port, "Port to listen on (default: one the system picks)")->check(CLI::Range(0, 65535));
    c->add_option("--bind", o->server.bind, "Address to listen on (default 127.0.0.1, this machine only)")->capture_default_str();
    c->add_option("--rate", o->server.rate, "The recording's frames per second, for the time of each frame");
    c->add_option("--export-dir", o->server.exportDir, "Folder the exports go to (default: the current folder)");
    c->add_flag("--no-browser", o->noBrowser, "Do not open the browser (it is opened only where there is a display)");
    return {c, [o, c] {
                // Counted, so that a size given as 0 differs from none given. Neither given passes
                // here, for inputs whose header holds the size.
                o->source.geometryGiven = c->count("--width") > 0 || c->count("--height") > 0;
                if (o->source.geometryGiven && (o->source.geometry.width == 0 || o->source.geometry.height == 0)) {
                    throw ToolError(kExitUsage, "give both --width and --height for an MRAW or RAW file");
                }
                return RunView(*o);
            },
            true};
}

}  // namespace kiv::tool
