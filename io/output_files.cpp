// All-or-none writing of a report's files through temporary files.
#include "io/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Writes bytes to a fresh temporary file beside path; its name goes to temporary.
bool write_temporary(const OutputFile& file, std::string* temporary, std::string& error)
{
    *temporary = file.path + ".partXXXXXX";
    int fd = mkstemp(temporary->data());
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (f == nullptr) {
        int saved = errno;
        if (fd >= 0) {
            close(fd);
            std::remove(temporary->c_str());
        }
        error = "cannot create " + file.path + ": " + std::strerror(saved);
        return false;
    }
    bool ok = std::fwrite(file.bytes.data(), 1, file.bytes.size(), f) == file.bytes.size();
    ok = std::fflush(f) == 0 && ok;
    // On the disk before the rename, so that a crash cannot leave an empty
    // file under the name.
    ok = ok && fsync(fileno(f)) == 0;
    int saved = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        error = "cannot write " + file.path + ": " + std::strerror(saved ? saved : errno);
        std::remove(temporary->c_str());
        return false;
    }
    // mkstemp makes the file private; a report is as readable as any other file.
    mode_t mask = umask(0);
    umask(mask);
    chmod(temporary->c_str(), 0666 & ~mask);
    return true;
}

}  // namespace

bool replaceable_output(const std::string& path, std::string& error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return true;
    const char* kind = S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a pipe" :
                       S_ISSOCK(st.st_mode) ? "a socket" : "a device";
    error = path + " is " + kind + ", not a regular file; it is not replaced";
    return false;
}

bool write_output_files(const std::vector<OutputFile>& files, std::string& error)
{
    for (const OutputFile& file : files)
        if (!replaceable_output(file.path, error))
            return false;
    std::vector<std::string> temporaries;
    temporaries.reserve(files.size());
    // A failed allocation on the way leaves no temporary file behind.
    try {
        for (const OutputFile& file : files) {
            std::string temporary;
            if (!write_temporary(file, &temporary, error)) {
                for (const std::string& t : temporaries)
                    std::remove(t.c_str());
                return false;
            }
            temporaries.push_back(std::move(temporary));
        }
    } catch (const std::bad_alloc&) {
        for (const std::string& t : temporaries)
            std::remove(t.c_str());
        throw;
    }
    for (std::size_t i = 0; i < files.size(); i++) {
        if (std::rename(temporaries[i].c_str(), files[i].path.c_str()) != 0) {
            error = "cannot rename " + temporaries[i] + " to " + files[i].path + ": " + std::strerror(errno);
            for (std::size_t j = i; j < files.size(); j++)
                std::remove(temporaries[j].c_str());
            // The files already in place are this run's, and without the
            // rest they would pass for a complete report.
            for (std::size_t j = 0; j < i; j++)
                std::remove(files[j].path.c_str());
            return false;
        }
    }
    return true;
}

bool remove_stale_output(const std::string& path, bool* removed, std::string& error)
{
    *removed = false;
    // lstat, so that a link is seen as a link; between the look and the
    // unlink the name can change, but unlink never follows a link nor takes
    // a folder, so at worst another regular file or a link of that name goes.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT)
            return true;
        error = "cannot remove " + path + ", left by an earlier run: " + std::strerror(errno);
        return false;
    }
    *removed = true;
    return true;
}
