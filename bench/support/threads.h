// Thread counts of the benchmarks: a cap on the one oneTBB pool that the
// library's parallel rows run on, shared with OpenCV where Debian's OpenCV
// runs on oneTBB too; OpenCV is told the same count.
#pragma once

#include <oneapi/tbb/global_control.h>

#include <memory>

#ifdef KIV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace kiv::bench {

// threads: the count, or 0 for every core the process may run on.
inline void SetThreads(int threads) {
    static std::unique_ptr<oneapi::tbb::global_control> cap;
    cap.reset();
    if (threads > 0)
        cap = std::make_unique<oneapi::tbb::global_control>(oneapi::tbb::global_control::max_allowed_parallelism,
                                                            static_cast<size_t>(threads));
#ifdef KIV_HAVE_OPENCV
    cv::setNumThreads(threads > 0 ? threads : -1);
#endif
}

}  // namespace kiv::bench
