// tvcimport's command line.
#include "import/import_options.h"

#include <cmath>

#include "io/text_input.h"
#include "pedigree/pedigree.h"

namespace {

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
    grid_option,
    freq_option,
    founder_frequencies_option,
    max_bits_option,
    wipe_inconsistent_option,
    threads_option,
};

// The IBD engine's limits, as tvcibd has them.
constexpr int kMostBits = 30;
constexpr int kMostThreads = 1024;

const ProgramSpec kProgram = {
    "tvcimport",
    "usage: tvcimport [options] --ped PED --dat DAT --map MAP --trait NAME FOLDER\n"
    "       tvcimport [options] --ped PED --dat DAT --ibd TABLE --trait NAME FOLDER\n"
    "Writes a tvcscan data set into FOLDER (new or empty): pheno_info.txt, pheno.txt,\n"
    "mibd.txt, one ibd_NNN.txt.gz per position, map.txt, ids.tsv and names.tsv.\n"
    "Without --ibd the IBD comes from the marker genotypes of PED, as tvcibd computes\n"
    "it (the same options, the same numbers); with --ibd from the table.\n"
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
        {grid_option, "--grid", "STEP", "without --ibd: also every STEP cM from the first marker to\nthe last"},
        {freq_option, "--freq", "FILE",
         "without --ibd: allele frequencies: M name, then F f1 f2 ...\nor A label f lines (counted over the genotyped members\n"
         "otherwise)"},
        {founder_frequencies_option, "--founder-frequencies", nullptr,
         "without --ibd: count allele frequencies over genotyped\nfounders only"},
        {max_bits_option, "--max-bits", "B", "without --ibd: refuse families of more than B inheritance\nbits (20)"},
        {wipe_inconsistent_option, "--wipe-inconsistent", nullptr,
         "without --ibd: set impossible genotypes missing (family and\nmarker) and go on, instead of stopping; they are listed\n"
         "in FOLDER.errors.tsv either way"},
        {threads_option, "--threads", "N", "without --ibd: families run in parallel (the cores the\nprocess may use)"},
    },
};

bool split_names(const std::string& list, std::vector<std::string>* names, std::string& error)
{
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

void add_code(std::vector<std::string>& codes, const std::string& code)
{
    for (const std::string& c : codes)
        if (c == code)
            return;
    codes.push_back(code);
}

}  // namespace

const ProgramSpec& import_program()
{
    return kProgram;
}

CommandParse parse_import_options(int argc, const char* const* argv, ImportOptions* o, std::string& error)
{
    CommandLine line;
    CommandParse parse = parse_command_line(kProgram, argc, argv, &line, error);
    if (parse != CommandParse::ok)
        return parse;
    bool defaults = true;
    std::vector<std::string> given_codes;
    std::string engine_option;  // the last option of the IBD engine given
    for (const GivenOption& given : line.options) {
        const std::string& value = given.value;
        std::string* path = given.id == ped_option     ? &o->ped_path
                            : given.id == dat_option   ? &o->dat_path
                            : given.id == ibd_option   ? &o->ibd_path
                            : given.id == map_option   ? &o->map_path
                            : given.id == trait_option ? &o->trait
                                                       : nullptr;
        if (path != nullptr) {
            if (value.empty()) {
                error = given.name + " needs a value, not an empty one";
                return CommandParse::bad;
            }
            *path = value;
        } else if (given.id == covariates_option) {
            if (!split_names(value, &o->covariates, error))
                return CommandParse::bad;
        } else if (given.id == grid_option) {
            if (!parse_number(value, &o->grid) || !std::isfinite(o->grid) || !(o->grid > 0.0)) {
                error = "--grid needs a step in cM above 0, not " + quoted_token(value);
                return CommandParse::bad;
            }
            engine_option = given.name;
        } else if (given.id == freq_option) {
            if (value.empty()) {
                error = "--freq needs a value, not an empty one";
                return CommandParse::bad;
            }
            o->freq_path = value;
            engine_option = given.name;
        } else if (given.id == founder_frequencies_option || given.id == wipe_inconsistent_option) {
            (given.id == founder_frequencies_option ? o->founder_frequencies : o->wipe_inconsistent) = true;
            engine_option = given.name;
        } else if (given.id == max_bits_option || given.id == threads_option) {
            int* target = given.id == max_bits_option ? &o->max_bits : &o->threads;
            int low = given.id == max_bits_option ? 0 : 1;
            int high = given.id == max_bits_option ? kMostBits : kMostThreads;
            if (parse_int(value, target) != IntParse::ok || *target < low || *target > high) {
                error = given.name + " needs a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ", not " + quoted_token(value);
                return CommandParse::bad;
            }
            engine_option = given.name;
        } else if (given.id == chromosome_option) {
            o->label_given = true;
            o->all_chromosomes = value == "all";
            if (!o->all_chromosomes && parse_int(value, &o->label) != IntParse::ok) {
                error = "--chromosome needs a whole number (the scan label) or all, not " + quoted_token(value);
                return CommandParse::bad;
            }
        } else if (given.id == no_default_missing_option) {
            defaults = false;
        } else {
            if (value.empty()) {
                error = "--missing needs a value, not an empty one";
                return CommandParse::bad;
            }
            given_codes.push_back(value);
        }
    }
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
    if (o->folder.empty()) {
        error = "the output folder needs a name";
        return CommandParse::bad;
    }
    if (line.paths.size() > 1) {
        error = "one output folder only, and options before it; " + quoted_token(line.paths[1]) + " follows it";
        return CommandParse::bad;
    }
    const char* missing = o->ped_path.empty()                         ? "--ped"
                          : o->dat_path.empty()                       ? "--dat"
                          : o->ibd_path.empty() && o->map_path.empty() ? "--map (or --ibd)"
                          : o->trait.empty()                          ? "--trait"
                                                                      : nullptr;
    if (missing != nullptr) {
        error = std::string(missing) + " is required";
        return CommandParse::bad;
    }
    if (!o->ibd_path.empty() && !engine_option.empty()) {
        error = engine_option + " is an option of the IBD engine, which --ibd TABLE replaces";
        return CommandParse::bad;
    }
    if (o->founder_frequencies && !o->freq_path.empty()) {
        error = "--founder-frequencies and --freq are two sources of frequencies; give one";
        return CommandParse::bad;
    }
    if (o->all_chromosomes && o->map_path.empty()) {
        error = "--chromosome all needs --map, whose chromosomes it imports";
        return CommandParse::bad;
    }
    return CommandParse::ok;
}
