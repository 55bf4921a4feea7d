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

#include "simulation/genotypes.h"
#include "simulation/scan_data.h"

namespace {

const char* const kUsage =
    "usage: tvcsim [options] FOLDER\n"
    "Writes a simulated sibship data set for tvcscan into FOLDER (created if needed):\n"
    "pheno_info.txt, pheno.txt, mibd.txt, one ibd_NNN.txt.gz per position and map.txt\n"
    "(label, position and cM of each position). Run tvcscan in FOLDER, then tvcreport:\n"
    "tvcscan pheno_info.txt mibd.txt trans.txt lrt.txt\n"
    "tvcreport --map map.txt lrt.txt trans.txt report\n"
    "\n"
    "  --families N      number of families (100)\n"
    "  --sizes LIST      sibship sizes to draw from, comma separated (2,3,4)\n"
    "  --singles SHARE   share of single-member families, 0..1 (0)\n"
    "  --grid A:B:STEP   positions in cM from A to B in steps of STEP (0:100:5)\n"
    "  --ibd-noise SD    add normal noise of this sd to the IBD proportions (0)\n"
    "  --locus CM        position of the trait locus in cM (50)\n"
    "  --no-locus        no trait locus at all\n"
    "  --a V --b V --c V --e V\n"
    "                    locus, polygenic, shared family and residual variances (1, 0.5, 0.2, 1)\n"
    "  --beta-sex B      effect of the 0/1 covariate (0.5)\n"
    "  --beta-age B      effect of 15 years of the age covariate (0.3)\n"
    "  --transform T     none, exp or skewed (none)\n"
    "  --decimals D      round trait values to D decimals, making ties (all digits)\n"
    "  --seed S          seed of the whole data set, 0..2147483561 (1)\n"
    "  --label N         scan label written to mibd.txt (1)\n"
    "  --mz-share SHARE  share of sibships whose first two sibs are MZ twins, 0..1 (0)\n"
    "  --genotypes       also write data.ped, data.dat and data.map: marker genotypes of\n"
    "                    the same families, dropped along the inheritance of the IBD\n"
    "                    files (which stay the true IBD)\n"
    "  --parents P       with --genotypes: typed, untyped or absent (typed)\n"
    "  --marker-spacing CM\n"
    "                    with --genotypes: a marker every CM from the grid's start (10)\n"
    "  --alleles K       with --genotypes: equifrequent alleles a marker, 2..99 (6)\n"
    "  --missing-genotypes SHARE\n"
    "                    with --genotypes: share of typed genotypes missing, 0..1 (0)\n"
    "  --help, -h        this text\n";

const std::set<std::string> kValueOptions = {
    "--families", "--sizes", "--singles", "--grid", "--ibd-noise", "--locus", "--a", "--b", "--c", "--e",
    "--beta-sex", "--beta-age", "--transform", "--decimals", "--seed", "--label", "--mz-share", "--parents",
    "--marker-spacing", "--alleles", "--missing-genotypes"};

// Options that shape the genotypes and mean nothing without them.
const std::set<std::string> kGenotypeOptions = {"--parents", "--marker-spacing", "--alleles", "--missing-genotypes"};

[[noreturn]] void usage_error(const std::string& message)
{
    std::fprintf(stderr, "tvcsim: %s (tvcsim --help lists the options)\n", message.c_str());
    std::exit(2);
}

double parse_double(const std::string& option, const char* text)
{
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE)
        usage_error(option + " needs a number, not \"" + text + "\"");
    return v;
}

long parse_long(const std::string& option, const char* text)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE)
        usage_error(option + " needs a whole number, not \"" + text + "\"");
    return v;
}

int parse_int(const std::string& option, const char* text)
{
    long v = parse_long(option, text);
    if (v < -1000000000L || v > 1000000000L)
        usage_error(option + " is out of range: " + text);
    return static_cast<int>(v);
}

}  // namespace

namespace {

int run(int argc, char** argv)
{
    ScanDataOptions o;
    std::string folder;
    std::string genotype_option;  // the first option given that needs --genotypes
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--no-locus") {
            o.has_locus = false;
            continue;
        }
        if (arg == "--genotypes") {
            o.genotypes = true;
            continue;
        }
        // Anything else that starts with '-' is an option too, so that a
        // mistyped one is not taken for the name of a folder to write into.
        if (arg.size() > 1 && arg[0] == '-') {
            if (kValueOptions.count(arg) == 0)
                usage_error("unknown option " + arg);
            if (i + 1 >= argc)
                usage_error(arg + " needs a value");
            const char* value = argv[++i];
            if (kGenotypeOptions.count(arg) != 0 && genotype_option.empty())
                genotype_option = arg;
            if (arg == "--families") {
                o.families = parse_int(arg, value);
            } else if (arg == "--sizes") {
                o.sizes.clear();
                std::string list = value;
                std::size_t start = 0;
                while (start <= list.size()) {
                    std::size_t comma = list.find(',', start);
                    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    o.sizes.push_back(parse_int(arg, item.c_str()));
                    if (comma == std::string::npos)
                        break;
                    start = comma + 1;
                }
            } else if (arg == "--singles") {
                o.single_share = parse_double(arg, value);
            } else if (arg == "--grid") {
                std::string g = value;
                std::size_t c1 = g.find(':');
                std::size_t c2 = c1 == std::string::npos ? c1 : g.find(':', c1 + 1);
                if (c2 == std::string::npos)
                    usage_error("--grid needs A:B:STEP, not \"" + g + "\"");
                o.start_cm = parse_double(arg, g.substr(0, c1).c_str());
                o.end_cm = parse_double(arg, g.substr(c1 + 1, c2 - c1 - 1).c_str());
                o.step_cm = parse_double(arg, g.substr(c2 + 1).c_str());
            } else if (arg == "--ibd-noise") {
                o.ibd_noise = parse_double(arg, value);
            } else if (arg == "--locus") {
                o.locus_cm = parse_double(arg, value);
            } else if (arg == "--a") {
                o.a = parse_double(arg, value);
            } else if (arg == "--b") {
                o.b = parse_double(arg, value);
            } else if (arg == "--c") {
                o.c = parse_double(arg, value);
            } else if (arg == "--e") {
                o.e = parse_double(arg, value);
            } else if (arg == "--beta-sex") {
                o.beta_sex = parse_double(arg, value);
            } else if (arg == "--beta-age") {
                o.beta_age = parse_double(arg, value);
            } else if (arg == "--transform") {
                std::string t = value;
                if (t == "none")
                    o.transform = TraitTransform::none;
                else if (t == "exp")
                    o.transform = TraitTransform::exp;
                else if (t == "skewed")
                    o.transform = TraitTransform::skewed;
                else
                    usage_error("--transform takes none, exp or skewed, not \"" + t + "\"");
            } else if (arg == "--decimals") {
                o.decimals = parse_int(arg, value);
            } else if (arg == "--seed") {
                o.seed = parse_long(arg, value);
            } else if (arg == "--label") {
                o.label = parse_int(arg, value);
            } else if (arg == "--mz-share") {
                o.mz_share = parse_double(arg, value);
            } else if (arg == "--parents") {
                std::string p = value;
                if (p == "typed")
                    o.parents = ParentsInFiles::typed;
                else if (p == "untyped")
                    o.parents = ParentsInFiles::untyped;
                else if (p == "absent")
                    o.parents = ParentsInFiles::absent;
                else
                    usage_error("--parents takes typed, untyped or absent, not \"" + p + "\"");
            } else if (arg == "--marker-spacing") {
                o.marker_spacing_cm = parse_double(arg, value);
            } else if (arg == "--alleles") {
                o.alleles = parse_int(arg, value);
            } else if (arg == "--missing-genotypes") {
                o.missing_genotypes = parse_double(arg, value);
            } else {
                usage_error("unknown option " + arg);
            }
            continue;
        }
        if (!folder.empty())
            usage_error("one folder only; \"" + arg + "\" is a second one");
        folder = arg;
    }
    if (folder.empty())
        usage_error("no output folder given");
    if (!genotype_option.empty() && !o.genotypes)
        usage_error(genotype_option + " needs --genotypes");
    std::string error;
    if (!check_scan_options(o, error))
        usage_error(error);
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "tvcsim: cannot create folder %s: %s\n", folder.c_str(), std::strerror(errno));
        return 1;
    }

    ScanData data;
    simulate_scan_data(o, &data);
    if (!write_scan_files(o, data, folder, error)) {
        std::fprintf(stderr, "tvcsim: %s\n", error.c_str());
        return 1;
    }
    SimulatedGenotypes genotypes;
    if (o.genotypes) {
        drop_genes(o, data, &genotypes);
        if (!write_pedigree_files(o, data, genotypes, folder, error)) {
            std::fprintf(stderr, "tvcsim: %s\n", error.c_str());
            return 1;
        }
    }

    std::set<std::string> distinct;
    for (const Individual& person : data.people)
        distinct.insert(format_trait(o, person.trait));
    std::printf("tvcsim: %zu families, %zu individuals, %zu distinct trait values, %zu positions, ",
                data.family_members.size(), data.people.size(), distinct.size(), data.positions_cm.size());
    if (o.has_locus)
        std::printf("locus at %g cM (a = %g)\n", o.locus_cm, o.a);
    else
        std::printf("no locus\n");
    if (o.genotypes) {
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
        std::fprintf(stderr, "tvcsim: not enough memory for this data set (an allocation failed)\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tvcsim: %s\n", e.what());
    }
    return 1;
}
