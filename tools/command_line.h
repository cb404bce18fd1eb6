// The command line as UTF-8 text, the encoding every path of the tool is
// taken in.
#pragma once

#include <string>
#include <vector>

namespace kiv::tool {

// The arguments of main as UTF-8. On Windows, whose argv holds the system
// code page's rendering (which loses every character outside it), they are
// read again from the wide command line; elsewhere argv is the bytes given.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace kiv::tool
