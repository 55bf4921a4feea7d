// Tests of the shared token kit where the phenotype and IBD input tests do not
// reach it: the two ways a token is shown in an error line, and NUL bytes,
// which are no white space and so stay inside a token.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "io/text_input.h"
#include "support/process.h"

namespace {

using namespace std::string_literals;

TEST(TextInput, TokenInAnErrorLine)
{
    struct Case {
        std::string token;
        std::string shown;
        std::string quoted;
    };
    const Case cases[] = {
        {"abc", "abc", "\"abc\""},
        {"", "", "\"\""},
        // Only inside double quotes are the quote mark and the backslash escaped.
        {"a\"b\\c", "a\"b\\c", "\"a\\x22b\\x5Cc\""},
        {"\x1b[0m\x7f\xff", "\\x1B[0m\\x7F\\xFF", "\"\\x1B[0m\\x7F\\xFF\""},
        {"1\0x"s, "1\\x00x", "\"1\\x00x\""},
        {std::string(40, 'z'), std::string(40, 'z'), "\"" + std::string(40, 'z') + "\""},
        {std::string(41, 'z'), std::string(40, 'z') + "...", "\"" + std::string(40, 'z') + "...\""},
        // The cut counts bytes of the token, not of their escaped form.
        {std::string(39, 'z') + "\t\t", std::string(39, 'z') + "\\x09...",
         "\"" + std::string(39, 'z') + "\\x09...\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_token(c.token), c.shown) << "token \"" << c.token << "\"";
        EXPECT_EQ(quoted_token(c.token), c.quoted) << "token \"" << c.token << "\"";
    }
}

TEST(TextInput, NulByteDoesNotEndANumber)
{
    TempDir dir;
    const std::string path = dir.file("tokens.txt");
    write_file(path, "12\0 \t3.5\0\n\0 -7 2.5e1"s);
    struct Case {
        std::string token;
        bool integer;  // whether parse_int takes it
        bool number;   // whether parse_number takes it
    };
    const Case cases[] = {
        {"12\0"s, false, false}, {"3.5\0"s, false, false}, {"\0"s, false, false},
        {"-7", true, true},       {"2.5e1", false, true},
    };
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    File file(f);
    std::string token;
    for (const Case& c : cases) {
        const std::string shown = shown_token(c.token);
        ASSERT_TRUE(read_token(f, token)) << "expected " << shown;
        EXPECT_EQ(token, c.token) << "read " << shown_token(token) << ", expected " << shown;
        double v = 0.0;
        int n = 0;
        EXPECT_EQ(parse_number(token, &v), c.number) << shown;
        EXPECT_EQ(parse_int(token, &n) == IntParse::ok, c.integer) << shown;
    }
    EXPECT_FALSE(read_token(f, token)) << "after the last token: " << shown_token(token);
    EXPECT_EQ(std::ferror(f), 0);
}

}  // namespace
