// The programs' command lines: each program lists its options once, in a
// table that both reads argv and writes --help. Options come before the
// paths, "--" ends them, and every program knows --help, -h and --version.
#pragma once

#include <string>
#include <vector>

struct OptionSpec {
    // The program's own number for the option, handed back with its value.
    int id;
    // "--threads"; "--threads=4" is read as "--threads 4".
    const char* name;
    // What follows the option in the help ("N", "FILE"); nullptr: a switch.
    const char* value;
    // The option's lines in the help, separated by '\n'.
    const char* help;
};

struct ProgramSpec {
    // The name in messages: "tvcscan".
    const char* name;
    // The top of the help: the usage line and what the program does, each
    // line ending in '\n'.
    const char* synopsis;
    std::vector<OptionSpec> options;
};

struct GivenOption {
    int id = 0;
    std::string name;
    std::string value;  // empty for a switch
};

struct CommandLine {
    std::vector<GivenOption> options;  // in the order given
    std::vector<std::string> paths;    // every argument after the options
};

enum class CommandParse { ok, help, version, bad };

// Splits argv into the options of the table and the paths after them. The
// first argument that is not an option (or "-" alone, or whatever follows
// "--") starts the paths. help and version are returned as soon as they
// are met; bad: error holds the line for the user, without the program name.
CommandParse parse_command_line(const ProgramSpec& program, int argc, const char* const* argv, CommandLine* line,
                                std::string& error);

// The checks of a value that several programs make, each naming the option
// in its line for the user and returning false when the value fails.
// Not empty: "--freq needs a value, not an empty one".
bool check_value_given(const GivenOption& given, std::string& error);
// Not empty: "--names needs a file name".
bool check_file_name(const GivenOption& given, std::string& error);
// Not empty and one field of a tab-separated line: "--trait needs a name",
// "--trait needs a name without tabs or line breaks".
bool check_name(const GivenOption& given, std::string& error);
// A whole number in lo..hi into *value:
// "--threads needs a whole number from 1 to 4096, not "0"".
bool check_whole_number(const GivenOption& given, long long lo, long long hi, long long* value, std::string& error);

// The synopsis, then one entry per option of the table and the options
// every program has, the help aligned in one column.
std::string program_help(const ProgramSpec& program);

// The version of the programs, one for all of them: "0.2.0".
const char* programs_version();

// What a command line that is not ok ends with: the help or the version on
// standard output (status 0, or 1 when it cannot be written), or for a bad
// one "PROGRAM: ERROR (PROGRAM --help lists the options)" on standard error
// (status 2). Returns the exit status.
int finish_command_line(const ProgramSpec& program, CommandParse parse, const std::string& error);

