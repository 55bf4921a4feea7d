// Reading gzip files in the process with zlib: member after member, every
// header, data check and length check verified.
#include "io/gzip_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// zlib's window bits plus 16 accept the gzip wrapper alone: a zlib or raw
// deflate stream is not gzip data.
constexpr int kGzipWindowBits = 15 + 16;
constexpr std::size_t kCompressedChunk = 1 << 16;
// One inflate call fills at most this many bytes (zlib counts in uInt).
constexpr std::size_t kMaxInflateOut = 1u << 30;

long fail(GzipInput* g, const std::string& why)
{
    g->failed = true;
    g->error = why;
    return -1;
}

// zlib's text for a failed inflate, said in the terms of the file.
std::string inflate_problem(const GzipInput* g, int status)
{
    const char* msg = g->z.msg != nullptr ? g->z.msg : "";
    std::string at = std::to_string(g->member_start);
    if (status == Z_MEM_ERROR)
        return "not enough memory to decompress it";
    if (std::strcmp(msg, "incorrect header check") == 0) {
        if (g->members == 0)
            return "not gzip data";
        return "trailing bytes after the last gzip member (from byte " + at + " on, not gzip data)";
    }
    std::string member = "gzip member " + std::to_string(g->members + 1) + " (from byte " + at + ")";
    if (std::strcmp(msg, "incorrect data check") == 0)
        return member + ": CRC-32 check failed, the data are corrupt";
    if (std::strcmp(msg, "incorrect length check") == 0)
        return member + ": length check failed, the data are corrupt";
    return member + ": corrupt gzip data (" + (msg[0] != '\0' ? msg : "zlib error") + ")";
}

// Reads more compressed bytes when all are used up; false after a read error.
bool refill(GzipInput* g)
{
    if (g->z.avail_in > 0 || g->file_ended)
        return true;
    for (;;) {
        ssize_t n = ::read(g->fd, g->in.data(), g->in.size());
        if (n > 0) {
            g->z.next_in = g->in.data();
            g->z.avail_in = static_cast<uInt>(n);
            return true;
        }
        if (n == 0) {
            g->file_ended = true;
            return true;
        }
        if (errno != EINTR) {
            fail(g, std::string("read error: ") + std::strerror(errno));
            return false;
        }
    }
}

}  // namespace

GzipInput::~GzipInput()
{
    if (z_ready)
        inflateEnd(&z);
    if (fd >= 0)
        ::close(fd);
}

bool open_gzip_input(const std::string& path, GzipInput* g, std::string& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    g->fd = fd;
    g->in.resize(kCompressedChunk);
    std::memset(&g->z, 0, sizeof g->z);
    int status = inflateInit2(&g->z, kGzipWindowBits);
    if (status != Z_OK) {
        error = status == Z_MEM_ERROR ? "not enough memory to decompress it" : "zlib cannot start";
        return false;
    }
    g->z_ready = true;
    return true;
}

long read_gzip_input(void* source, char* buf, std::size_t n)
{
    GzipInput* g = static_cast<GzipInput*>(source);
    if (g->failed)
        return -1;
    if (g->finished || n == 0)
        return 0;
    std::size_t want = n < kMaxInflateOut ? n : kMaxInflateOut;
    g->z.next_out = reinterpret_cast<Bytef*>(buf);
    g->z.avail_out = static_cast<uInt>(want);
    while (g->z.avail_out == want) {
        if (!refill(g))
            return -1;
        if (g->z.avail_in == 0 && g->file_ended) {
            if (g->in_member)
                return fail(g, "truncated: the file ends inside gzip member " + std::to_string(g->members + 1) +
                                   " (from byte " + std::to_string(g->member_start) + ")");
            if (g->members == 0)
                return fail(g, "not gzip data (the file is empty)");
            g->finished = true;
            break;
        }
        if (!g->in_member) {
            // Another member follows: zlib starts over on a fresh header.
            if (g->members > 0 && inflateReset(&g->z) != Z_OK)
                return fail(g, "zlib cannot restart");
            g->in_member = true;
            g->member_start = g->consumed;
        }
        uInt before = g->z.avail_in;
        int status = inflate(&g->z, Z_NO_FLUSH);
        g->consumed += before - g->z.avail_in;
        if (status == Z_STREAM_END) {
            g->in_member = false;
            g->members++;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            return fail(g, inflate_problem(g, status));
        }
    }
    return static_cast<long>(want - g->z.avail_out);
}
