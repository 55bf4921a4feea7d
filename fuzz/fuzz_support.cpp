// Support for the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>


// Copies the bytes into an anonymous memory file and names it through /proc/self/fd, so path is
// usable only while this object keeps fd open.
MemoryFile::MemoryFile(std::string_view bytes)
{
    fd = memfd_create("tvcscan-fuzz", MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    path = "/proc/self/fd/" + std::to_string(fd);
}

MemoryFile::~MemoryFile()
{
    ::close(fd);
}

