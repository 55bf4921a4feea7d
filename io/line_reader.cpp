// Reading text files line by line through the shared input reader, which
// passes plain files on unchanged and decompresses gzip files on the way.
#include "io/line_reader.h"

#include <cstring>

#include "io/text_input.h"

namespace {

// Bytes read from the file at a time: large enough that tables of gigabytes
// cost few reads, small beside one chromosome's pair values.
constexpr std::size_t kReadSize = 1 << 18;

// Whether the bytes just appended to line, the last n of it, leave every
// field at most kMaxTokenLength long; run is the length of the field that
// the line ends in so far.
bool fields_short(const std::string& line, std::size_t n, std::size_t* run)
{
    for (std::size_t i = line.size() - n; i < line.size(); i++) {
        *run = is_token_space(line[i]) ? 0 : *run + 1;
        if (*run > kMaxTokenLength)
            return false;
    }
    return true;
}

}  // namespace

bool open_lines(const std::string& path, LineReader* reader, std::string& error)
{
    std::string why;
    if (!open_gzip_input(path, &reader->input, why, InputForm::gzip_or_plain)) {
        error = "cannot open " + path + ": " + why;
        return false;
    }
    reader->path = path;
    reader->buffer.resize(kReadSize);
    return true;
}

bool next_line(LineReader* r, std::string& line, std::string& error)
{
    line.clear();
    error.clear();
    bool any = false;
    std::size_t run = 0;
    // A field that goes on and on (a damaged file, one endless line) is
    // refused once it is longer than any field can be, not read whole.
    auto too_long = [&]() {
        std::size_t at = line.size() - run;
        error = r->path + " line " + std::to_string(r->line_number + 1) + ": a field " +
                too_long_text(std::string_view(line).substr(at));
        return false;
    };
    auto line_too_long = [&]() {
        error = r->path + " line " + std::to_string(r->line_number + 1) + ": the line " +
                too_long_text(line, r->max_line);
        return false;
    };
    auto long_line = [&]() { return r->max_line != 0 && line.size() > r->max_line; };
    for (;;) {
        if (r->start == r->end) {
            if (r->at_end)
                break;
            long n = read_gzip_input(&r->input, r->buffer.data(), r->buffer.size());
            if (n < 0) {
                error = "cannot read " + r->path + ": " + r->input.error;
                return false;
            }
            if (n == 0) {
                r->at_end = true;
                break;
            }
            r->start = 0;
            r->end = static_cast<std::size_t>(n);
        }
        any = true;
        const char* from = r->buffer.data() + r->start;
        const void* found = std::memchr(from, '\n', r->end - r->start);
        if (found != nullptr) {
            std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - from);
            line.append(from, length);
            if (!fields_short(line, length, &run))
                return too_long();
            if (long_line())
                return line_too_long();
            r->start += length + 1;
            r->line_number++;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        line.append(from, r->end - r->start);
        if (!fields_short(line, r->end - r->start, &run))
            return too_long();
        if (long_line())
            return line_too_long();
        r->start = r->end;
    }
    // A last line without a line break.
    if (any && !line.empty()) {
        r->line_number++;
        if (line.back() == '\r')
            line.pop_back();
        return true;
    }
    return false;
}

void split_fields(std::string_view line, std::vector<std::string_view>* fields)
{
    fields->clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_token_space(line[i]))
            i++;
        std::size_t begin = i;
        while (i < line.size() && !is_token_space(line[i]))
            i++;
        if (i > begin)
            fields->push_back(line.substr(begin, i - begin));
    }
}
