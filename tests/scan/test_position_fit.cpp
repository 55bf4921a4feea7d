// Tests of a position fit on kept data sets whose fits meet objective values
// that are not finite: the fits, run in-process as the scan runs them, against
// fits of the same data that never meet such a value.
#include "scan/position_fit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "input/ibd_input.h"
#include "scan/model_data.h"
#include "model/gradient.h"
#include "model/loglik.h"
#include "model/parameters.h"
#include "numerics/arrays.h"
#include "numerics/minimize.h"
#include "support/process.h"

namespace {

// Objective values that are not finite, counted by wrappers of the model's
// functions.
int non_finite_values = 0;

double watched_logL1(double* z, void* ctx)
{
    double v = logL1(z, ctx);
    if (!std::isfinite(v))
        non_finite_values++;
    return v;
}
double watched_logL(double* x, void* ctx)
{
    double v = logL(x, ctx);
    if (!std::isfinite(v))
        non_finite_values++;
    return v;
}
const FitFunctions kWatchedFit = {watched_logL1, d1logL1, watched_logL, d1logL, 0};

// The fits stop at a relative change of 1e-12; two fits of the same optimum
// agree far closer than this.
constexpr double kNoWorse = 1e-10;

[[noreturn]] void child_verdict(bool ok, const std::string& text)
{
    std::fprintf(stderr, "%s%s\n", ok ? "verdict: ok " : "verdict: FAILED ", text.c_str());
    std::fflush(stdout);
    // The scan's storage lives until the process ends, as in the scan.
    std::_Exit(ok ? 0 : 1);
}

// In a child process: sets the scan up on the data set in dir, as a run does,
// up to the pairs of its first position. The result files are temporary.
struct FirstPosition {
    std::unique_ptr<ModelData> model;
    FitWorkspace* w = nullptr;  // the fits' workspace, at the position's pairs
    double* x = nullptr;  // the working vector
    MibdHeader header;
    FILE* trans = nullptr;
    FILE* lrt = nullptr;
};

FirstPosition set_up_first_position(const TempDir& dir)
{
    FirstPosition at;
    if (chdir(dir.path.c_str()) != 0)
        child_verdict(false, "cannot enter " + dir.path);
    std::string error;
    ModelRequest request;
    request.info_path = "pheno_info.txt";
    at.model = std::make_unique<ModelData>();
    ModelData& model = *at.model;
    if (!set_up_model_data(request, &model, error))
        child_verdict(false, error);
    at.x = model.x;
    FILE* mibd = nullptr;
    if (!open_mibd("mibd.txt", &mibd, &at.header, error))
        child_verdict(false, error);
    int** map = build_individual_map(model.run, at.header.map_size);
    PairLoad pairs;
    std::string cause;
    if (!load_position_pairs(model.run, mibd, "mibd.txt", at.header.first, map, at.header.map_size, model.pairs.m,
                             model.pairs.p, &pairs, error, cause))
        child_verdict(false, error + " " + cause);
    at.trans = std::tmpfile();
    at.lrt = std::tmpfile();
    at.w = model.workspace;
    return at;
}

// In a child process, since the scan's storage is process-wide and set up
// once per run: loads the kept data set at its one position, fits it as the
// scan does, then fits the full model again from a start near the optimum
// that meets no value that is not finite. The scan's fit must have met such
// values and must end no worse than that fit. The folder is the caller's:
// the child ends with exit, which runs no destructor, so a folder of its own
// would be left behind.
void fit_kept_data_set(const std::string& name, const TempDir& dir)
{
    install_kept_data(std::string(TVCSCAN_TEST_DATA) + "/" + name, dir);
    FirstPosition at = set_up_first_position(dir);
    const RunData& run = at.model->run;
    double* x = at.x;
    const MibdHeader& header = at.header;
    FILE* trans = at.trans;
    FILE* lrt = at.lrt;

    non_finite_values = 0;
    FitReport scan;
    FitWorkspace& w = *at.w;
    fit_position(w, header.label, header.first, x, trans, lrt, kWatchedFit, &scan);
    int scan_non_finite = non_finite_values;

    // The reference: the full model from the scan's own estimates moved
    // well away, so that it has work to do, by a route that stays finite.
    const int n = run.Ep + run.EL + 2;
    double* start = dvector(1, n);
    for (int i = 1; i <= n; i++)
        start[i] = x[i];
    start[run.Ep + 1] = x[run.Ep + 1] - 0.5;
    for (int l = 1; l <= run.EL; l++)
        start[run.Ep + 2 + l] = x[run.Ep + 2 + l] + 0.1;
    non_finite_values = 0;
    int iter = 0;
    double fret = 0.0;
    dfpmin(start, n, 1e-12, &iter, &fret, watched_logL, d1logL, &w, w.kit);
    double reference = watched_logL(start, &w);
    int reference_non_finite = non_finite_values;

    char text[400];
    std::snprintf(text, sizeof text,
                  "scan: %d values not finite, full value %.10f, log s2m %.6f; reference: %d, full value %.10f, "
                  "log s2m %.6f",
                  scan_non_finite, scan.full_value, x[run.Ep + 1], reference_non_finite, reference, start[run.Ep + 1]);
    bool ok = scan_non_finite > 0 && reference_non_finite == 0 && std::isfinite(scan.full_value) &&
              std::isfinite(scan.lrt) && scan.full_value <= reference + kNoWorse * std::fabs(reference);
    child_verdict(ok, text);
}

// The two minimisers reach the same optimum: LRT within kSameLrt, each fit's
// minimised value within kSameValue relative.
constexpr double kSameLrt = 1e-4;
constexpr double kSameValue = 1e-6;

// In a child process: simulates a one-position data set with tvcsim options
// into the caller's folder, fits it with the dense and with the
// limited-memory minimiser (10 pairs).
void compare_minimisers(const std::vector<std::string>& sim_options, const TempDir& dir)
{
    std::vector<std::string> argv = {TVCSIM_BINARY};
    argv.insert(argv.end(), sim_options.begin(), sim_options.end());
    argv.push_back(dir.path);
    RunResult sim = run_program(argv);
    if (sim.exit_status != 0)
        child_verdict(false, "tvcsim failed: " + sim.err);
    FirstPosition at = set_up_first_position(dir);
    const RunData& run = at.model->run;
    double* x = at.x;
    const MibdHeader& header = at.header;
    FILE* trans = at.trans;
    FILE* lrt = at.lrt;
    FitReport dense, limited;
    FitWorkspace& w = *at.w;
    fit_position(w, header.label, header.first, x, trans, lrt, kFamilyModelFit, &dense);
    double dense_log_s2m = x[run.Ep + 1];
    fit_position(w, header.label, header.first, x, trans, lrt, limited_memory_fit(10), &limited);
    char text[400];
    std::snprintf(text, sizeof text,
                  "L = %d; dense: LRT %.8f, null %.10f, full %.10f, log s2m %.3f, %d+%d iterations; "
                  "limited memory: LRT %.8f, null %.10f, full %.10f, log s2m %.3f, %d+%d iterations",
                  run.EL, dense.lrt, dense.null_value, dense.full_value, dense_log_s2m, dense.null_iterations,
                  dense.full_iterations, limited.lrt, limited.null_value, limited.full_value, x[run.Ep + 1],
                  limited.null_iterations, limited.full_iterations);
    bool ok = std::fabs(dense.lrt - limited.lrt) <= kSameLrt &&
              std::fabs(dense.null_value - limited.null_value) <= kSameValue * std::fabs(dense.null_value) &&
              std::fabs(dense.full_value - limited.full_value) <= kSameValue * std::fabs(dense.full_value);
    child_verdict(ok, text);
}

TEST(PositionFitDeathTest, BothMinimisersReachTheSameOptimum)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"a locus, every value distinct", {"--families", "100", "--grid", "50:50:5", "--seed", "3"}},
        {"a locus, tied values", {"--families", "150", "--grid", "50:50:5", "--decimals", "1", "--seed", "4"}},
        {"no locus: s2m at its floor", {"--families", "150", "--grid", "50:50:5", "--no-locus", "--seed", "5"}},
        {"skewed, no locus", {"--families", "100", "--grid", "0:0:5", "--no-locus", "--transform", "skewed",
                              "--seed", "6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EXPECT_EXIT(compare_minimisers(c.options, dir), ::testing::ExitedWithCode(0), "verdict: ok");
    }
}

TEST(PositionFitDeathTest, FitMeetingValuesThatAreNotFiniteEndsNoWorseThanOneThatDoesNot)
{
    TempDir dir;
    EXPECT_EXIT(fit_kept_data_set("nonfinite", dir), ::testing::ExitedWithCode(0), "verdict: ok");
}

}  // namespace
