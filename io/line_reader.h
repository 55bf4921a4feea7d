// Reading the text files of other programs line by line, plain or
// gzip-compressed alike, with each line's number for error lines, and
// splitting a line into its whitespace-separated fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/gzip_input.h"

// An open input file; closed when it goes out of scope.
struct LineReader {
    LineReader() = default;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    GzipInput input;
    std::string path;
    // The longest line a file of short rows may hold; 0: lines of any length
    // (a pedigree line of many markers), only their fields bounded.
    std::size_t max_line = 0;
    long long line_number = 0;  // of the line last returned
    std::vector<char> buffer;
    std::size_t start = 0;  // unread bytes are buffer[start..end)
    std::size_t end = 0;
    bool at_end = false;
};

// Opens path for reading; gzip-compressed files are decompressed as they are
// read, with every check the scan makes of its pair files (trailing bytes
// after the last member included). False with a one-line reason in error.
bool open_lines(const std::string& path, LineReader* reader, std::string& error);

// Reads the next line into line, without its line break (a carriage return
// before it goes too). False at the end of the file; after a read error, at
// a field longer than kMaxTokenLength (io/text_input.h) or at a line longer
// than max_line, also false, with the reason in error (empty at a clean end).
bool next_line(LineReader* reader, std::string& line, std::string& error);

// The whitespace-separated fields of line; they point into line.
void split_fields(std::string_view line, std::vector<std::string_view>* fields);
