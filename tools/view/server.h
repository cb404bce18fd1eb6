// The HTTP server of `kiv view`: the page, the recording's information, its
// frames as images, pixel values, histograms and the export, each request
// let in by the rules of Access and its parameters checked.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "access.h"
#include "gate.h"
#include "recording.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kiv::tool::view {

class ExportJob;

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 0;                  // 0: the system picks one
    std::string exportDir = ".";
    double rate = 0;               // frames per second of the recording; 0: not known
    size_t working = 4;            // frame, pixel and histogram requests worked on at once
    size_t waiting = 16;           // and waiting for their turn
    size_t connections = 16;       // threads that serve connections
};

class Server {
public:
    Server(std::unique_ptr<Recording> recording, ServerOptions options);
    ~Server();

    // Binds and starts serving on threads of its own. Throws ToolError
    // when the address cannot be had.
    void Start();
    // Stops serving, cancels a running export and waits for it.
    void Stop();

    int port() const { return port_; }
    // The address to open: http://HOST:PORT/?token=TOKEN
    std::string Address() const;
    const Access& access() const { return *access_; }
    Recording& recording() { return *recording_; }

private:
    void Routes();
    bool Admit(const httplib::Request& req, httplib::Response& res);
    void Info(const httplib::Request& req, httplib::Response& res);
    void Frame(const httplib::Request& req, httplib::Response& res);
    void Pixels(const httplib::Request& req, httplib::Response& res);
    void Histogram(const httplib::Request& req, httplib::Response& res);
    void ExportStart(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<Recording> recording_;
    ServerOptions options_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<Access> access_;
    std::unique_ptr<ExportJob> export_;
    Gate gate_;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    int port_ = 0;
};

}  // namespace kiv::tool::view
