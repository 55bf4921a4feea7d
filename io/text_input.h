// Reading whitespace-separated tokens and numbers from input files, and
// showing an offending token in an error line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Closes a file when it goes out of scope; release() hands it on unclosed.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The white space that separates the tokens of a scanf conversion.
inline bool is_token_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The longest token a number or an identifier of the input files may be:
// far beyond any that a program writes, short enough that a file of one
// endless token (a damaged file, /dev/zero) is refused at once.
constexpr std::size_t kMaxTokenLength = 512;
// The longest file name a token may give.
constexpr std::size_t kMaxPathTokenLength = 4096;

// Reads the next whitespace-separated token of f, as "%s" would; line breaks
// are plain white space. False at the end of the file, after a read error,
// which ferror(f) then tells apart, and for a token longer than max_length:
// token then holds its first max_length + 1 bytes (token_too_long tells).
bool read_token(FILE* f, std::string& token, std::size_t max_length = kMaxTokenLength);

// Whether a token that read_token refused was too long.
inline bool token_too_long(const std::string& token, std::size_t max_length = kMaxTokenLength)
{
    return token.size() > max_length;
}

// The end of an error line for a token that is too long: "is longer than N
// bytes (it starts ...)".
std::string too_long_text(std::string_view token, std::size_t max_length = kMaxTokenLength);

// Where a token reader gets its bytes, as fread or gzread give them: fills
// up to n bytes of buf and returns the count, 0 at the end of the input, or
// -1 after a fault, whose reason the source keeps.
using ReadFunction = long (*)(void* source, char* buf, std::size_t n);

// A read function over a FILE*; its faults show in ferror and errno.
long read_from_file(void* file, char* buf, std::size_t n);

// Bytes held in memory as a source.
struct MemoryInput {
    std::string_view data;
    std::size_t at = 0;
};
long read_from_memory(void* memory, char* buf, std::size_t n);

// Buffered reading of white-space separated tokens through a read function,
// without a copy of each token; tokens are at most max_token bytes.
struct TokenReader {
    TokenReader(ReadFunction read, void* source, std::size_t max_token = kMaxTokenLength);

    // The next token, valid until the following call. False at the end of
    // the input, after a fault of the source, which failed then tells, and
    // for a token longer than max_token, which too_long tells: *token is then
    // its first max_token + 1 bytes.
    bool next(std::string_view* token);

    ReadFunction read;
    void* source;
    std::vector<char> buf;
    std::size_t begin = 0;  // first byte not yet consumed
    std::size_t end = 0;    // one past the last byte read
    bool at_eof = false;
    bool failed = false;    // the source reported a fault, not the end
    std::size_t max_token;
    bool too_long = false;  // the last token ran past max_token
    long long line = 1;        // the line the reader is on, counted by its line breaks
    long long token_line = 0;  // the line of the last token returned

private:
    void refill(std::size_t* scanned);
};

// Longest stretch of a token shown in an error line.
constexpr std::size_t kShownTokenLength = 40;

// A token as an error line shows it: at most kShownTokenLength bytes, "..."
// where it is cut, and bytes that would not print written as \xNN.
std::string shown_token(std::string_view token);

// The same inside double quotes, with '"' and '\' also written as \xNN so
// that the quoted text cannot be misread.
std::string quoted_token(std::string_view token);

// A whole token in the form "%d" reads: an optional sign and decimal digits.
// Magnitudes beyond long long are held near its limit, so that a caller with
// a smaller range still sees them as outside it.
bool parse_integer(std::string_view token, long long* value);

enum class IntParse { ok, malformed, out_of_range };

// A whole token as parse_integer reads it, which must also fit an int.
IntParse parse_int(std::string_view token, int* value);

// A whole token in any decimal form strtod accepts, infinities and NaN
// included, hexadecimal forms not; an overflowing magnitude reads as an
// infinity, as "%lf" gives it.
bool parse_number(std::string_view token, double* value);
