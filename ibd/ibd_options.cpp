// tvcibd's command line.
#include "ibd/ibd_options.h"

#include "io/text_input.h"

namespace {

// Turns tvcibd's argument list into an IbdCommand. One ProgramSpec, built on first use, joins the
// four options below to the shared engine options and drives the parsing. Each option given goes
// to the engine's setter or into one of the command's strings; then the output file, the required
// inputs and the engine options as a whole are checked. The engine is asked first whether an id is
// its own, so these ids must stay distinct from the engine's.
enum IbdOption { ped_option, dat_option, map_option, chromosome_option };

ProgramSpec make_program()
{
    ProgramSpec program = {
        "tvcibd",
        "usage: tvcibd [options] --ped PED --dat DAT --map MAP OUTPUT\n"
        "Writes multipoint IBD of every pair in each family, FAMILY ID1 ID2 MARKER P0 P1 P2\n"
        "(MARKER the position in cM), at every marker of one chromosome; gzip-compressed\n"
        "when OUTPUT ends in .gz. Impossible genotypes are listed in OUTPUT.errors.tsv.\n",
        {
            {ped_option, "--ped", "FILE",
             "pedigree: family, individual, father, mother, sex, then\nthe fields DAT names (two allele columns a "
             "marker)"},
            {dat_option, "--dat", "FILE", "one field a line: code (A, T, C, M, S, Z; E ends) and name"},
            {map_option, "--map", "FILE", "CHROMOSOME MARKER POSITION lines (POSITION in cM)"},
            {chromosome_option, "--chromosome", "LABEL", "the chromosome of MAP to run (the only one MAP holds)"},
        },
    };
    for (const OptionSpec& option : ibd_engine_option_specs())
        program.options.push_back(option);
    return program;
}

}  // namespace

const ProgramSpec& ibd_program()
{
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const ProgramSpec program = make_program();
    return program;
}

CommandParse parse_ibd_options(int argc, const char* const* argv, IbdCommand* o, std::string& error)
{
    CommandLine line;
    CommandParse parse = parse_command_line(ibd_program(), argc, argv, &line, error);
    // Help and version leave here too, before any check for required files.
    if (parse != CommandParse::ok)
        return parse;
    for (const GivenOption& given : line.options) {
        if (is_ibd_engine_option(given.id)) {
            if (!set_ibd_engine_option(given, &o->engine, error))
                return CommandParse::bad;
            continue;
        }
        // The last branch takes every id not matched above, so a new option outside the engine's
        // needs a branch of its own or it would overwrite the chromosome.
        std::string* text = given.id == ped_option   ? &o->ped_path
                            : given.id == dat_option ? &o->dat_path
                            : given.id == map_option ? &o->map_path
                                                     : &o->engine.sources.chromosome;
        if (!check_value_given(given, error))
            return CommandParse::bad;
        *text = given.value;
    }
    if (line.paths.empty()) {
        error = "no output file given";
        return CommandParse::bad;
    }
    o->output = line.paths[0];
    if (o->output.empty()) {
        error = "the output file needs a name";
        return CommandParse::bad;
    }
    if (line.paths.size() > 1) {
        error = "one output file only, and options before it; " + quoted_token(line.paths[1]) + " follows it";
        return CommandParse::bad;
    }
    // Names only the first one missing, in the order --ped, --dat, --map; an empty path counts as
    // missing.
    const char* missing = o->ped_path.empty()   ? "--ped"
                          : o->dat_path.empty() ? "--dat"
                          : o->map_path.empty() ? "--map"
                                                : nullptr;
    if (missing != nullptr) {
        error = std::string(missing) + " is required";
        return CommandParse::bad;
    }
    if (!check_ibd_engine_options(o->engine, error))
        return CommandParse::bad;
    return CommandParse::ok;
}
