// Output files written piece by piece and renamed when complete.
#include "io/streamed_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// zlib's window bits plus 16 ask for the gzip wrapper; with no header given,
// zlib writes a time of 0 and no name.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
constexpr std::size_t kChunk = 1 << 16;

bool put(StreamedOutput* out, const char* data, std::size_t n, std::string& error)
{
    if (std::fwrite(data, 1, n, out->file) != n) {
        error = "cannot write " + out->temporary + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Feeds data to deflate and writes what comes out in pieces of at most kChunk bytes, going round
// until zlib has taken all input and has no output waiting. write_streamed passes Z_NO_FLUSH, so
// zlib may hold bytes back until commit_streamed calls with Z_FINISH.
bool deflate_into(StreamedOutput* out, std::string_view data, int flush, std::string& error)
{
    out->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    out->z.avail_in = static_cast<uInt>(data.size());
    out->buffer.resize(kChunk);
    for (;;) {
        out->z.next_out = reinterpret_cast<Bytef*>(out->buffer.data());
        out->z.avail_out = static_cast<uInt>(kChunk);
        int status = deflate(&out->z, flush);
        if (status == Z_STREAM_ERROR) {
            error = "zlib could not compress " + out->path;
            return false;
        }
        if (!put(out, out->buffer.data(), kChunk - out->z.avail_out, error))
            return false;
        // Without Z_FINISH, room left in the buffer means the input is used up. If the output
        // fills all 65536 bytes exactly, one more call follows; with nothing to do it returns
        // Z_BUF_ERROR, which is harmless here, and put gets 0 bytes.
        if (flush == Z_FINISH ? status == Z_STREAM_END : out->z.avail_out != 0)
            return true;
    }
}

}  // namespace

StreamedOutput::~StreamedOutput()
{
    if (deflating)
        deflateEnd(&z);
    // commit_streamed clears file once it has closed it, so a committed file is not touched here.
    if (file != nullptr) {
        std::fclose(file);
        std::remove(temporary.c_str());
    }
}

bool open_streamed(const std::string& path, bool gzip, StreamedOutput* out, std::string& error)
{
    out->path = path;
    out->gzip = gzip;
    // A name of its own, so that two writers of one path cannot meet.
    out->temporary = path + ".partXXXXXX";
    // mkstemp replaces the six X's in place, so temporary then holds the real name.
    int fd = mkstemp(out->temporary.data());
    out->file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (out->file == nullptr) {
        if (fd >= 0) {
            close(fd);
            std::remove(out->temporary.c_str());
        }
        error = "cannot create " + out->temporary + ": " + std::strerror(errno);
        return false;
    }
    if (gzip) {
        std::memset(&out->z, 0, sizeof out->z);
        if (deflateInit2(&out->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        // Set only after deflateInit2 succeeds, so that the destructor never ends a stream that
        // was not set up.
        out->deflating = true;
    }
    return true;
}

bool write_streamed(StreamedOutput* out, std::string_view data, std::string& error)
{
    // zlib takes at most 4 GB at a time.
    while (data.size() > 0) {
        // A piece is at most 1 GiB, which fits zlib's 32-bit avail_in: 2.5 GiB goes in as 1, 1 and
        // 0.5.
        std::string_view piece = data.substr(0, std::size_t{1} << 30);
        data.remove_prefix(piece.size());
        if (!(out->gzip ? deflate_into(out, piece, Z_NO_FLUSH, error) : put(out, piece.data(), piece.size(), error)))
            return false;
    }
    return true;
}

bool commit_streamed(StreamedOutput* out, std::string& error)
{
    // Runs even if nothing was written, which still gives a valid, empty gzip file. On failure
    // file stays open, and the destructor removes the temporary file.
    if (out->gzip && !deflate_into(out, std::string_view(), Z_FINISH, error))
        return false;
    bool ok = std::fflush(out->file) == 0;
    int saved = errno;
    // fclose stands first so that it runs even when the flush failed.
    ok = std::fclose(out->file) == 0 && ok;
    out->file = nullptr;
    if (!ok) {
        error = "cannot write " + out->temporary + ": " + std::strerror(saved ? saved : errno);
        std::remove(out->temporary.c_str());
        return false;
    }
    // mkstemp makes the file private; a data file is as readable as any other.
    mode_t mask = umask(0);
    // umask can be read only by setting it, so the old mask goes straight back. With a mask of 022
    // the file gets mode 0644.
    umask(mask);
    chmod(out->temporary.c_str(), 0666 & ~mask);
    if (std::rename(out->temporary.c_str(), out->path.c_str()) != 0) {
        error = "cannot rename " + out->temporary + " to " + out->path + ": " + std::strerror(errno);
        std::remove(out->temporary.c_str());
        return false;
    }
    return true;
}
