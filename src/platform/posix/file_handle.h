// The POSIX form of an open file, shared by the file and mapping services.
#pragma once

namespace kiv::os {

struct File {
    int fd;
};

}  // namespace kiv::os
