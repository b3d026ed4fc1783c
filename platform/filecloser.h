#pragma once
#include <unistd.h>
#include <utility>

// Closes a descriptor when the work ends, also by a throw; release() hands it
// over to a close whose result counts.
struct FileCloser {
    int fd;
    ~FileCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};
