// The thread count of a benchmark process: what the library and OpenCV use
// when a benchmark runs at all threads, and the switch between that and one.
#pragma once

namespace kiv::bench {

// The count for "threads:all": what the binary was given with --threads,
// otherwise every processor of the machine.
int AllThreads();
void SetAllThreads(int n);

// Makes the library and OpenCV run on n threads from now on.
void UseThreads(int n);

}  // namespace kiv::bench
