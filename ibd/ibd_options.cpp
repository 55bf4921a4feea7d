// tvcibd's command line.
#include "ibd/ibd_options.h"

#include <cmath>

#include "io/text_input.h"

namespace {

// Bits beyond which a family's vectors could not be counted in 32 bits.
constexpr int kMostBits = 30;
constexpr int kMostThreads = 1024;

const char* const kUsage =
    "usage: tvcibd [options] --ped PED --dat DAT --map MAP OUTPUT\n"
    "Writes multipoint IBD of every pair in each family, FAMILY ID1 ID2 MARKER P0 P1 P2\n"
    "(MARKER the position in cM), at every marker of one chromosome; gzip-compressed\n"
    "when OUTPUT ends in .gz. Impossible genotypes are listed in OUTPUT.errors.tsv.\n"
    "\n"
    "  --ped FILE             pedigree: family, individual, father, mother, sex, then\n"
    "                         the fields DAT names (two allele columns a marker)\n"
    "  --dat FILE             one field a line: code (A, T, C, M, S, Z; E ends) and name\n"
    "  --map FILE             CHROMOSOME MARKER POSITION lines (POSITION in cM)\n"
    "  --chromosome LABEL     the chromosome of MAP to run (the only one MAP holds)\n"
    "  --grid STEP            also every STEP cM from the first marker to the last\n"
    "  --freq FILE            allele frequencies: M name, then F f1 f2 ... or A label f\n"
    "                         lines (counted over the genotyped members otherwise)\n"
    "  --founder-frequencies  count allele frequencies over genotyped founders only\n"
    "  --max-bits B           refuse families of more than B inheritance bits (20)\n"
    "  --wipe-inconsistent    set impossible genotypes missing (family and marker)\n"
    "                         and go on, instead of stopping\n"
    "  --threads N            families run in parallel (the cores the process may use)\n"
    "  --help, -h             this text\n";

}  // namespace

const char* ibd_usage()
{
    return kUsage;
}

IbdParse parse_ibd_options(int argc, const char* const* argv, IbdCommand* o, std::string& error)
{
    int i = 1;
    for (; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--") {
            i++;
            break;
        }
        if (arg == "--help" || arg == "-h")
            return IbdParse::help;
        if (arg.size() < 2 || arg[0] != '-')
            break;
        if (arg == "--founder-frequencies") {
            o->founder_frequencies = true;
            continue;
        }
        if (arg == "--wipe-inconsistent") {
            o->wipe_inconsistent = true;
            continue;
        }
        std::string* text = arg == "--ped"          ? &o->ped_path
                            : arg == "--dat"        ? &o->dat_path
                            : arg == "--map"        ? &o->map_path
                            : arg == "--freq"       ? &o->freq_path
                            : arg == "--chromosome" ? &o->chromosome
                                                    : nullptr;
        bool takes_value = text != nullptr || arg == "--grid" || arg == "--max-bits" || arg == "--threads";
        if (!takes_value) {
            error = "unknown option " + quoted_token(arg);
            return IbdParse::bad;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return IbdParse::bad;
        }
        std::string value = argv[++i];
        if (text != nullptr) {
            if (value.empty()) {
                error = arg + " needs a value, not an empty one";
                return IbdParse::bad;
            }
            *text = value;
        } else if (arg == "--grid") {
            if (!parse_number(value, &o->grid) || !std::isfinite(o->grid) || !(o->grid > 0.0)) {
                error = "--grid needs a step in cM above 0, not " + quoted_token(value);
                return IbdParse::bad;
            }
        } else {
            int* target = arg == "--max-bits" ? &o->max_bits : &o->threads;
            int low = arg == "--max-bits" ? 0 : 1;
            int high = arg == "--max-bits" ? kMostBits : kMostThreads;
            if (parse_int(value, target) != IntParse::ok || *target < low || *target > high) {
                error = arg + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                        ", not " + quoted_token(value);
                return IbdParse::bad;
            }
        }
    }
    if (i >= argc) {
        error = "no output file given";
        return IbdParse::bad;
    }
    o->output = argv[i];
    if (o->output.empty()) {
        error = "the output file needs a name";
        return IbdParse::bad;
    }
    if (i + 1 < argc) {
        error = "one output file only, and options before it; " + quoted_token(argv[i + 1]) + " follows it";
        return IbdParse::bad;
    }
    const char* missing = o->ped_path.empty()   ? "--ped"
                          : o->dat_path.empty() ? "--dat"
                          : o->map_path.empty() ? "--map"
                                                : nullptr;
    if (missing != nullptr) {
        error = std::string(missing) + " is required";
        return IbdParse::bad;
    }
    if (o->founder_frequencies && !o->freq_path.empty()) {
        error = "--founder-frequencies and --freq are two sources of frequencies; give one";
        return IbdParse::bad;
    }
    return IbdParse::ok;
}
