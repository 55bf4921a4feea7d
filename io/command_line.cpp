// Reading a program's command line from its table of options, and the help
// and version texts every program prints the same way.
#include "io/command_line.h"

#include <cstdio>
#include <string_view>

#include "io/text_input.h"

#ifndef TVCSCAN_VERSION
#error "TVCSCAN_VERSION is set by the build from the project's version"
#endif

namespace {

// The help's text column: two spaces past the longest "--name VALUE", but
// no further right than this; a longer entry puts its help on the next line.
constexpr std::size_t kMostHelpColumn = 23;

// left is built for each entry, while help only points at the option table's text or a literal;
// both outlive the entries, which are local to program_help.
struct HelpEntry {
    std::string left;
    const char* help;
};

const OptionSpec* find_option(const ProgramSpec& program, std::string_view name)
{
    for (const OptionSpec& option : program.options) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

}  // namespace

const char* programs_version()
{
    return TVCSCAN_VERSION;
}

// Arguments after the options become paths unexamined, so "--threads=4 a -x" gives one option and
// the paths a and -x. line is appended to and never cleared, and on a bad result it holds the
// options met before the fault.
CommandParse parse_command_line(const ProgramSpec& program, int argc, const char* const* argv, CommandLine* line,
                                std::string& error)
{
    int i = 1;
    for (; i < argc; i++) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            i++;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-')
            break;
        // Arguments are judged from left to right: an unknown option before --help gives bad, one
        // after it goes unseen. A --help that follows an option needing a value is taken as that
        // value.
        if (arg == "--help" || arg == "-h")
            return CommandParse::help;
        if (arg == "--version")
            return CommandParse::version;
        // Only names with two dashes are split, at the first '=': "--a=b=c" gives --a and b=c.
        // Otherwise equals is npos and substr returns the whole argument.
        std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string_view::npos;
        std::string_view name = arg.substr(0, equals);
        const OptionSpec* option = find_option(program, name);
        if (option == nullptr) {
            error = "unknown option " + quoted_token(name);
            return CommandParse::bad;
        }
        GivenOption given;
        given.id = option->id;
        given.name = option->name;
        if (option->value == nullptr) {
            if (equals != std::string_view::npos) {
                error = given.name + " takes no value";
                return CommandParse::bad;
            }
        } else if (equals != std::string_view::npos) {
            // This may be empty, as in "--threads="; refusing that is left to the check functions.
            given.value = arg.substr(equals + 1);
        } else {
            if (i + 1 >= argc) {
                error = given.name + " needs a value";
                return CommandParse::bad;
            }
            given.value = argv[++i];
        }
        line->options.push_back(std::move(given));
    }
    for (; i < argc; i++)
        line->paths.emplace_back(argv[i]);
    return CommandParse::ok;
}

bool check_value_given(const GivenOption& given, std::string& error)
{
    if (given.value.empty()) {
        error = given.name + " needs a value, not an empty one";
        return false;
    }
    return true;
}

bool check_file_name(const GivenOption& given, std::string& error)
{
    if (given.value.empty()) {
        error = given.name + " needs a file name";
        return false;
    }
    return true;
}

bool check_name(const GivenOption& given, std::string& error)
{
    if (given.value.empty()) {
        error = given.name + " needs a name";
        return false;
    }
    if (given.value.find_first_of("\t\r\n") != std::string::npos) {
        error = given.name + " needs a name without tabs or line breaks";
        return false;
    }
    return true;
}

bool check_whole_number(const GivenOption& given, long long lo, long long hi, long long* value, std::string& error)
{
    // The comparisons run only if parsing succeeded. After a false return *value may hold a number
    // outside lo..hi and must not be used.
    if (!parse_integer(given.value, value) || *value < lo || *value > hi) {
        error = given.name + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                ", not " + quoted_token(given.value);
        return false;
    }
    return true;
}

std::string program_help(const ProgramSpec& program)
{
    std::vector<HelpEntry> entries;
    for (const OptionSpec& option : program.options) {
        std::string left = std::string("  ") + option.name;
        if (option.value != nullptr)
            left += std::string(" ") + option.value;
        entries.push_back({left, option.help});
    }
    entries.push_back({"  --help, -h", "this text"});
    entries.push_back({"  --version", "the version of the programs"});
    entries.push_back({"  --", "ends the options"});
    // "  --threads N" is 13 characters and asks for column 15; an entry of 22 asks for 24, over
    // the limit of 23, and is left out. The --help entry sets a floor of 14.
    std::size_t column = 0;
    for (const HelpEntry& entry : entries) {
        if (entry.left.size() + 2 <= kMostHelpColumn && entry.left.size() + 2 > column)
            column = entry.left.size() + 2;
    }
    std::string text = program.synopsis;
    text += "\n";
    for (const HelpEntry& entry : entries) {
        text += entry.left;
        // True only for entries left out above, so the others have at least two spaces before
        // their help.
        if (entry.left.size() + 2 > column)
            text += "\n" + std::string(column, ' ');
        else
            text += std::string(column - entry.left.size(), ' ');
        // Each line break is followed by padding, so a help text ending in '\n' would add a line
        // of blanks.
        for (const char* c = entry.help; *c != '\0'; c++) {
            text += *c;
            if (*c == '\n')
                text += std::string(column, ' ');
        }
        text += "\n";
    }
    return text;
}

int finish_command_line(const ProgramSpec& program, CommandParse parse, const std::string& error)
{
    switch (parse) {
    case CommandParse::help:
        std::fputs(program_help(program).c_str(), stdout);
        // Output may sit in stdout's buffer, so a failed write can show only at the flush; ferror
        // covers one that failed earlier.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case CommandParse::version:
        std::printf("%s %s\n", program.name, programs_version());
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case CommandParse::bad:
        std::fprintf(stderr, "%s: %s (%s --help lists the options)\n", program.name, error.c_str(), program.name);
        return 2;
    case CommandParse::ok:
        break;
    }
    return 0;
}
