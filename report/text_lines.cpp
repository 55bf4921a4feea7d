// Small text files read whole into numbered lines of tokens.
#include "report/text_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/text_input.h"

bool read_text_file(const std::string& path, TextFile* file, std::string& error)
{
    file->path = path;
    file->bytes.clear();
    file->lines.clear();
    file->unended_line = 0;
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    char buf[65536];
    std::size_t n;
    // A token that goes on and on (a file of NUL bytes left by a crash,
    // /dev/zero) is refused once it is longer than any token can be, not
    // read whole; run is the length of the token the bytes end in so far.
    std::size_t run = 0;
    long long read_line = 1;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        file->bytes.append(buf, n);
        for (std::size_t i = file->bytes.size() - n; i < file->bytes.size(); i++) {
            char c = file->bytes[i];
            read_line += c == '\n' ? 1 : 0;
            run = is_token_space(c) ? 0 : run + 1;
            if (run > kMaxTokenLength) {
                error = path + " line " + std::to_string(read_line) + ": a field " +
                        too_long_text(std::string_view(file->bytes).substr(i + 1 - run));
                return false;
            }
        }
    }
    if (std::ferror(f.get())) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // The views point into bytes, which no longer changes.
    std::string_view text(file->bytes);
    long long number = 1;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        TextLine line;
        line.number = number;
        std::size_t i = start;
        while (i < end) {
            while (i < end && is_token_space(text[i]))
                i++;
            std::size_t first = i;
            while (i < end && !is_token_space(text[i]))
                i++;
            if (i > first)
                line.tokens.push_back(text.substr(first, i - first));
        }
        if (!line.tokens.empty()) {
            if (end == text.size())
                file->unended_line = number;
            file->lines.push_back(std::move(line));
        }
        number++;
        start = end + 1;
    }
    return true;
}

bool check_whole_last_line(const TextFile& file, std::string& error)
{
    if (file.unended_line == 0)
        return true;
    error = file.path + " line " + std::to_string(file.unended_line) +
            ": the last line ends without a line break; the file is cut short";
    return false;
}

std::string line_place(const TextFile& file, const TextLine& line)
{
    return file.path + " line " + std::to_string(line.number) + ": ";
}
