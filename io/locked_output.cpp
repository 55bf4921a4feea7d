// Output files locked with flock before they are emptied: the lock belongs
// to the open file, so it holds through every write and goes with the
// process, a killed run included.
#include "io/locked_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

OutputLock lock_output(const std::string& path, LockedOutput* out)
{
    out->path = path;
    out->created = false;
    // First as a new file, to know whether a refused run must remove it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0)
        out->created = true;
    else if (errno == EEXIST)
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return OutputLock::cannot_open;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return OutputLock::cannot_open;
    }
    out->fd = fd;
    out->regular = S_ISREG(st.st_mode);
    // Two runs may well write to one device such as /dev/null.
    if (!out->regular)
        return OutputLock::locked;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // The file is left alone: whoever holds the lock may have created it.
        OutputLock outcome = errno == EWOULDBLOCK ? OutputLock::held : OutputLock::cannot_open;
        int saved = errno;
        ::close(fd);
        out->fd = -1;
        errno = saved;
        return outcome;
    }
    return OutputLock::locked;
}

FILE* start_locked_output(LockedOutput* out)
{
    if (out->regular && ::ftruncate(out->fd, 0) != 0)
        return nullptr;
    FILE* f = ::fdopen(out->fd, "w");
    if (f != nullptr)
        out->fd = -1;
    return f;
}

void abandon_locked_output(LockedOutput* out)
{
    if (out->fd < 0)
        return;
    // Removed while still locked, so that no other run can have begun on it.
    if (out->created)
        ::unlink(out->path.c_str());
    ::close(out->fd);
    out->fd = -1;
}
