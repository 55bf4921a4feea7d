// Reading text files in the process, gzip-compressed or plain, as a byte
// source for the token and line readers: the file is opened read-only and
// nothing is written anywhere.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>
#include <vector>

// What a file may hold: gzip data alone (the scan's pair files), or either
// gzip data or plain text, told apart by the gzip magic bytes at its start.
enum class InputForm { gzip, gzip_or_plain };

// One open input file. Gzip members that follow one another are read as one
// stream, as gzip reads them; anything else after the last member is an
// error, as are a stream that ends early and a failed check. A plain file is
// passed on byte for byte.
struct GzipInput {
    GzipInput() = default;
    ~GzipInput();
    GzipInput(const GzipInput&) = delete;
    GzipInput& operator=(const GzipInput&) = delete;

    int fd = -1;
    InputForm form = InputForm::gzip;
    bool sniffed = false;               // the first bytes were looked at
    bool plain = false;                 // the file is plain text, passed on as it is
    z_stream z{};
    bool z_ready = false;
    std::vector<unsigned char> in;      // bytes read from the file, not yet used
    bool file_ended = false;            // the file has no more bytes
    bool in_member = false;             // inside a member, before its trailer
    long members = 0;                   // members read to their end
    unsigned long long member_start = 0;  // offset in the file of the current member
    unsigned long long consumed = 0;    // compressed bytes inflated so far
    bool finished = false;              // the last member ended with the file
    bool failed = false;
    std::string error;                  // why the stream cannot be read, once failed
};

// Opens path for reading. On failure returns false with the reason in error
// (the system's text, such as "No such file or directory").
bool open_gzip_input(const std::string& path, GzipInput* g, std::string& error,
                     InputForm form = InputForm::gzip);

// The token reader's read function over a GzipInput: up to n text bytes
// into buf; the count, 0 at the end of the text, -1 once the stream is found
// unreadable (g->error says why).
long read_gzip_input(void* g, char* buf, std::size_t n);
