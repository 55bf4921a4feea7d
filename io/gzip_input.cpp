// Reading gzip files in the process with zlib, member after member, every
// header, data check and length check verified; plain files where they may be.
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

// The two bytes that open every gzip member.
constexpr unsigned char kGzipMagic[2] = {0x1f, 0x8b};

// Reads the file's first bytes, enough to tell gzip data from plain text,
// and decides which it is; false after a read error.
bool sniff(GzipInput* g)
{
    std::size_t have = 0;
    while (have < 2 && !g->file_ended) {
        ssize_t n = ::read(g->fd, g->in.data() + have, g->in.size() - have);
        if (n > 0) {
            have += static_cast<std::size_t>(n);
        } else if (n == 0) {
            g->file_ended = true;
        } else if (errno != EINTR) {
            fail(g, std::string("read error: ") + std::strerror(errno));
            return false;
        }
    }
    g->z.next_in = g->in.data();
    g->z.avail_in = static_cast<uInt>(have);
    g->sniffed = true;
    bool gzip = have >= 2 && g->in[0] == kGzipMagic[0] && g->in[1] == kGzipMagic[1];
    g->plain = !gzip && g->form == InputForm::gzip_or_plain;
    return true;
}

// A plain file: the bytes read while sniffing, then the file itself.
long read_plain(GzipInput* g, char* buf, std::size_t n)
{
    if (g->z.avail_in > 0) {
        std::size_t take = n < g->z.avail_in ? n : g->z.avail_in;
        std::memcpy(buf, g->z.next_in, take);
        g->z.next_in += take;
        g->z.avail_in -= static_cast<uInt>(take);
        return static_cast<long>(take);
    }
    if (g->file_ended)
        return 0;
    std::size_t want = n < kMaxInflateOut ? n : kMaxInflateOut;
    for (;;) {
        ssize_t got = ::read(g->fd, buf, want);
        if (got >= 0) {
            if (got == 0)
                g->file_ended = true;
            return static_cast<long>(got);
        }
        if (errno != EINTR)
            return fail(g, std::string("read error: ") + std::strerror(errno));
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

bool open_gzip_input(const std::string& path, GzipInput* g, std::string& error, InputForm form)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    g->fd = fd;
    g->form = form;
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
    if (!g->sniffed && !sniff(g))
        return -1;
    if (g->plain)
        return read_plain(g, buf, n);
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
