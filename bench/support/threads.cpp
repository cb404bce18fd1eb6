// Thread counts of the library (OpenMP) and of OpenCV in a benchmark process.
#include "support/threads.h"

#include <omp.h>

#ifdef KIV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace kiv::bench {
namespace {
int g_allThreads = 0;
}

int AllThreads() { return g_allThreads > 0 ? g_allThreads : omp_get_num_procs(); }

void SetAllThreads(int n) { g_allThreads = n; }

void UseThreads(int n) {
    omp_set_num_threads(n);
#ifdef KIV_HAVE_OPENCV
    cv::setNumThreads(n);
#endif
}

}  // namespace kiv::bench
