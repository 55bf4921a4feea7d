// tvcsim: writes a simulated genome-scan data set that tvcscan reads, into a
// folder, with names relative to it so that tvcscan can be run there.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <set>
#include <string>

#include "io/command_line.h"
#include "io/text_input.h"
#include "simulation/genotypes.h"
#include "simulation/scan_data.h"

namespace {

// Turns the command line into a ScanDataOptions, simulates the data set it describes and writes
// the files into one folder. Each SimOption id ties a row of kProgram to a case of the switch in
// run, which stores the given value over the struct's default. The values are checked one by one
// as they are read and then together by check_scan_options, and run creates the folder only after
// both. Simulation, scan files, optional pedigree files and a summary on standard output follow in
// that order. A bad option exits through usage_error, while a failed write or an exception ends
// with status 1.
enum SimOption {
    families_option,
    sizes_option,
    singles_option,
    grid_option,
    ibd_noise_option,
    locus_option,
    no_locus_option,
    a_option,
    b_option,
    c_option,
    e_option,
    beta_sex_option,
    beta_age_option,
    transform_option,
    decimals_option,
    seed_option,
    label_option,
    mz_share_option,
    genotypes_option,
    parents_option,
    marker_spacing_option,
    alleles_option,
    missing_genotypes_option,
};

// The values in parentheses repeat the defaults of ScanDataOptions by hand, and the upper ends
// 2147483561 and 99 repeat kMaxScanSeed and kMaxAlleles, so a change to any of these has to be
// made here too. A null value name goes with the two switches, whose cases in run never look at
// the value.
const ProgramSpec kProgram = {
    "tvcsim",
    "usage: tvcsim [options] FOLDER\n"
    "Writes a simulated sibship data set for tvcscan into FOLDER (created if needed):\n"
    "pheno_info.txt, pheno.txt, mibd.txt, one ibd_NNN.txt.gz per position and map.txt\n"
    "(label, position and cM of each position). Run tvcscan in FOLDER, then tvcreport:\n"
    "tvcscan pheno_info.txt mibd.txt trans.txt lrt.txt\n"
    "tvcreport --map map.txt lrt.txt trans.txt report\n",
    {
        {families_option, "--families", "N", "number of families (100)"},
        {sizes_option, "--sizes", "LIST", "sibship sizes to draw from, comma separated (2,3,4)"},
        {singles_option, "--singles", "SHARE", "share of single-member families, 0..1 (0)"},
        {grid_option, "--grid", "A:B:STEP", "positions in cM from A to B in steps of STEP (0:100:5)"},
        {ibd_noise_option, "--ibd-noise", "SD", "add normal noise of this sd to the IBD proportions (0)"},
        {locus_option, "--locus", "CM", "position of the trait locus in cM (50)"},
        {no_locus_option, "--no-locus", nullptr, "no trait locus at all"},
        {a_option, "--a", "V", "locus variance (1)"},
        {b_option, "--b", "V", "polygenic variance (0.5)"},
        {c_option, "--c", "V", "shared family variance (0.2)"},
        {e_option, "--e", "V", "residual variance (1)"},
        {beta_sex_option, "--beta-sex", "B", "effect of the 0/1 covariate (0.5)"},
        {beta_age_option, "--beta-age", "B", "effect of 15 years of the age covariate (0.3)"},
        {transform_option, "--transform", "T", "none, exp or skewed (none)"},
        {decimals_option, "--decimals", "D", "round trait values to D decimals, making ties (all digits)"},
        {seed_option, "--seed", "S", "seed of the whole data set, 0..2147483561 (1)"},
        {label_option, "--label", "N", "scan label written to mibd.txt (1)"},
        {mz_share_option, "--mz-share", "SHARE", "share of sibships whose first two sibs are MZ twins, 0..1 (0)"},
        {genotypes_option, "--genotypes", nullptr,
         "also write data.ped, data.dat and data.map: marker genotypes of\n"
         "the same families, dropped along the inheritance of the IBD\n"
         "files (which stay the true IBD)"},
        {parents_option, "--parents", "P", "with --genotypes: typed, untyped or absent (typed)"},
        {marker_spacing_option, "--marker-spacing", "CM", "with --genotypes: a marker every CM from the grid's start (10)"},
        {alleles_option, "--alleles", "K", "with --genotypes: equifrequent alleles a marker, 2..99 (6)"},
        {missing_genotypes_option, "--missing-genotypes", "SHARE",
         "with --genotypes: share of typed genotypes missing, 0..1 (0)"},
    },
};

// Options that shape the genotypes and mean nothing without them.
bool genotype_option(int id)
{
    // An option missing from this list would be accepted without --genotypes and silently have no
    // effect.
    return id == parents_option || id == marker_spacing_option || id == alleles_option ||
           id == missing_genotypes_option;
}

// Ends the process with the status finish_command_line returns for a bad parse, so errors found in
// run look like those found by the parser. Because it does not return, the parsers below need no
// fallback value. The exit skips the destructors of run's locals, so call it only while no output
// is under way.
[[noreturn]] void usage_error(const std::string& message)
{
    std::exit(finish_command_line(kProgram, CommandParse::bad, message));
}

double parse_double(const std::string& option, const char* text)
{
    char* end = nullptr;
    errno = 0;
    // strtod reports overflow only through errno and leaves it alone on success, hence the reset
    // above. The whole text must be consumed: "5cM" stops at the c, and an empty text leaves end
    // equal to text. "inf" and "nan" do pass, and it is left to check_scan_options to turn them
    // away.
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE)
        usage_error(option + " needs a number, not \"" + text + "\"");
    return v;
}

long parse_long(const std::string& option, const char* text)
{
    char* end = nullptr;
    errno = 0;
    // The fixed base 10 keeps a leading zero from meaning octal, so "010" is 10. "1e3" is refused,
    // since reading stops at the e.
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE)
        usage_error(option + " needs a whole number, not \"" + text + "\"");
    return v;
}

int parse_int(const std::string& option, const char* text)
{
    long v = parse_long(option, text);
    // The bounds fit a 32-bit int, so the cast below cannot change the value: 3000000000 is
    // refused here instead of wrapping to some other number. Narrower limits, such as 2 for a
    // sibship size, are left to check_scan_options.
    if (v < -1000000000L || v > 1000000000L)
        usage_error(option + " is out of range: " + text);
    return static_cast<int>(v);
}

}  // namespace

namespace {

int run(int argc, char** argv)
{
    ScanDataOptions o;
    CommandLine line;
    std::string error;
    CommandParse parse = parse_command_line(kProgram, argc, argv, &line, error);
    if (parse != CommandParse::ok)
        return finish_command_line(kProgram, parse, error);
    std::string needs_genotypes;  // the first option given that needs --genotypes
    for (const GivenOption& given : line.options) {
        const std::string& arg = given.name;
        const char* value = given.value.c_str();
        if (genotype_option(given.id) && needs_genotypes.empty())
            needs_genotypes = arg;
        switch (given.id) {
        case families_option:
            o.families = parse_int(arg, value);
            break;
        case sizes_option: {
            // The given list replaces the default 2,3,4, and a repeated --sizes replaces the
            // earlier one.
            o.sizes.clear();
            std::string list = value;
            std::size_t start = 0;
            // The test is <= so that a trailing comma is noticed: in "2,3," the last start is 4,
            // the length of the list, and the empty item there fails in parse_int. With < it would
            // be dropped silently.
            while (start <= list.size()) {
                std::size_t comma = list.find(',', start);
                std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                // Duplicates are kept and act as weights, because the simulator draws an index
                // into this list: "2,2,3" gives size 2 twice as often as size 3.
                o.sizes.push_back(parse_int(arg, item.c_str()));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            break;
        }
        case singles_option:
            o.single_share = parse_double(arg, value);
            break;
        case grid_option: {
            std::string g = value;
            std::size_t c1 = g.find(':');
            // A missing first colon is passed on as npos, so the one test below covers both
            // colons.
            std::size_t c2 = c1 == std::string::npos ? c1 : g.find(':', c1 + 1);
            if (c2 == std::string::npos)
                usage_error("--grid needs A:B:STEP, not \"" + g + "\"");
            // For "0:100:5" the colons are at 1 and 5, which gives "0", then three characters from
            // 2, "100", then "5". A third colon would stay in the last piece and be refused by
            // parse_double.
            o.start_cm = parse_double(arg, g.substr(0, c1).c_str());
            o.end_cm = parse_double(arg, g.substr(c1 + 1, c2 - c1 - 1).c_str());
            o.step_cm = parse_double(arg, g.substr(c2 + 1).c_str());
            break;
        }
        case ibd_noise_option:
            o.ibd_noise = parse_double(arg, value);
            break;
        case locus_option:
            o.locus_cm = parse_double(arg, value);
            break;
        case no_locus_option:
            // This wins over --locus in either order, since that option sets only the position and
            // never turns the locus back on.
            o.has_locus = false;
            break;
        case a_option:
            o.a = parse_double(arg, value);
            break;
        case b_option:
            o.b = parse_double(arg, value);
            break;
        case c_option:
            o.c = parse_double(arg, value);
            break;
        case e_option:
            o.e = parse_double(arg, value);
            break;
        case beta_sex_option:
            o.beta_sex = parse_double(arg, value);
            break;
        case beta_age_option:
            o.beta_age = parse_double(arg, value);
            break;
        case transform_option: {
            std::string t = value;
            if (t == "none")
                o.transform = TraitTransform::none;
            else if (t == "exp")
                o.transform = TraitTransform::exp;
            else if (t == "skewed")
                o.transform = TraitTransform::skewed;
            else
                usage_error("--transform takes none, exp or skewed, not \"" + t + "\"");
            break;
        }
        case decimals_option:
            o.decimals = parse_int(arg, value);
            break;
        case seed_option:
            // Read as a long because parse_int stops at 1000000000, below the largest seed
            // allowed.
            o.seed = parse_long(arg, value);
            break;
        case label_option:
            o.label = parse_int(arg, value);
            break;
        case mz_share_option:
            o.mz_share = parse_double(arg, value);
            break;
        case genotypes_option:
            o.genotypes = true;
            break;
        case parents_option: {
            std::string p = value;
            if (p == "typed")
                o.parents = ParentsInFiles::typed;
            else if (p == "untyped")
                o.parents = ParentsInFiles::untyped;
            else if (p == "absent")
                o.parents = ParentsInFiles::absent;
            else
                usage_error("--parents takes typed, untyped or absent, not \"" + p + "\"");
            break;
        }
        case marker_spacing_option:
            o.marker_spacing_cm = parse_double(arg, value);
            break;
        case alleles_option:
            o.alleles = parse_int(arg, value);
            break;
        case missing_genotypes_option:
            o.missing_genotypes = parse_double(arg, value);
            break;
        }
    }
    if (line.paths.size() > 1)
        usage_error("one output folder only, and options before it; " + quoted_token(line.paths[1]) + " follows it");
    std::string folder = line.paths.empty() ? std::string() : line.paths[0];
    // This also catches an empty argument, with which the file names, built as folder +
    // "/pheno.txt", would point into the root directory.
    if (folder.empty())
        usage_error("no output folder given");
    // Tested after the loop because --genotypes may come later on the line than the option that
    // needs it.
    if (!needs_genotypes.empty() && !o.genotypes)
        usage_error(needs_genotypes + " needs --genotypes");
    // simulate_scan_data relies on these checks and does not repeat them. They come before mkdir
    // so that refused options leave no new folder behind.
    if (!check_scan_options(o, error))
        usage_error(error);
    // An existing folder is accepted, and files of the same names in it are overwritten. Only the
    // last path component is created, so a missing parent is an error. EEXIST also comes back when
    // the name belongs to a plain file; the first write then fails and reports it.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "tvcsim: cannot create folder %s: %s\n", folder.c_str(), std::strerror(errno));
        return 1;
    }

    ScanData data;
    simulate_scan_data(o, &data);
    // Writing stops at the first failure, and the files finished before it stay in the folder.
    if (!write_scan_files(o, data, folder, error)) {
        std::fprintf(stderr, "tvcsim: %s\n", error.c_str());
        return 1;
    }
    SimulatedGenotypes genotypes;
    if (o.genotypes) {
        // The walk points and chromosome choices in data are filled only when o.genotypes was set
        // during the simulation, so both steps must get the same options.
        drop_genes(o, data, &genotypes);
        if (!write_pedigree_files(o, data, genotypes, folder, error)) {
            std::fprintf(stderr, "tvcsim: %s\n", error.c_str());
            return 1;
        }
    }

    // Values are compared as written, not as doubles, so that ties made by rounding count: with
    // one decimal, 0.12 and 0.14 are both "0.1" and count once.
    std::set<std::string> distinct;
    for (const Individual& person : data.people)
        distinct.insert(format_trait(o, person.trait));
    // The line is left open here; the locus branch below completes it.
    std::printf("tvcsim: %zu families, %zu individuals, %zu distinct trait values, %zu positions, ",
                data.family_members.size(), data.people.size(), distinct.size(), data.positions_cm.size());
    if (o.has_locus)
        std::printf("locus at %g cM (a = %g)\n", o.locus_cm, o.a);
    else
        std::printf("no locus\n");
    if (o.genotypes) {
        // The last branch takes whatever is neither typed nor untyped, so a new enumerator would
        // be printed as "absent" until it gets its own case.
        const char* parents = o.parents == ParentsInFiles::typed     ? "typed"
                              : o.parents == ParentsInFiles::untyped ? "untyped"
                                                                     : "absent";
        std::printf("tvcsim: data.ped, data.dat, data.map: %zu markers of %d alleles every %g cM, parents %s\n",
                    genotypes.markers_cm.size(), o.alleles, o.marker_spacing_cm, parents);
    }
    return 0;
}

}  // namespace

// An exception (memory for a data set too large, say) ends the run with a
// message and exit status 1, not an abort.
int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to come first for this clearer
        // message to be used.
        std::fprintf(stderr, "tvcsim: not enough memory for this data set (an allocation failed)\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tvcsim: %s\n", e.what());
    }
    return 1;
}
