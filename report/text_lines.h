// Whole small text files as numbered lines of whitespace-separated tokens,
// so that every error can name the file and the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TextLine {
    long long number = 0;  // 1-based line number in the file
    std::vector<std::string_view> tokens;
};

// The tokens are views into bytes, so a TextFile stays where it was read.
struct TextFile {
    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    std::string path;
    std::string bytes;
    std::vector<TextLine> lines;  // the lines that hold a token, in order
    // The number of a last line that holds a token and ends without a line
    // break; 0 when the file ends in a line break.
    long long unended_line = 0;
};

// Reads path whole and splits it into lines; false with a one-line reason
// when it cannot be read or holds a token longer than kMaxTokenLength
// (io/text_input.h).
bool read_text_file(const std::string& path, TextFile* file, std::string& error);

// A file that a program writes line by line ends in a line break: one whose
// last line has none was cut short, perhaps in the middle of a number, by a
// run that stopped while writing it. False with the line naming it then.
bool check_whole_last_line(const TextFile& file, std::string& error);

// "PATH line N: " for an error line about that line.
std::string line_place(const TextFile& file, const TextLine& line);
