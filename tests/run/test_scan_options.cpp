// The scan's command line: options before the paths, "--", the values each
// option takes and the lines a bad one gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/scan_options.h"

namespace {

// A row passes when the parser returns expected and, for bad rows only, also leaves exactly this
// error text.
struct ParseCase {
    std::vector<std::string> args;  // after the program name
    CommandParse expected;
    // Empty on a bad row is still checked: the parser must report bad with an empty line, as for
    // three paths instead of four.
    std::string error;              // the line for a bad command line
};

CommandParse parse(const std::vector<std::string>& args, ScanOptions* options, std::string& error)
{
    // Stands in for the program name at index 0, so the arguments under test start at index 1. The
    // pointers borrow from args and are valid only while it lives.
    std::vector<const char*> argv = {"tvcscan"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    return parse_scan_options(static_cast<int>(argv.size()), argv.data(), options, error);
}

std::string shown(const std::vector<std::string>& args)
{
    // Brackets keep an empty argument visible in a failure message: {"--per-family", ""} starts as
    // " [--per-family] []".
    std::string s;
    for (const auto& a : args)
        s += " [" + a + "]";
    return s;
}

TEST(ScanOptions, TableOfCommandLines)
{
    // Paths are counted after the options: "--threads 4 i m t" has five words but three paths, so
    // it is bad. After "--", the word "--threads" is itself the first of four paths.
    const std::vector<ParseCase> cases = {
        {{"i", "m", "t", "l"}, CommandParse::ok, ""},
        {{"i", "m", "t", "l", "fifth"}, CommandParse::ok, ""},
        {{"--threads", "4", "i", "m", "t", "l"}, CommandParse::ok, ""},
        {{"--", "--threads", "m", "t", "l"}, CommandParse::ok, ""},
        {{"--help"}, CommandParse::help, ""},
        {{"i", "m", "t"}, CommandParse::bad, ""},
        {{"--threads", "4", "i", "m", "t"}, CommandParse::bad, ""},
        {{"--threads", "0", "i", "m", "t", "l"}, CommandParse::bad,
         "--threads needs a whole number from 1 to 4096, not \"0\""},
        {{"--threads", "2.5", "i", "m", "t", "l"}, CommandParse::bad,
         "--threads needs a whole number from 1 to 4096, not \"2.5\""},
        {{"--threads"}, CommandParse::bad, "--threads needs a value"},
        {{"--thread", "2", "i", "m", "t", "l"}, CommandParse::bad, "unknown option \"--thread\""},
        {{"--ties", "drop", "i", "m", "t", "l"}, CommandParse::bad, "--ties needs keep or break, not \"drop\""},
        {{"--ties", "break", "--tie-breaks", "4", "i", "m", "t", "l"}, CommandParse::bad,
         "--tie-breaks needs an odd number, so that one break gives the median, not \"4\""},
        {{"--tie-breaks", "3", "i", "m", "t", "l"}, CommandParse::bad, "--tie-breaks needs --ties break"},
        {{"--minimizer", "newton", "i", "m", "t", "l"}, CommandParse::bad,
         "--minimizer needs dense or lbfgs, not \"newton\""},
        {{"--per-family", "", "i", "m", "t", "l"}, CommandParse::bad, "--per-family needs a file name"},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so a value set by one command line cannot affect the next.
        ScanOptions options;
        // Starting from a non-empty text proves that the parser clears the string on bad rows that
        // expect an empty line.
        std::string error = "unset";
        CommandParse got = parse(c.args, &options, error);
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.expected)) << shown(c.args);
        if (c.expected == CommandParse::bad) {
            EXPECT_EQ(error, c.error) << shown(c.args);
        }
    }
}

TEST(ScanOptions, ValuesReachTheOptions)
{
    ScanOptions o;
    std::string error;
    // Each option gets a value different from its default checked below, so an ignored option
    // shows up. ASSERT stops here on failure, since the fields would then mean nothing.
    ASSERT_EQ(parse({"--threads", "3", "--ties", "break", "--seed", "7", "--tie-breaks", "5",
                     "--minimizer", "lbfgs", "--lbfgs-memory", "6", "--no-progress",
                     "--per-family", "fam.tsv", "--", "-info", "m", "t", "l"},
                    &o, error),
              CommandParse::ok)
        << error;
    EXPECT_EQ(o.threads, 3);
    EXPECT_EQ(o.ties, TieHandling::break_ties);
    EXPECT_EQ(o.seed, 7);
    EXPECT_EQ(o.tie_breaks, 5);
    EXPECT_EQ(o.minimizer, MinimizerKind::lbfgs);
    EXPECT_EQ(o.lbfgs_memory, 6);
    EXPECT_EQ(o.progress, 0);
    EXPECT_EQ(o.per_family_path, "fam.tsv");
    // The "--" before it lets a path begin with a dash.
    EXPECT_EQ(o.info_path, "-info");
    EXPECT_EQ(o.lrt_path, "l");

    ScanOptions d;
    ASSERT_EQ(parse({"i", "m", "t", "l"}, &d, error), CommandParse::ok);
    EXPECT_EQ(d.threads, 0);
    EXPECT_EQ(d.ties, TieHandling::keep);
    EXPECT_EQ(d.seed, 1);
    EXPECT_EQ(d.tie_breaks, 1);
    EXPECT_EQ(d.minimizer, MinimizerKind::dense);
    EXPECT_EQ(d.lbfgs_memory, 10);
    // With no progress option the field stays -1, distinct from the 0 that --no-progress sets.
    EXPECT_EQ(d.progress, -1);
    EXPECT_EQ(d.info_path, "i");
}

}  // namespace
