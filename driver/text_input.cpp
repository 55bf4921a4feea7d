// Reading whitespace-separated tokens and numbers from input files, and
// showing an offending token in an error line.
#include "driver/text_input.h"

#include <charconv>
#include <climits>
#include <cstdlib>

bool read_token(FILE* f, std::string& token)
{
    token.clear();
    int c;
    do {
        c = std::getc(f);
    } while (c != EOF && is_token_space(static_cast<char>(c)));
    while (c != EOF && !is_token_space(static_cast<char>(c))) {
        token.push_back(static_cast<char>(c));
        c = std::getc(f);
    }
    return !token.empty() && std::ferror(f) == 0;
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
// signs, hexadecimal forms and out-of-range magnitudes fall back to strtod
// itself, on a terminated copy that it must read to the end, so that a NUL
// byte inside the token does not pass for the token's end.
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
    std::string copy(token);
    char* end = nullptr;
    v = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size())
        return false;
    *value = v;
    return true;
}
