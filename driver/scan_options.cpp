// The scan's command line: options before the four paths, "--" ends them.
#include "driver/scan_options.h"

#include "io/text_input.h"

namespace {

// Turns the command line into a ScanOptions in one left-to-right pass: options first, then the
// four paths. Each option is checked and stored as it is met, so a repeated option keeps its last
// value, and after a failure the struct may hold the options read before it. The rule that links
// two options is checked once the pass is over. A bad result with an error text names the
// offending option, while one with an empty text asks the caller for the usage line.
const char* const kUsage =
    "usage: tvcscan [options] PHENOTYPE_INFO_FILE MIBD_FILE TRANSFORMATION_FILE LRT_FILE\n"
    "Scans the positions of MIBD_FILE for a quantitative trait locus and writes the\n"
    "estimated transformations and the LRT with the estimates, one line per position.\n"
    "\n"
    "  --threads N          positions fitted at once (the cores this process may use)\n"
    "  --ties keep|break    fit tied trait values as they are, or break the ties at\n"
    "                       random into distinct ranks (keep)\n"
    "  --seed S             seed of the tie breaks (1)\n"
    "  --tie-breaks K       with --ties break: K breaks, the median LRT reported (1, odd)\n"
    "  --minimizer dense|lbfgs\n"
    "                       quasi-Newton with a dense inverse Hessian, or limited-memory\n"
    "                       BFGS for large data sets (dense)\n"
    "  --lbfgs-memory M     pairs the limited-memory minimiser keeps (10)\n"
    "  --progress           a progress line on standard error, also when it is no terminal\n"
    "  --no-progress        no progress line\n"
    "  --per-family FILE    each family's log-likelihood contributions at every position\n"
    "  --help               this text\n"
    "  --                   ends the options\n";

// A whole number in lo..hi, or false with the line for the user.
bool whole_number(const std::string& option, const char* text, long long lo, long long hi,
                  long long* value, std::string& error)
{
    // parse_integer stops growing its result near LLONG_MAX / 10 instead of overflowing, so a
    // number of thirty digits still lands above hi and is refused here. *value may already be
    // overwritten when this fails, so callers store it in the options only after success.
    if (!parse_integer(text, value) || *value < lo || *value > hi) {
        error = option + " needs a whole number from " + std::to_string(lo) + " to " +
                std::to_string(hi) + ", not " + quoted_token(text);
        return false;
    }
    return true;
}

}  // namespace

const char* scan_usage()
{
    return kUsage;
}

OptionParse parse_scan_options(int argc, const char* const* argv, ScanOptions* options,
                               std::string& error)
{
    int i = 1;
    for (; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--") {
            // Steps past the "--" itself, so that i is the index of the first path, as it is when
            // the loop stops at a plain argument.
            i++;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-' || arg == "-")
            break;
        // Returns at once: later arguments are not looked at, but a bad option before this one has
        // already been reported.
        if (arg == "--help" || arg == "-h")
            return OptionParse::help;
        if (arg == "--progress") {
            options->progress = 1;
            continue;
        }
        if (arg == "--no-progress") {
            options->progress = 0;
            continue;
        }
        // An option with a value must be listed here as well as in the chain below. One listed
        // only here would fall into the final else and be stored as the per-family path.
        bool takes_value = arg == "--threads" || arg == "--ties" || arg == "--seed" ||
                           arg == "--tie-breaks" || arg == "--minimizer" ||
                           arg == "--lbfgs-memory" || arg == "--per-family";
        if (!takes_value) {
            error = "unknown option " + quoted_token(arg);
            return OptionParse::bad;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return OptionParse::bad;
        }
        // The next argument is the value whatever it looks like, so "--per-family --progress"
        // names a file called --progress. The loop's own i++ then moves past it.
        const char* value = argv[++i];
        long long n = 0;
        if (arg == "--threads") {
            if (!whole_number(arg, value, 1, 4096, &n, error))
                return OptionParse::bad;
            options->threads = static_cast<int>(n);
        } else if (arg == "--seed") {
            if (!whole_number(arg, value, 0, 2147483647LL, &n, error))
                return OptionParse::bad;
            options->seed = static_cast<long>(n);
        } else if (arg == "--tie-breaks") {
            if (!whole_number(arg, value, 1, 999, &n, error))
                return OptionParse::bad;
            // median_break takes element K / 2 of the sorted breaks: for K = 5 that is index 2,
            // the middle one. With K = 4 index 2 would be the upper of two middle values, not a
            // median.
            if (n % 2 == 0) {
                error = "--tie-breaks needs an odd number, so that one break gives the median, not " +
                        quoted_token(value);
                return OptionParse::bad;
            }
            options->tie_breaks = static_cast<int>(n);
        } else if (arg == "--lbfgs-memory") {
            if (!whole_number(arg, value, 1, 1000, &n, error))
                return OptionParse::bad;
            options->lbfgs_memory = static_cast<int>(n);
        } else if (arg == "--ties") {
            std::string v = value;
            if (v == "keep") {
                options->ties = TieHandling::keep;
            } else if (v == "break") {
                options->ties = TieHandling::break_ties;
            } else {
                error = "--ties needs keep or break, not " + quoted_token(v);
                return OptionParse::bad;
            }
        } else if (arg == "--minimizer") {
            std::string v = value;
            if (v == "dense") {
                options->minimizer = MinimizerKind::dense;
            } else if (v == "lbfgs") {
                options->minimizer = MinimizerKind::lbfgs;
            } else {
                error = "--minimizer needs dense or lbfgs, not " + quoted_token(v);
                return OptionParse::bad;
            }
        } else {  // --per-family
            if (*value == '\0') {
                error = "--per-family needs a file name";
                return OptionParse::bad;
            }
            options->per_family_path = value;
        }
    }
    // Checked after the loop so that --ties and --tie-breaks may come in either order. An explicit
    // --tie-breaks 1 passes with keep.
    if (options->tie_breaks > 1 && options->ties != TieHandling::break_ties) {
        error = "--tie-breaks needs --ties break";
        return OptionParse::bad;
    }
    // Arguments after the fourth path are ignored, as they always were.
    if (argc - i < 4) {
        error.clear();  // the caller prints the usage line
        return OptionParse::bad;
    }
    options->info_path = argv[i];
    options->mibd_path = argv[i + 1];
    options->trans_path = argv[i + 2];
    options->lrt_path = argv[i + 3];
    return OptionParse::ok;
}
