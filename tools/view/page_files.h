// The page of `kiv view` (index.html, app.js, app.css), compiled into the
// tool from tools/view/page: nothing is served from disk.
#pragma once

#include <cstddef>

namespace kiv::tool::view {

struct PageFile {
    const char* path;  // the request path: "/index.html", "/app.js", "/app.css"
    const unsigned char* bytes;
    size_t size;
};

extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

}  // namespace kiv::tool::view
