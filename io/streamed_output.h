// An output file written piece by piece under a temporary name of its own
// beside its path, plain or gzip-compressed (zlib, no name and no time in
// the header), and renamed over its path only once complete: a failed or
// killed run leaves nothing under the path.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <string>
#include <string_view>

struct StreamedOutput {
    StreamedOutput() = default;
    ~StreamedOutput();  // removes the temporary file unless committed
    StreamedOutput(const StreamedOutput&) = delete;
    StreamedOutput& operator=(const StreamedOutput&) = delete;

    std::string path;
    std::string temporary;
    FILE* file = nullptr;
    bool gzip = false;
    bool deflating = false;
    z_stream z{};
    std::string buffer;
};

// Creates the temporary file of path; gzip when gzip is set. False with a
// one-line reason in error.
bool open_streamed(const std::string& path, bool gzip, StreamedOutput* out, std::string& error);

// Appends data. False with a one-line reason in error.
bool write_streamed(StreamedOutput* out, std::string_view data, std::string& error);

// Finishes the file and renames it over its path. False with a one-line
// reason in error (the temporary file is then removed).
bool commit_streamed(StreamedOutput* out, std::string& error);
