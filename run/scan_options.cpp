// The scan's command line: options before the four paths, "--" ends them.
#include "run/scan_options.h"

#include "io/text_input.h"

namespace {

// These ids tie each row of kProgram to its case in take_option; a new option needs an entry in
// all three places.
enum ScanOption {
    threads_option,
    ties_option,
    seed_option,
    tie_breaks_option,
    minimizer_option,
    lbfgs_memory_option,
    progress_option,
    no_progress_option,
    per_family_option,
    null_summary_option,
    no_null_summary_option,
};

// The defaults in parentheses are plain text that repeats the initial values in ScanOptions, so a
// changed default must be changed here as well. A null value name marks an option without a value,
// for which take_option reads none.
const ProgramSpec kProgram = {
    "tvcscan",
    "usage: tvcscan [options] PHENOTYPE_INFO_FILE MIBD_FILE TRANSFORMATION_FILE LRT_FILE\n"
    "Scans the positions of MIBD_FILE for a quantitative trait locus and writes the\n"
    "estimated transformations and the LRT with the estimates, one line per position.\n",
    {
        {threads_option, "--threads", "N", "positions fitted at once (the cores this process may use)"},
        {ties_option, "--ties", "keep|break",
         "fit tied trait values as they are, or break the ties at\nrandom into distinct ranks (keep)"},
        {seed_option, "--seed", "S", "seed of the tie breaks (1)"},
        {tie_breaks_option, "--tie-breaks", "K", "with --ties break: K breaks, the median LRT reported (1, odd)"},
        {minimizer_option, "--minimizer", "dense|lbfgs",
         "quasi-Newton with a dense inverse Hessian, or limited-memory\nBFGS for large data sets (dense)"},
        {lbfgs_memory_option, "--lbfgs-memory", "M", "pairs the limited-memory minimiser keeps (10)"},
        {progress_option, "--progress", nullptr, "a progress line on standard error, also when it is no terminal"},
        {no_progress_option, "--no-progress", nullptr, "no progress line"},
        {per_family_option, "--per-family", "FILE", "each family's log-likelihood contributions at every position"},
        {null_summary_option, "--null-summary", "FILE",
         "the null model at the first position: each beta, s2p and\nH2 = s2p/(s2p + 1) with standard errors, "
         "tab-separated (its\nblock on standard error is written in any case)"},
        {no_null_summary_option, "--no-null-summary", nullptr,
         "neither: saves 2n gradient evaluations for n parameters"},
    },
};

// One option's value into options, or false with the line for the user.
bool take_option(const GivenOption& given, ScanOptions* options, std::string& error)
{
    const std::string& value = given.value;
    long long n = 0;
    // Options are applied in the order given, so of --progress and --no-progress the later one
    // holds. A field is written only after its value has passed its check.
    switch (given.id) {
    case threads_option:
        // The range starts at 1 because 0 in options->threads means that load_run chooses the
        // number itself.
        if (!check_whole_number(given, 1, 4096, &n, error))
            return false;
        options->threads = static_cast<int>(n);
        return true;
    case seed_option:
        // The upper bound is 2^31 - 1, so the cast fits even where long has 32 bits.
        if (!check_whole_number(given, 0, 2147483647LL, &n, error))
            return false;
        options->seed = static_cast<long>(n);
        return true;
    case tie_breaks_option:
        if (!check_whole_number(given, 1, 999, &n, error))
            return false;
        // With 5 breaks the third LRT in order is the median and belongs to one break; with 4 it
        // would fall between two.
        if (n % 2 == 0) {
            error = "--tie-breaks needs an odd number, so that one break gives the median, not " +
                    quoted_token(value);
            return false;
        }
        options->tie_breaks = static_cast<int>(n);
        return true;
    case lbfgs_memory_option:
        // Storage grows with the pairs: for 500 parameters, 10 pairs take about 2·10·500 = 10,000
        // doubles, against 500·501/2 = 125,250 for the dense inverse Hessian. load_run hands the
        // number to the fits only with --minimizer lbfgs.
        if (!check_whole_number(given, 1, 1000, &n, error))
            return false;
        options->lbfgs_memory = static_cast<int>(n);
        return true;
    case ties_option:
        // The comparison is exact, so "Keep" or a shortened word is refused.
        if (value == "keep") {
            options->ties = TieHandling::keep;
        } else if (value == "break") {
            options->ties = TieHandling::break_ties;
        } else {
            error = "--ties needs keep or break, not " + quoted_token(value);
            return false;
        }
        return true;
    case minimizer_option:
        // Besides the fits, this choice changes the memory estimate and the default number of
        // workers in load_run.
        if (value == "dense") {
            options->minimizer = MinimizerKind::dense;
        } else if (value == "lbfgs") {
            options->minimizer = MinimizerKind::lbfgs;
        } else {
            error = "--minimizer needs dense or lbfgs, not " + quoted_token(value);
            return false;
        }
        return true;
    case progress_option:
        options->progress = 1;
        return true;
    case no_progress_option:
        options->progress = 0;
        return true;
    case per_family_option:
        if (!check_file_name(given, error))
            return false;
        // The stored path is also the switch: load_run opens this file only when the path is not
        // empty.
        options->per_family_path = value;
        return true;
    case null_summary_option:
        if (!check_file_name(given, error))
            return false;
        options->null_summary_path = value;
        return true;
    case no_null_summary_option:
        // The clash with --null-summary is not tested here, since that option may still follow;
        // parse_scan_options does it after the loop.
        options->no_null_summary = true;
        return true;
    }
    // Reached only by an id that has no case above, which would then be accepted without effect.
    return true;
}

}  // namespace

const ProgramSpec& scan_program()
{
    return kProgram;
}

CommandParse parse_scan_options(int argc, const char* const* argv, ScanOptions* options, std::string& error)
{
    CommandLine line;
    CommandParse parse = parse_command_line(kProgram, argc, argv, &line, error);
    // Help, version and a malformed line leave here with options untouched.
    if (parse != CommandParse::ok)
        return parse;
    for (const GivenOption& given : line.options) {
        if (!take_option(given, options, error))
            return CommandParse::bad;
    }
    // Checks that involve two options wait until all are read, so "--tie-breaks 5 --ties break"
    // passes in either order. One break is the default and is accepted with tied values kept.
    if (options->tie_breaks > 1 && options->ties != TieHandling::break_ties) {
        error = "--tie-breaks needs --ties break";
        return CommandParse::bad;
    }
    if (options->no_null_summary && !options->null_summary_path.empty()) {
        error = "--null-summary and --no-null-summary exclude each other";
        return CommandParse::bad;
    }
    // Arguments after the fourth path are ignored, as they always were.
    if (line.paths.size() < 4) {
        error.clear();  // the caller prints the usage line
        return CommandParse::bad;
    }
    // The size test above makes these four indices valid, and their order is that of the usage
    // line. The paths are set only on success; after a bad result the other fields may be partly
    // filled, so options must not be used then.
    options->info_path = line.paths[0];
    options->mibd_path = line.paths[1];
    options->trans_path = line.paths[2];
    options->lrt_path = line.paths[3];
    return CommandParse::ok;
}
