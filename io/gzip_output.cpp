// Writing gzip files in the process with zlib.
#include "io/gzip_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "io/output_files.h"

namespace {

// zlib's window bits plus 16 ask for the gzip wrapper; with no header given,
// zlib writes a time of 0 and no name.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

}  // namespace

std::string gzip_bytes(std::string_view data)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    std::string out;
    out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&z, Z_FINISH);
    std::size_t written = out.size() - z.avail_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END)
        throw std::runtime_error("zlib could not compress the data");
    out.resize(written);
    return out;
}

bool write_gzip_file(const std::string& path, std::string_view data, std::string& error)
{
    if (data.size() > 0xffffffffu) {
        error = "more than 4 GB of text for one gzip file";
        return false;
    }
    if (!replaceable_output(path, error))
        return false;
    std::string bytes = gzip_bytes(data);
    // A name of its own, so that two writers of one path cannot meet.
    std::string temporary = path + ".partXXXXXX";
    int fd = mkstemp(temporary.data());
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (f == nullptr) {
        if (fd >= 0)
            close(fd);
        error = std::string("cannot create ") + temporary + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    int saved = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        error = std::string("cannot write ") + temporary + ": " + std::strerror(saved ? saved : errno);
        std::remove(temporary.c_str());
        return false;
    }
    // mkstemp makes the file private; a data file is as readable as any other.
    mode_t mask = umask(0);
    umask(mask);
    chmod(temporary.c_str(), 0666 & ~mask);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::string("cannot rename ") + temporary + " to " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
