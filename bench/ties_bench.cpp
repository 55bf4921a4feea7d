// tvcscan_ties_bench: level and power of the scan on traits with tied values,
// the ties kept and broken at random, beside a normal-theory variance-
// components scan of the rank-based inverse-normal trait (INT-VC).
//
// Every replicate is one simulated data set of sibships with one position (at
// the locus when there is one), scanned three ways in a process of its own:
// the scan's storage is process-wide and allocated once per run.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_folder.h"
#include "input/ibd_input.h"
#include "scan/model_data.h"
#include "scan/position_fit.h"
#include "scan/tie_break.h"
#include "scan/tie_scan.h"
#include "model/normal_vc.h"
#include "numerics/arrays.h"
#include "numerics/minimize.h"
#include "simulation/scan_data.h"

namespace {

// The defaults in brackets are typed by hand from the variables at the top of main, and the three
// thresholds repeat kThresholds, so a change to either has to be made here too.
const char* const kUsage =
    "usage: tvcscan_ties_bench [options]\n"
    "Simulates sibship data sets with a skewed trait rounded to whole numbers, one\n"
    "position each, and scans every one with the ties kept (--ties keep), with the\n"
    "ties broken at random (--ties break) and by INT-VC (a normal-theory variance-\n"
    "components fit of the rank-based inverse-normal trait). Prints the share of\n"
    "LRTs above 2.706, 5.412 and 9.550 (the 5%, 1% and 0.1% points of the null\n"
    "mixture of chi-squares) without a locus (level) and with one (power).\n"
    "\n"
    "  --nulls N         replicates without a locus (2000)\n"
    "  --locus-reps M    replicates with a locus at the position (500)\n"
    "  --a V             locus variance of those (0.6)\n"
    "  --families F      families per data set (100)\n"
    "  --decimals D      decimals the trait is rounded to (0)\n"
    "  --classes K       in place of rounding: the trait cut into K classes of equal\n"
    "                    size by rank, written as 1..K (0: rounding as --decimals)\n"
    "  --sibship S       every family a sibship of S (0: sizes 2 to 4 drawn)\n"
    "  --processes P     replicates run at once (6)\n"
    "  --tie-breaks K    also the median LRT over K breaks (odd), as --tie-breaks K (1)\n"
    "  --raw FILE        also write one line per replicate to FILE\n"
    "  --replicate null|locus SEED FOLDER\n"
    "                    run one replicate in FOLDER in this process, print its line\n"
    "  --help            this text\n";

// The three thresholds: upper 5%, 1% and 0.1% points of ½χ²₀ + ½χ²₁.
constexpr double kThresholds[3] = {2.706, 5.412, 9.550};
// Seeds of the data sets with a locus start here, apart from the null ones.
constexpr long kLocusSeedOffset = 1000000;
// Blom's offsets of the rank-based inverse-normal transform (r − a)/(N + 1 − 2a).
constexpr double kBlomOffset = 0.375;
// Bisection of the normal quantile runs until the bracket is this narrow.
constexpr double kQuantileWidth = 1e-13;
// The bracket is ±12, where the normal tail is about 1e-33. The arguments used here are of the
// order of 1/N away from 0 or 1 at the nearest, so the quantile lies well inside.
constexpr double kQuantileBracket = 12.0;
// Fractional tolerance of the INT-VC fits, as the scan's.
constexpr double kFitTolerance = 1e-12;

// Leaves with status 2, which sets a wrong command line apart from the status 1 of a failed run.
// Callers rely on it not returning and carry on without an else.
[[noreturn]] void usage_error(const std::string& message)
{
    std::fprintf(stderr, "tvcscan_ties_bench: %s (tvcscan_ties_bench --help lists the options)\n",
                 message.c_str());
    std::exit(2);
}

// Accepts text only if strtod consumes all of it: an empty string stops at end == text, "5x" at
// the left-over character. The range test is written as a negated "inside", so that NaN, for which
// both comparisons are false, is refused as well. Callers with whole-number options cast the
// result, which drops a fraction: 2.7 becomes 2.
double parse_number(const std::string& option, const char* text, double lowest, double highest)
{
    char* end = nullptr;
    // strtod sets errno on overflow or underflow but does not clear it, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !(v >= lowest && v <= highest))
        usage_error(option + " needs a number in " + std::to_string(lowest) + ".." + std::to_string(highest) +
                    ", not \"" + text + "\"");
    return v;
}

// Φ⁻¹(u) for 0 < u < 1 by bisection on Φ(x) = ½·erfc(−x/√2): slow but
// plainly right, and the bench needs a few hundred per data set.
double normal_quantile(double u)
{
    double lo = -kQuantileBracket, hi = kQuantileBracket;
    // Each step halves the bracket, so going from a width of 24 to 1e-13 takes 48 steps. The
    // spacing of doubles near 12 is about 2e-15, well below the width asked for, so the loop
    // cannot stall.
    while (hi - lo > kQuantileWidth) {
        double mid = 0.5 * (lo + hi);
        if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < u)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

struct Replicate {
    bool locus = false;
    long seed = 0;
};

// Travels from child to parent as one line of text. A new field has to be added to the snprintf in
// main and to parse_result, in the same order and with the count of 7 raised.
struct Result {
    int distinct = 0;
    double lrt[4] = {0, 0, 0, 0};    // keep, break, INT-VC, median over K breaks
    double residual[2] = {0, 0};     // mean squared standardised residual, keep and break
};

// In the order of Result::lrt, since print_rows uses one index for both. The last name is replaced
// there by "median of K".
const char* const kMethods[4] = {"keep", "break", "INT-VC", "median"};
// Further breaks of a replicate: seeds this far apart from its own.
constexpr long kBreakSeedStride = 1000003;

// Uses _Exit so that a forked child neither runs exit handlers nor flushes stdio buffers copied
// from the parent. The message still gets out because stderr is unbuffered.
[[noreturn]] void child_fail(const std::string& line)
{
    std::fprintf(stderr, "tvcscan_ties_bench: %s\n", line.c_str());
    std::_Exit(1);
}

// The normal-theory fit: null from the trait's moments, full from the null
// estimates with both variance components at half the null s2p plus 0.1.
double int_vc_lrt(FitWorkspace& w)
{
    // The trait and its row lengths are indexed from 1: family i holds members 1 to Eki[i].
    const RunData& d = *w.run;
    const int q = d.Epnorm;
    long N = 0;
    double sum = 0.0, squares = 0.0;
    for (int i = 1; i <= d.En; i++)
        for (int j = 1; j <= d.Eki[i]; j++) {
            sum += d.EY[i][j];
            N++;
        }
    double mean = sum / static_cast<double>(N);
    for (int i = 1; i <= d.En; i++)
        for (int j = 1; j <= d.Eki[i]; j++)
            squares += (d.EY[i][j] - mean) * (d.EY[i][j] - mean);
    double variance = squares / static_cast<double>(N - 1);

    // z holds the null parameters: q mean coefficients, then the logs of two variances. x has one
    // more slot, at q + 1, for the log of the variance component under test, which moves the other
    // two up by one. On the log scale the minimiser can take any step and the variances stay
    // positive.
    double* z = dvector(1, q + 2);
    double* x = dvector(1, q + 3);
    z[1] = mean;
    for (int c = 2; c <= q; c++)
        z[c] = 0.0;
    // The starting variances split the sample variance 30 to 70, so a trait with variance 2 starts
    // at 0.6 and 1.4.
    z[q + 1] = std::log(0.3 * variance);
    z[q + 2] = std::log(0.7 * variance);
    int iter = 0;
    double fret = 0.0;
    dfpmin(z, q + 2, kFitTolerance, &iter, &fret, logL0_norm, d1logL0_norm, &w, w.kit);
    for (int c = 1; c <= q; c++)
        x[c] = z[c];
    // The null estimates are put into the full model's layout with the tested component at its
    // null constant. Both likelihoods then come from logL_norm, and any constant term cancels in
    // the difference. The value must be taken before the next lines overwrite x with the starting
    // point of the full fit.
    x[q + 1] = kNullLogS2mNorm;
    x[q + 2] = z[q + 1];
    x[q + 3] = z[q + 2];
    double null_value = logL_norm(x, &w);
    // A null estimate of 0.4 gives 0.5 · 0.4 + 0.1 = 0.3 for both components. The 0.1 matters when
    // the null estimate is near 0: the log would start far out on the negative side, where the
    // gradient in the log all but vanishes and the minimiser would hardly move.
    x[q + 1] = std::log(0.5 * std::exp(z[q + 1]) + 0.1);
    x[q + 2] = x[q + 1];
    dfpmin(x, q + 3, kFitTolerance, &iter, &fret, logL_norm, d1logL_norm, &w, w.kit);
    double full_value = logL_norm(x, &w);
    free_dvector(z, 1, q + 2);
    free_dvector(x, 1, q + 3);
    // The functions are minimised, so the smaller value is the better fit and null minus full is
    // positive when the extra component helps.
    return 2.0 * (null_value - full_value);
}

// One replicate in a child process: simulate into folder, scan three ways.
// The trait of the data set as K classes of equal size, 1..K, by rank (equal
// values in the order of the individuals): class = ⌊(rank − 1)·K / N⌋ + 1.
void cut_into_classes(int classes, ScanData* data)
{
    // Sorts indices instead of people, so the individuals keep their places in the data set and
    // only their trait values change.
    std::vector<std::size_t> order(data->people.size());
    for (std::size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t u, std::size_t v) {
        return data->people[u].trait < data->people[v].trait;
    });
    const long n = static_cast<long>(order.size());
    // r counts from 0, so it stands for rank − 1. With N = 10 and K = 4, r · 4 / 10 in whole
    // numbers gives 0,0,0,1,1,2,2,2,3,3, that is classes of 3, 2, 3 and 2. Sizes differ by one at
    // most. With K above N some class numbers are skipped: N = 2 and K = 5 give classes 1 and 3.
    for (long r = 0; r < n; r++)
        data->people[order[static_cast<std::size_t>(r)]].trait = static_cast<double>(r * classes / n + 1);
}

// How the replicates' data sets are made beyond the simulator's defaults.
struct DataShape {
    int families = 100;
    int decimals = 0;
    // Above 0 it takes the place of the rounding, and decimals is then ignored.
    int classes = 0;
    int sibship = 0;
};

// The steps depend on their order: the data files are written and read back, the table is fitted
// with its ties, then with broken ranks, and INT-VC comes last because it overwrites the trait in
// place. Any failure ends the process through child_fail, so the caller gets either a complete
// Result or none.
Result run_replicate(const Replicate& rep, const DataShape& shape, double a, int breaks, const std::string& folder)
{
    const int families = shape.families;
    const int decimals = shape.classes > 0 ? -1 : shape.decimals;
    ScanDataOptions o;
    o.families = families;
    if (shape.sibship > 0)
        o.sizes = {shape.sibship};
    // Start and end coincide, which leaves a single position, and the locus, when there is one,
    // sits exactly on it.
    o.start_cm = 50.0;
    o.end_cm = 50.0;
    o.step_cm = 1.0;
    o.has_locus = rep.locus;
    o.locus_cm = 50.0;
    o.a = rep.locus ? a : 0.0;
    o.transform = TraitTransform::skewed;
    o.decimals = decimals;
    o.seed = rep.seed;
    std::string error;
    if (shape.classes > 0) {
        // The classes have to be cut between simulating and writing, so this branch takes the
        // steps one by one where the other makes a single call.
        if (!check_scan_options(o, error))
            child_fail(error);
        ScanData data;
        simulate_scan_data(o, &data);
        cut_into_classes(shape.classes, &data);
        if (!write_scan_files(o, data, folder, error))
            child_fail(error);
        // The data files are opened below by bare name, so the working directory has to be the
        // replicate's folder by then.
        if (chdir(folder.c_str()) != 0)
            child_fail("cannot enter " + folder);
    } else if (!simulate_into(o, folder, error))
        child_fail(error);
    // Keeps whatever the scan prints out of the bench's table. The result therefore leaves by
    // another way: through the pipe from a forked child, on stderr with --replicate.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        child_fail("cannot silence standard output");

    ModelRequest request;
    request.info_path = "pheno_info.txt";
    ModelData model;
    if (!set_up_model_data(request, &model, error))
        child_fail(error);
    double* x = model.x;
    const RunData& run = model.run;
    FILE* mibd = nullptr;
    MibdHeader header;
    if (!open_mibd("mibd.txt", &mibd, &header, error))
        child_fail(error);
    int** map = build_individual_map(run, header.map_size);
    PairLoad pairs;
    std::string cause;
    if (!load_position_pairs(run, mibd, "mibd.txt", header.first, map, header.map_size, model.pairs.m, model.pairs.p,
                             &pairs, error, cause))
        child_fail(error + (cause.empty() ? "" : "\n" + cause));
    FILE* sink = std::fopen("/dev/null", "w");
    if (sink == nullptr)
        child_fail("cannot open /dev/null");

    Result result;
    result.distinct = run.EL;
    const int L = run.EL;
    FitReport report;
    report.measure_null_residual = true;
    FitWorkspace* w = model.workspace;
    fit_position(*w, header.label, header.first, x, sink, sink, kFamilyModelFit, &report);
    // The same report is passed to every later fit, so its numbers are copied out straight after
    // each one.
    result.lrt[0] = report.lrt;
    result.residual[0] = report.null_residual;

    // The ranks of the table as read, kept for the inverse-normal trait.
    std::vector<long> count(static_cast<std::size_t>(L) + 1);
    tie_group_sizes(run.En, run.Eki, run.ElocY, L, count.data());
    std::vector<std::vector<int>> read_loc(static_cast<std::size_t>(run.En) + 1);
    // Ranks sit at 1 to Eki[i] in the table but from 0 in the copy, hence the j − 1 where they are
    // read back.
    for (int i = 1; i <= run.En; i++)
        read_loc[i].assign(run.ElocY[i] + 1, run.ElocY[i] + 1 + run.Eki[i]);

    int** broken = imatrix(1, run.En, 1, run.Ekmax);
    int** read_table = run.ElocY;
    // The broken ranks: distinct values, one per individual.
    RunData broken_run = run;
    // With all ties broken there are as many distinct values as individuals. Both the count and
    // the rank table are replaced before the workspace is made from this run. The other members,
    // the trait rows among them, are still those of run.
    broken_run.EL = run.En0;
    broken_run.ElocY = broken;
    FitWorkspace* broken_w = new_fit_workspace(broken_run);
    // The pair arrays loaded for the first fit are used again, so all the scans of a replicate
    // work from the same data at the position.
    broken_w->ESigmaM = model.pairs.m;
    broken_w->ESigmaP = model.pairs.p;
    std::vector<double> break_lrt;
    for (int k = 0; k < breaks; k++) {
        // Each break starts from the table as read, not from the previous break, so the breaks
        // differ by seed alone. Seed 5 gives 5, 1000008, 2000011 and so on.
        break_ties(run.En, run.Eki, read_table, L, rep.seed + k * kBreakSeedStride, broken);
        fit_position(*broken_w, header.label, header.first, x, sink, sink, kFamilyModelFit, &report);
        break_lrt.push_back(report.lrt);
        // The first break alone stands for the "break" method; the further ones count only towards
        // the median. With one break the two are equal.
        if (k == 0) {
            result.lrt[1] = report.lrt;
            result.residual[1] = report.null_residual;
        }
    }
    // median_break gives a position in break_lrt, not the value itself.
    result.lrt[3] = break_lrt[static_cast<std::size_t>(median_break(break_lrt))];

    // INT-VC: y ← Φ⁻¹((r − 3/8) / (N + 1/4)) with r the mid-rank of y.
    std::vector<double> below(static_cast<std::size_t>(L) + 1);
    // below[l] is the number of individuals with a rank under l; below[1] stays 0. Group sizes 3
    // and 2 give below[2] = 3 and mid-ranks 2 and 4.5, and with N = 5 the quantile arguments are
    // 1.625 / 5.25 = 0.310 and 4.125 / 5.25 = 0.786.
    for (int l = 2; l <= L; l++)
        below[l] = below[l - 1] + static_cast<double>(count[l - 1]);
    const double N = run.En0;
    for (int i = 1; i <= run.En; i++)
        for (int j = 1; j <= run.Eki[i]; j++) {
            int l = read_loc[i][static_cast<std::size_t>(j) - 1];
            double mid_rank = below[l] + 0.5 * (static_cast<double>(count[l]) + 1.0);
            // The argument stays strictly between 0 and 1, as normal_quantile needs: mid-ranks run
            // from 1 to N, so it lies between 0.625 / (N + 0.25) and (N − 0.375) / (N + 0.25).
            // Tied individuals get the same value. This writes over the trait that broken_run
            // shares, which is how int_vc_lrt comes to see it.
            run.EY[i][j] = normal_quantile((mid_rank - kBlomOffset) / (N + 1.0 - 2.0 * kBlomOffset));
        }
    result.lrt[2] = int_vc_lrt(*broken_w);
    return result;
}

// A replicate running in a forked child, which writes its result line into
// a pipe before it exits.
struct Running {
    pid_t pid = -1;
    int fd = -1;
    // Place of the replicate in reps, results and ok, and the number in its folder's name.
    std::size_t index = 0;
};

// A line cut short converts fewer than 7 fields and is refused; r may then be partly filled, so it
// counts only when this returns true.
bool parse_result(const std::string& line, Result* r)
{
    return std::sscanf(line.c_str(), "%d %lf %lf %lf %lf %lf %lf", &r->distinct, &r->lrt[0], &r->lrt[1], &r->lrt[2],
                       &r->lrt[3], &r->residual[0], &r->residual[1]) == 7;
}

void print_rows(const char* what, const std::vector<Replicate>& reps, const std::vector<Result>& results,
                const std::vector<bool>& ok, bool locus, int breaks)
{
    // The median row is left out for a single break, where it would repeat the "break" row.
    for (int m = 0; m < (breaks > 1 ? 4 : 3); m++) {
        long n = 0, zero = 0, above[3] = {0, 0, 0};
        for (std::size_t k = 0; k < reps.size(); k++) {
            // Failed replicates leave the denominator too, so the shares are over the n that
            // finished.
            if (reps[k].locus != locus || !ok[k])
                continue;
            n++;
            double v = results[k].lrt[m];
            // An LRT within rounding of 0 is a fit at the boundary.
            if (std::fabs(v) < 1e-6)
                zero++;
            for (int t = 0; t < 3; t++)
                if (v > kThresholds[t])
                    above[t]++;
        }
        // With --nulls 0 or --locus-reps 0 there is nothing to divide by, and the group prints no
        // rows.
        if (n == 0)
            continue;
        double dn = static_cast<double>(n);
        std::string method = m == 3 ? "median of " + std::to_string(breaks) : kMethods[m];
        std::printf("%-6s %-12s %6ld %9.4f %9.4f %9.4f %9.3f\n", what, method.c_str(), n, above[0] / dn, above[1] / dn,
                    above[2] / dn, zero / dn);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    long nulls = 2000, locus_reps = 500, families = 100, decimals = 0, processes = 6, breaks = 1, classes = 0,
         sibship = 0;
    double a = 0.6;
    std::string raw_path, replicate_folder;
    long replicate_seed = 0;
    bool replicate_locus = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--replicate" && i + 3 < argc) {
            replicate_locus = std::string(argv[i + 1]) == "locus";
            replicate_seed = static_cast<long>(parse_number(arg, argv[i + 2], 0, 2e9));
            replicate_folder = argv[i + 3];
            i += 3;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Names are checked before a value is taken, so a misspelt last option is reported as
        // unknown and not as lacking a value. A new option belongs both here and in the chain
        // below, whose closing else takes whatever is left as the --raw file.
        if (arg != "--nulls" && arg != "--locus-reps" && arg != "--a" && arg != "--families" &&
            arg != "--decimals" && arg != "--processes" && arg != "--raw" && arg != "--tie-breaks" &&
            arg != "--classes" && arg != "--sibship")
            usage_error("unknown argument " + arg);
        if (i + 1 >= argc)
            usage_error(arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "--nulls")
            nulls = static_cast<long>(parse_number(arg, value, 0, 1e7));
        else if (arg == "--locus-reps")
            locus_reps = static_cast<long>(parse_number(arg, value, 0, 1e7));
        else if (arg == "--a")
            a = parse_number(arg, value, 0, 100);
        else if (arg == "--families")
            families = static_cast<long>(parse_number(arg, value, 2, 100000));
        else if (arg == "--decimals")
            decimals = static_cast<long>(parse_number(arg, value, 0, 15));
        else if (arg == "--classes")
            classes = static_cast<long>(parse_number(arg, value, 0, 1e6));
        else if (arg == "--sibship")
            sibship = static_cast<long>(parse_number(arg, value, 0, 50));
        else if (arg == "--tie-breaks")
            breaks = static_cast<long>(parse_number(arg, value, 1, 99));
        else if (arg == "--processes")
            processes = static_cast<long>(parse_number(arg, value, 1, 64));
        else
            raw_path = value;
    }

    // The casts to int lose nothing: the ranges given to parse_number end at 1e6 at the most.
    const DataShape shape{static_cast<int>(families), static_cast<int>(decimals), static_cast<int>(classes),
                          static_cast<int>(sibship)};
    // One replicate in this process, for a closer look at it.
    if (!replicate_folder.empty()) {
        // Runs after the whole command line is read, so the data options may stand before or after
        // --replicate. To repeat a line of the raw file, give its LOCUS and SEED with the same
        // data options.
        Result r = run_replicate({replicate_locus, replicate_seed}, shape, a, static_cast<int>(breaks),
                                 replicate_folder);
        std::fprintf(stderr, "%d %.6f %.6f %.6f %.6f %.6f %.6f\n", r.distinct, r.lrt[0], r.lrt[1], r.lrt[2],
                     r.lrt[3], r.residual[0], r.residual[1]);
        return 0;
    }

    std::vector<Replicate> reps;
    for (long s = 1; s <= nulls; s++)
        reps.push_back({false, s});
    for (long s = 1; s <= locus_reps; s++)
        reps.push_back({true, kLocusSeedOffset + s});
    // Filled by replicate index, so the order in which children finish does not show in the
    // output. Success is kept apart in ok because an untouched Result, all zeros, would pass for a
    // fit at the boundary.
    std::vector<Result> results(reps.size());
    std::vector<bool> ok(reps.size(), false);

    BenchFolder root("tvcscan_ties_bench");
    std::vector<Running> running;
    std::size_t next = 0, failures = 0;
    // Text still buffered at a fork would be copied into the child and come out twice once the
    // child reopens its stdout.
    std::fflush(stdout);
    while (next < reps.size() || !running.empty()) {
        // Tops the running children up to the limit; the code after it then waits for one to end,
        // so a free place is filled again at once.
        while (next < reps.size() && static_cast<long>(running.size()) < processes) {
            int fds[2];
            if (pipe(fds) != 0) {
                std::fprintf(stderr, "tvcscan_ties_bench: cannot create a pipe\n");
                return 1;
            }
            std::string folder = root.path + "/rep_" + std::to_string(next);
            std::error_code ec;
            std::filesystem::create_directory(folder, ec);
            pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                Result r = run_replicate(reps[next], shape, a, static_cast<int>(breaks), folder);
                char line[256];
                // 17 significant digits bring a double back exactly when parsed. The longest
                // possible line stays well under 256 characters.
                int len = std::snprintf(line, sizeof line, "%d %.17g %.17g %.17g %.17g %.17g %.17g\n", r.distinct,
                                        r.lrt[0], r.lrt[1], r.lrt[2], r.lrt[3], r.residual[0], r.residual[1]);
                bool written = write(fds[1], line, static_cast<std::size_t>(len)) == len;
                close(fds[1]);
                // Returning from main here would run destructors on the child's copies of the
                // parent's objects, root included.
                std::_Exit(written ? 0 : 1);
            }
            // The parent has to drop its write end: the read loop below ends only when no process
            // holds one. Doing it before the next fork also keeps later children from inheriting
            // it.
            close(fds[1]);
            if (pid < 0) {
                close(fds[0]);
                std::fprintf(stderr, "tvcscan_ties_bench: cannot start a replicate\n");
                return 1;
            }
            running.push_back({pid, fds[0], next});
            next++;
        }
        int status = 0;
        // Takes whichever child ends first. Reading the pipe only afterwards cannot block the
        // child, since its single short line fits in the pipe's buffer.
        pid_t done = wait(&status);
        if (done < 0)
            break;
        for (std::size_t k = 0; k < running.size(); k++) {
            if (running[k].pid != done)
                continue;
            std::string line;
            char buf[256];
            ssize_t got;
            while ((got = read(running[k].fd, buf, sizeof buf)) > 0)
                line.append(buf, static_cast<std::size_t>(got));
            close(running[k].fd);
            std::size_t index = running[k].index;
            // All three must hold: a normal exit, status 0 and a complete line. A child killed by
            // a signal fails the first test.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && parse_result(line, &results[index]))
                ok[index] = true;
            else {
                failures++;
                std::fprintf(stderr, "tvcscan_ties_bench: replicate %s seed %ld failed (wait status %d)\n",
                             reps[index].locus ? "with locus" : "without locus", reps[index].seed, status);
            }
            std::error_code ec;
            // Done for failed replicates as well, so data folders do not pile up over thousands of
            // replicates.
            std::filesystem::remove_all(root.path + "/rep_" + std::to_string(index), ec);
            // Erasing shifts the later entries, which is harmless because the loop is left right
            // after.
            running.erase(running.begin() + static_cast<long>(k));
            break;
        }
    }

    if (!raw_path.empty()) {
        FILE* raw = std::fopen(raw_path.c_str(), "w");
        if (raw == nullptr) {
            std::fprintf(stderr, "tvcscan_ties_bench: cannot write %s\n", raw_path.c_str());
            return 1;
        }
        std::fprintf(raw, "LOCUS SEED DISTINCT LRT_KEEP LRT_BREAK LRT_INTVC LRT_MEDIAN RESIDUAL_KEEP RESIDUAL_BREAK\n");
        // Written in the order of reps, with failed replicates left out, so the file can have
        // fewer lines than replicates asked for.
        for (std::size_t k = 0; k < reps.size(); k++)
            if (ok[k])
                std::fprintf(raw, "%d %ld %d %.6f %.6f %.6f %.6f %.6f %.6f\n", reps[k].locus ? 1 : 0, reps[k].seed,
                             results[k].distinct, results[k].lrt[0], results[k].lrt[1], results[k].lrt[2],
                             results[k].lrt[3], results[k].residual[0], results[k].residual[1]);
        std::fclose(raw);
    }

    // Distinct values and residuals over the null data sets.
    double distinct_sum = 0, residual_sum[2] = {0, 0};
    int distinct_min = 1 << 30, distinct_max = 0;
    long counted = 0;
    for (std::size_t k = 0; k < reps.size(); k++) {
        if (!ok[k])
            continue;
        counted++;
        distinct_sum += results[k].distinct;
        distinct_min = std::min(distinct_min, results[k].distinct);
        distinct_max = std::max(distinct_max, results[k].distinct);
        residual_sum[0] += results[k].residual[0];
        residual_sum[1] += results[k].residual[1];
    }
    // Falls back to 1 when no replicate succeeded, so the means below come out as 0 and not as
    // 0/0.
    double dc = counted > 0 ? static_cast<double>(counted) : 1.0;
    std::string shape_words = classes > 0 ? std::to_string(classes) + " equal classes"
                                          : "rounded to " + std::to_string(decimals) + " decimals";
    if (sibship > 0)
        shape_words += ", sibships of " + std::to_string(sibship);
    std::printf("tvcscan_ties_bench: %ld families, skewed trait %s; %ld null and %ld locus "
                "replicates (a = %g), %ld processes, %zu failed\n",
                families, shape_words.c_str(), nulls, locus_reps, a, processes, failures);
    std::printf("distinct trait values per data set: mean %.1f, range %d..%d; mean squared standardised residual "
                "at the null fit: keep %.3f, break %.3f\n",
                distinct_sum / dc, distinct_min, distinct_max, residual_sum[0] / dc, residual_sum[1] / dc);
    std::printf("%-6s %-12s %6s %9s %9s %9s %9s\n", "DATA", "METHOD", "N", "P(>2.706)", "P(>5.412)", "P(>9.550)",
                "P(LRT=0)");
    print_rows("null", reps, results, ok, false, static_cast<int>(breaks));
    print_rows("locus", reps, results, ok, true, static_cast<int>(breaks));
    // A single failed replicate makes the exit status 1, though the table of the others is still
    // printed.
    return failures == 0 ? 0 : 1;
}
