// `-` as the output of `kiv convert`: standard output, which the library
// opens by a path of its own, after the checks that keep it safe to write.
#pragma once

#include <string>

namespace kiv::tool {

// The output name that stands for standard output.
inline bool IsStandardOutput(const std::string& name) { return name == "-"; }

// The path under which the library opens standard output. Throws ToolError
// when standard output must not take the frames: a terminal, the input
// file, a file opened for appending or already written to (the library
// cuts what it opens), or a system without such a path.
std::string StandardOutputPath(const std::string& input);

}  // namespace kiv::tool
