// tvcimport's command line.
#include "import/import_options.h"

#include "io/text_input.h"
#include "pedigree/pedigree.h"

namespace {

// Turns argv into an ImportOptions in two stages. One option table, made of tvcimport's own
// entries followed by the IBD engine's, drives both the parsing and the help text. A loop then
// takes the given options in order and stores each value, passing the engine's to the engine's own
// setter. Rules that depend on several options, such as required inputs and conflicts, wait until
// the loop has ended, so they hold whatever order the options came in. The first failure ends the
// parse with one line in error.
enum ImportOption {
    ped_option,
    dat_option,
    ibd_option,
    map_option,
    trait_option,
    covariates_option,
    chromosome_option,
    missing_option,
    no_default_missing_option,
};

// tvcimport's own options; the IBD engine's follow them.
const ProgramSpec kOwnOptions = {
    "tvcimport",
    "usage: tvcimport [options] --ped PED --dat DAT --map MAP --trait NAME FOLDER\n"
    "       tvcimport [options] --ped PED --dat DAT --ibd TABLE --trait NAME FOLDER\n"
    "Writes a tvcscan data set into FOLDER (new or empty): pheno_info.txt, pheno.txt,\n"
    "mibd.txt, one ibd_NNN.txt.gz per position, map.txt, ids.tsv and names.tsv.\n"
    "Without --ibd the IBD comes from the marker genotypes of PED, as tvcibd computes\n"
    "it (the same options, --grid to --threads, the same numbers; impossible genotypes\n"
    "listed in FOLDER.errors.tsv); with --ibd from the table.\n"
    "Then: cd FOLDER && tvcscan pheno_info.txt mibd.txt trans.txt lrt.txt\n",
    {
        {ped_option, "--ped", "FILE", "pedigree: family, individual, father, mother, sex, then the\nfields that DAT names"},
        {dat_option, "--dat", "FILE", "one field a line: code (A, T, C, M, S, Z; E ends) and name"},
        {ibd_option, "--ibd", "FILE", "IBD table with the header FAMILY ID1 ID2 MARKER P0 P1 P2\n(plain or gzip-compressed)"},
        {map_option, "--map", "FILE",
         "CHROMOSOME MARKER POSITION lines (POSITION in cM): MARKER\n"
         "is a marker name, and only the rows of the markers on\n"
         "chromosome LABEL are read, or a position in cM on\n"
         "chromosome LABEL (a table of several chromosomes: one\n"
         "block of rows a chromosome); without --map MARKER is the\n"
         "position in cM and every row is read"},
        {trait_option, "--trait", "NAME", "the trait: a T or C field of DAT"},
        {covariates_option, "--covariates", "LIST",
         "covariates, comma separated: T or C fields of DAT, or sex\n"
         "(the pedigree's column: 0 for 1, 1 for 2, missing for 0) (none)"},
        {chromosome_option, "--chromosome", "LABEL",
         "a whole number: the scan label of mibd.txt and map.txt and,\n"
         "with --map, the chromosome read (1; without --ibd the map's\n"
         "one chromosome); all (with --map): a\n"
         "data set FOLDER/chrN for each chromosome N of the map and\n"
         "FOLDER/map.txt of all their positions"},
        {missing_option, "--missing", "VALUE",
         "a further token that marks a missing trait or covariate value\n"
         "(beside x, X, ., NA and -99.999); may be repeated"},
        {no_default_missing_option, "--no-default-missing", nullptr, "only the --missing values mark a missing value"},
    },
};

// Cuts the list at its commas: "age,sex" gives "age" from 0, then start moves to 4 and the rest,
// "sex", is the last name. An empty name is an error, so an empty list, "a,,b" and "age," all
// fail; for the last, start equals the length and substr yields an empty string. On failure names
// may hold the names read so far.
bool split_names(const std::string& list, std::vector<std::string>* names, std::string& error)
{
    // A repeated --covariates replaces the earlier list instead of adding to it.
    names->clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name.empty()) {
            error = "--covariates needs names separated by commas, not " + quoted_token(list);
            return false;
        }
        for (const std::string& earlier : *names) {
            if (earlier == name) {
                error = "--covariates names " + quoted_token(name) + " twice";
                return false;
            }
        }
        names->push_back(name);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// Keeps the codes unique and in order of first appearance; the import's summary pairs each code
// with its count by index.
void add_code(std::vector<std::string>& codes, const std::string& code)
{
    for (const std::string& c : codes)
        if (c == code)
            return;
    codes.push_back(code);
}

ProgramSpec make_program()
{
    ProgramSpec program = kOwnOptions;
    for (const OptionSpec& option : ibd_engine_option_specs())
        program.options.push_back(option);
    return program;
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid for
// parsing and for printing the help.
const ProgramSpec& import_program()
{
    static const ProgramSpec program = make_program();
    return program;
}

CommandParse parse_import_options(int argc, const char* const* argv, ImportOptions* o, std::string& error)
{
    CommandLine line;
    CommandParse parse = parse_command_line(import_program(), argc, argv, &line, error);
    // Help and version leave here too, before the checks for required options, so they work on a
    // command line with nothing else.
    if (parse != CommandParse::ok)
        return parse;
    // Only noted in the loop: --no-default-missing may come before or after the --missing options
    // it applies with.
    bool defaults = true;
    std::vector<std::string> given_codes;
    std::string engine_option;  // the last option of the IBD engine given
    for (const GivenOption& given : line.options) {
        const std::string& value = given.value;
        // Asked before tvcimport's own ids are compared, so an own id must never be one that the
        // engine claims.
        if (is_ibd_engine_option(given.id)) {
            if (!set_ibd_engine_option(given, &o->engine, error))
                return CommandParse::bad;
            engine_option = given.name;
            continue;
        }
        // The options that merely store their text share one branch, the trait name included; null
        // sends the others on to the branches below. When one is repeated, the last value stands.
        std::string* path = given.id == ped_option     ? &o->ped_path
                            : given.id == dat_option   ? &o->dat_path
                            : given.id == ibd_option   ? &o->ibd_path
                            : given.id == map_option   ? &o->map_path
                            : given.id == trait_option ? &o->trait
                                                       : nullptr;
        if (path != nullptr) {
            if (!check_value_given(given, error))
                return CommandParse::bad;
            *path = value;
        } else if (given.id == covariates_option) {
            if (!split_names(value, &o->covariates, error))
                return CommandParse::bad;
        } else if (given.id == chromosome_option) {
            o->label_given = true;
            // Set anew by each --chromosome, so the last one decides; "all" leaves label as it
            // was.
            o->all_chromosomes = value == "all";
            if (!o->all_chromosomes && parse_int(value, &o->label) != IntParse::ok) {
                error = "--chromosome needs a whole number (the scan label) or all, not " + quoted_token(value);
                return CommandParse::bad;
            }
        } else if (given.id == no_default_missing_option) {
            defaults = false;
        } else {
            // What remains is --missing. A new option added to the table needs a branch of its own
            // above, or its value would be taken as a missing code.
            if (!check_value_given(given, error))
                return CommandParse::bad;
            given_codes.push_back(value);
        }
    }
    // Usual codes first, then the given ones. With --no-default-missing and no --missing the list
    // stays empty, and no token marks a missing value.
    o->missing.clear();
    if (defaults)
        for (const std::string& code : usual_missing_codes())
            add_code(o->missing, code);
    for (const std::string& code : given_codes)
        add_code(o->missing, code);
    if (line.paths.empty()) {
        error = "no output folder given";
        return CommandParse::bad;
    }
    o->folder = line.paths[0];
    // An empty argument still counts as a path, and main looks at the folder's first character.
    if (o->folder.empty()) {
        error = "the output folder needs a name";
        return CommandParse::bad;
    }
    if (line.paths.size() > 1) {
        error = "one output folder only, and options before it; " + quoted_token(line.paths[1]) + " follows it";
        return CommandParse::bad;
    }
    // Names the first gap in this order. Either --map or --ibd is enough; with both, the map
    // selects the rows of the table.
    const char* missing = o->ped_path.empty()                         ? "--ped"
                          : o->dat_path.empty()                       ? "--dat"
                          : o->ibd_path.empty() && o->map_path.empty() ? "--map (or --ibd)"
                          : o->trait.empty()                          ? "--trait"
                                                                      : nullptr;
    if (missing != nullptr) {
        error = std::string(missing) + " is required";
        return CommandParse::bad;
    }
    // The engine does not run when a table is given, so its options are refused instead of being
    // silently ignored.
    if (!o->ibd_path.empty() && !engine_option.empty()) {
        error = engine_option + " is an option of the IBD engine, which --ibd TABLE replaces";
        return CommandParse::bad;
    }
    if (!check_ibd_engine_options(o->engine, error))
        return CommandParse::bad;
    // Reached only with --ibd, since without a table the map is already required above.
    if (o->all_chromosomes && o->map_path.empty()) {
        error = "--chromosome all needs --map, whose chromosomes it imports";
        return CommandParse::bad;
    }
    return CommandParse::ok;
}
