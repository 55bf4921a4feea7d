// Reading gzip files in the process with zlib, as a byte source for the token
// reader: the file is opened read-only and nothing is written anywhere.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>
#include <vector>

// One open gzip file. Members that follow one another are read as one stream,
// as gzip reads them; anything else after the last member is an error, as are
// data that are not gzip, a stream that ends early and a failed check.
struct GzipInput {
    GzipInput() = default;
    ~GzipInput();
    GzipInput(const GzipInput&) = delete;
    GzipInput& operator=(const GzipInput&) = delete;

    int fd = -1;
    z_stream z{};
    bool z_ready = false;
    std::vector<unsigned char> in;      // compressed bytes read from the file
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
bool open_gzip_input(const std::string& path, GzipInput* g, std::string& error);

// The token reader's read function over a GzipInput: up to n decompressed
// bytes into buf; the count, 0 at the end of the last member, -1 once the
// stream is found unreadable (g->error says why).
long read_gzip_input(void* g, char* buf, std::size_t n);
