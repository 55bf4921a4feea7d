// The programs' one command-line reader: options before the paths, "--",
// values after the option or after '=', the help drawn from the table, and
// --help, --version and a bad option the same in every program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/command_line.h"
#include "support/process.h"

namespace {

enum { alpha_option, beta_option, switch_option };

const ProgramSpec kToy = {
    "toy",
    "usage: toy [options] PATH...\nDoes nothing.\n",
    {
        {alpha_option, "--alpha", "N", "a value"},
        {beta_option, "--a-rather-long-name", "VALUE", "two lines\nof help"},
        {switch_option, "--flag", nullptr, "a switch"},
    },
};

struct LineCase {
    std::vector<std::string> args;  // after the program name
    CommandParse expected;
    std::string given;  // the options as "id=value;" in order, or the error
    std::vector<std::string> paths;
};

TEST(CommandLine, TableOfCommandLines)
{
    const std::vector<LineCase> cases = {
        {{}, CommandParse::ok, "", {}},
        {{"--alpha", "3", "p", "q"}, CommandParse::ok, "0=3;", {"p", "q"}},
        {{"--alpha=3", "--flag", "p"}, CommandParse::ok, "0=3;2=;", {"p"}},
        // A value is taken as it is, even when it looks like an option.
        {{"--alpha", "-1", "--alpha", "--flag"}, CommandParse::ok, "0=-1;0=--flag;", {}},
        {{"--alpha="}, CommandParse::ok, "0=;", {}},
        // The first path ends the options; "--" ends them too; "-" is a path.
        {{"p", "--flag", "--bogus"}, CommandParse::ok, "", {"p", "--flag", "--bogus"}},
        {{"--flag", "--", "--alpha", "-"}, CommandParse::ok, "2=;", {"--alpha", "-"}},
        {{"-", "--alpha"}, CommandParse::ok, "", {"-", "--alpha"}},
        {{"--help", "--bogus"}, CommandParse::help, "", {}},
        {{"--flag", "-h"}, CommandParse::help, "", {}},
        {{"--version", "p"}, CommandParse::version, "", {}},
        {{"--bogus", "p"}, CommandParse::bad, "unknown option \"--bogus\"", {}},
        {{"--alpha=3=4", "-x"}, CommandParse::bad, "unknown option \"-x\"", {}},
        {{"--help=yes"}, CommandParse::bad, "unknown option \"--help\"", {}},
        {{"--alpha"}, CommandParse::bad, "--alpha needs a value", {}},
        {{"--flag=1", "p"}, CommandParse::bad, "--flag takes no value", {}},
    };
    for (const LineCase& c : cases) {
        std::vector<const char*> argv = {"toy"};
        for (const std::string& a : c.args)
            argv.push_back(a.c_str());
        CommandLine line;
        std::string error;
        CommandParse got = parse_command_line(kToy, static_cast<int>(argv.size()), argv.data(), &line, error);
        std::string shown = ::testing::PrintToString(c.args);
        ASSERT_EQ(static_cast<int>(got), static_cast<int>(c.expected)) << shown << ": " << error;
        if (got == CommandParse::bad) {
            EXPECT_EQ(error, c.given) << shown;
            continue;
        }
        if (got != CommandParse::ok)
            continue;
        std::string given;
        for (const GivenOption& o : line.options)
            given += std::to_string(o.id) + "=" + o.value + ";";
        EXPECT_EQ(given, c.given) << shown;
        EXPECT_EQ(line.paths, c.paths) << shown;
    }
}

TEST(CommandLine, ValueChecksNameTheOption)
{
    struct ValueCase {
        const char* check;
        std::string value;
        std::string error;  // empty: the value passes
    };
    const std::vector<ValueCase> cases = {
        {"value", "x", ""},
        {"value", " ", ""},
        {"value", "", "--opt needs a value, not an empty one"},
        {"file", "a b\tc", ""},
        {"file", "", "--opt needs a file name"},
        {"name", "body mass", ""},
        {"name", "", "--opt needs a name"},
        {"name", "a\tb", "--opt needs a name without tabs or line breaks"},
        {"name", "a\nb", "--opt needs a name without tabs or line breaks"},
        {"name", "a\r", "--opt needs a name without tabs or line breaks"},
        {"whole", "-3", ""},
        {"whole", "+6", ""},
        {"whole", "7", "--opt needs a whole number from -3 to 6, not \"7\""},
        {"whole", "-4", "--opt needs a whole number from -3 to 6, not \"-4\""},
        {"whole", "2.0", "--opt needs a whole number from -3 to 6, not \"2.0\""},
        {"whole", "", "--opt needs a whole number from -3 to 6, not \"\""},
        {"whole", "99999999999999999999999", "--opt needs a whole number from -3 to 6, not \"99999999999999999999999\""},
    };
    for (const ValueCase& c : cases) {
        GivenOption given{7, "--opt", c.value};
        std::string error;
        long long n = 100;
        std::string check = c.check;
        bool ok = check == "value" ? check_value_given(given, error)
                  : check == "file" ? check_file_name(given, error)
                  : check == "name" ? check_name(given, error)
                                    : check_whole_number(given, -3, 6, &n, error);
        EXPECT_EQ(ok, c.error.empty()) << c.check << " " << c.value;
        EXPECT_EQ(error, c.error) << c.check << " " << c.value;
        if (check == "whole" && ok) {
            EXPECT_EQ(n, std::stoll(c.value));
        }
    }
}

TEST(CommandLine, HelpFromTheTable)
{
    // The column is two past the longest entry that fits; a longer entry
    // puts its help on the next line, and further lines of help keep to it.
    EXPECT_EQ(program_help(kToy),
              "usage: toy [options] PATH...\n"
              "Does nothing.\n"
              "\n"
              "  --alpha N   a value\n"
              "  --a-rather-long-name VALUE\n"
              "              two lines\n"
              "              of help\n"
              "  --flag      a switch\n"
              "  --help, -h  this text\n"
              "  --version   the version of the programs\n"
              "  --          ends the options\n");
}

#if defined(TVCSCAN_VERSION) && defined(TVCIMPORT_BINARY) && defined(TVCSIM_BINARY) && defined(TVCPERMUTE_BINARY) && \
    defined(TVCIBD_BINARY)

// Every program prints the build's one version, its help from its table,
// and one line with exit status 2 for an option it does not know, before
// it reads or writes anything.
TEST(CommandLine, EveryProgramHasVersionHelpAndOneLineForABadOption)
{
    const char* const programs[][2] = {
        {TVCSCAN_BINARY, "tvcscan"},       {TVCREPORT_BINARY, "tvcreport"}, {TVCIMPORT_BINARY, "tvcimport"},
        {TVCPERMUTE_BINARY, "tvcpermute"}, {TVCSIM_BINARY, "tvcsim"},       {TVCIBD_BINARY, "tvcibd"},
    };
    for (const auto& program : programs) {
        const std::string name = program[1];
        TempDir dir;
        RunResult version = run_program({program[0], "--version"}, dir.path);
        EXPECT_EQ(version.exit_status, 0) << name;
        EXPECT_EQ(version.out, name + " " + TVCSCAN_VERSION + "\n");
        EXPECT_EQ(version.err, "") << name;

        RunResult help = run_program({program[0], "--help"}, dir.path);
        EXPECT_EQ(help.exit_status, 0) << name;
        EXPECT_EQ(help.out.rfind("usage: " + name + " [options]", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("\n  --version "), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "") << name;
        EXPECT_EQ(run_program({program[0], "-h"}, dir.path).out, help.out) << name;

        RunResult bad = run_program({program[0], "--no-such-option", "a", "b", "c", "d"}, dir.path);
        EXPECT_EQ(bad.exit_status, 2) << name;
        EXPECT_EQ(bad.out, "") << name;
        EXPECT_EQ(bad.err,
                  name + ": unknown option \"--no-such-option\" (" + name + " --help lists the options)\n");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << name << " wrote into its folder";
    }
}

#endif

}  // namespace
