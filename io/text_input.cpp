// Reading whitespace-separated tokens and numbers from input files, and
// showing an offending token in an error line.
#include "io/text_input.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Input is read in chunks of this size; a token longer than the buffer makes
// it grow.
constexpr std::size_t kReadChunk = 1 << 16;

}  // namespace

long read_from_file(void* file, char* buf, std::size_t n)
{
    FILE* f = static_cast<FILE*>(file);
    std::size_t got = std::fread(buf, 1, n, f);
    if (got == 0 && std::ferror(f) != 0)
        return -1;
    return static_cast<long>(got);
}

long read_from_memory(void* memory, char* buf, std::size_t n)
{
    MemoryInput* m = static_cast<MemoryInput*>(memory);
    std::size_t left = m->data.size() - m->at;
    std::size_t got = n < left ? n : left;
    if (got > 0)
        std::memcpy(buf, m->data.data() + m->at, got);
    m->at += got;
    return static_cast<long>(got);
}

TokenReader::TokenReader(ReadFunction read_fn, void* src, std::size_t max)
    : read(read_fn), source(src), buf(kReadChunk), max_token(max)
{
}

bool TokenReader::next(std::string_view* token)
{
    std::size_t scanned = begin;  // bytes before this are known to be one token
    for (;;) {
        while (begin < end && is_token_space(buf[begin])) {
            if (buf[begin] == '\n')
                line++;
            begin++;
        }
        if (scanned < begin)
            scanned = begin;
        if (begin < end) {
            std::size_t stop = scanned;
            while (stop < end && !is_token_space(buf[stop]))
                stop++;
            if (stop - begin > max_token) {
                too_long = true;
                *token = std::string_view(buf.data() + begin, max_token + 1);
                return false;
            }
            if (stop < end || at_eof) {
                *token = std::string_view(buf.data() + begin, stop - begin);
                begin = stop;
                token_line = line;
                return true;
            }
            scanned = stop;  // the token may go on past the buffer
        } else if (at_eof) {
            return false;
        }
        refill(&scanned);
    }
}

// Keeps the unconsumed bytes, moved to the front, and reads more after them.
// A fault ends the input at once: what the buffer holds may be a token cut
// short, which must not pass for a whole one.
void TokenReader::refill(std::size_t* scanned)
{
    std::size_t kept = end - begin;
    if (begin > 0 && kept > 0)
        std::memmove(buf.data(), buf.data() + begin, kept);
    *scanned -= begin;
    begin = 0;
    end = kept;
    if (end == buf.size())
        buf.resize(buf.size() * 2);
    long n = read(source, buf.data() + end, buf.size() - end);
    if (n > 0) {
        end += static_cast<std::size_t>(n);
        return;
    }
    at_eof = true;
    if (n < 0) {
        failed = true;
        begin = end = 0;
    }
}

bool read_token(FILE* f, std::string& token, std::size_t max_length)
{
    token.clear();
    int c;
    do {
        c = std::getc(f);
    } while (c != EOF && is_token_space(static_cast<char>(c)));
    while (c != EOF && !is_token_space(static_cast<char>(c))) {
        token.push_back(static_cast<char>(c));
        if (token.size() > max_length)
            return false;
        c = std::getc(f);
    }
    return !token.empty() && std::ferror(f) == 0;
}

std::string too_long_text(std::string_view token, std::size_t max_length)
{
    return "is longer than " + std::to_string(max_length) + " bytes (it starts " + quoted_token(token) + ")";
}

namespace {

// The shortened token with every byte outside printable ASCII, and inside
// quotes also the quote mark and the backslash, written as \xNN.
std::string escaped(std::string_view token, bool in_quotes)
{
    std::string out;
    std::size_t n = token.size() < kShownTokenLength ? token.size() : kShownTokenLength;
    for (std::size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(token[i]);
        bool plain = c >= 0x20 && c < 0x7f && !(in_quotes && (c == '"' || c == '\\'));
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (n < token.size())
        out += "...";
    return out;
}

}  // namespace

std::string shown_token(std::string_view token)
{
    return escaped(token, false);
}

std::string quoted_token(std::string_view token)
{
    std::string out(1, '"');
    out += escaped(token, true);
    out += '"';
    return out;
}

bool parse_integer(std::string_view token, long long* value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        i++;
    }
    if (i == token.size())
        return false;
    long long v = 0;
    const long long limit = LLONG_MAX / 10 - 1;
    for (; i < token.size(); i++) {
        char c = token[i];
        if (c < '0' || c > '9')
            return false;
        if (v < limit)
            v = v * 10 + (c - '0');
    }
    *value = negative ? -v : v;
    return true;
}

IntParse parse_int(std::string_view token, int* value)
{
    long long v = 0;
    if (!parse_integer(token, &v))
        return IntParse::malformed;
    if (v < INT_MIN || v > INT_MAX)
        return IntParse::out_of_range;
    *value = static_cast<int>(v);
    return IntParse::ok;
}

// The common plain decimal form goes through from_chars, which rounds exactly
// as strtod does and is much faster (pair files hold millions of numbers);
// signs, infinities, NaN and out-of-range magnitudes fall back to strtod
// itself, on a terminated copy that it must read to the end, so that a NUL
// byte inside the token does not pass for the token's end. Hexadecimal forms,
// which strtod would read, are refused: no program writes its numbers so, and
// "0x1p-1" in a table of decimals is a damaged value, not one half.
bool parse_number(std::string_view token, double* value)
{
    const char* first = token.data();
    const char* last = first + token.size();
    double v = 0.0;
    std::from_chars_result r = std::from_chars(first, last, v);
    if (r.ec == std::errc() && r.ptr == last) {
        *value = v;
        return true;
    }
    std::string_view digits = token;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-'))
        digits.remove_prefix(1);
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        return false;
    std::string copy(token);
    char* end = nullptr;
    v = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size())
        return false;
    *value = v;
    return true;
}
