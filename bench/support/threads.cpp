// Thread counts of the library and of OpenCV in a benchmark process. The
// library's loops run on the process's one oneTBB pool, which a
// global_control caps; Debian's OpenCV runs on oneTBB too and is told the
// same count.
#include "support/threads.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>

#include <memory>

#ifdef KIV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace kiv::bench {
namespace {
int g_allThreads = 0;
std::unique_ptr<oneapi::tbb::global_control> g_cap;
}  // namespace

int AllThreads() { return g_allThreads > 0 ? g_allThreads : oneapi::tbb::info::default_concurrency(); }

void SetAllThreads(int n) { g_allThreads = n; }

void UseThreads(int n) {
    g_cap.reset();
    g_cap = std::make_unique<oneapi::tbb::global_control>(oneapi::tbb::global_control::max_allowed_parallelism,
                                                          static_cast<size_t>(n > 0 ? n : 1));
#ifdef KIV_HAVE_OPENCV
    cv::setNumThreads(n);
#endif
}

}  // namespace kiv::bench
