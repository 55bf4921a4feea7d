// Support for the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "model/state.h"
#include "numerics/arrays.h"

MemoryFile::MemoryFile(std::string_view bytes)
{
    fd = memfd_create("tvcscan-fuzz", MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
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

void release_family_state()
{
    if (Eki != nullptr) {
        long kn = static_cast<long>(Ekmax) * En;
        free_dvector(EuniqY, 1, kn);
        free_imatrix(ElocY, 1, En, 1, Ekmax);
        free_dvector(Ebeta, 1, Ep + 1);
        free_imatrix(Eid, 1, En, 1, Ekmax);
        free_dmatrix(EY, 1, En, 1, Ekmax);
        free_dmatrix(EX, 1, En, 1, static_cast<long>(Ekmax) * Ep);
        free_ivector(Eki, 1, En);
    }
    Eki = nullptr;
    EuniqY = nullptr;
    ElocY = nullptr;
    Ebeta = nullptr;
    Eid = nullptr;
    EY = nullptr;
    EX = nullptr;
    En = 0;
    Ep = 0;
    Epnorm = 1;
    Ekmax = 2;
}
