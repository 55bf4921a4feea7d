// The null model's summary: its standard errors against the inverse of a
// Hessian of the objective formed independently, by second differences of
// the objective itself, and the delta-method errors of s2p and H2; end to
// end, the block on standard error, the file, and the scan's own outputs
// untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scan/null_fit.h"
#include "scan/null_summary.h"
#include "model/model_fixture.h"
#include "numerics/arrays.h"
#include "numerics/matrix.h"
#include "support/process.h"
#include "support/scan_fixture.h"

namespace {

// Relative agreement asked of the standard errors.
constexpr double kSeTolerance = 1e-4;
// Steps of the second differences, relative to an entry's size: small enough
// that the fourth derivatives do not show, large enough for the rounding of
// the objective.
constexpr double kSecondDifferenceStep = 2e-4;

// H_ij = [f(z + a + b) − f(z + a − b) − f(z − a + b) + f(z − a − b)] / (4 h_i h_j)
// with a = h_i e_i and b = h_j e_j; on the diagonal the same with i = j.
std::vector<std::vector<double>> objective_hessian(std::vector<double> z, int n)
{
    std::vector<double> h(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; i++)
        h[i] = kSecondDifferenceStep * std::max(1.0, std::fabs(z[i]));
    auto f = [&](int i, double si, int j, double sj) {
        std::vector<double> w = z;
        w[i] += si * h[i];
        w[j] += sj * h[j];
        return kFamilyModelFit.null_objective(w.data(), ws());
    };
    std::vector<std::vector<double>> H(n + 1, std::vector<double>(n + 1, 0.0));
    for (int i = 1; i <= n; i++)
        for (int j = i; j <= n; j++) {
            double v = (f(i, 1, j, 1) - f(i, 1, j, -1) - f(i, -1, j, 1) + f(i, -1, j, -1)) / (4.0 * h[i] * h[j]);
            H[i][j] = H[j][i] = v;
        }
    return H;
}

// Sibships of 4 whose trait shares a family effect (so that s2p is well
// inside its range), one covariate with an effect, distinct trait values.
TestDataSet sibships_with_family_effect()
{
    TestRandom rng(29);
    TestDataSet data;
    data.p = 1;
    for (int f = 0; f < 25; f++) {
        TestFamily fam;
        const int k = 4;
        double shared = rng.uniform(-1.5, 1.5);
        for (int j = 0; j < k; j++) {
            double x = rng.uniform(-1.0, 1.0);
            fam.x.push_back(x);
            fam.y.push_back(shared + 0.8 * x + rng.uniform(-1.0, 1.0));
        }
        fam.M.assign(k * k, 1.0);
        fam.P.assign(k * k, 1.0);
        for (int a = 0; a < k; a++)
            for (int b = a + 1; b < k; b++) {
                fam.M[a * k + b] = fam.M[b * k + a] = 0.5 * rng.integer(0, 2);
                fam.P[a * k + b] = fam.P[b * k + a] = 0.5;
            }
        data.families.push_back(fam);
    }
    return data;
}

TEST(NullSummary, StandardErrorsAreTheInverseOfTheObjectivesHessian)
{
    // 25 sibships of 4, one covariate, 100 distinct values: 102 parameters.
    InstalledDataSet installed(sibships_with_family_effect());
    std::string console;
    ws()->kit.console_buffer = &console;
    NullSummary s;
    summarise_null_model(*ws(), kFamilyModelFit, 3, 2, installed_run().EL, &s);
    ASSERT_TRUE(s.computed) << s.why_not;
    ASSERT_EQ(s.note, "");
    EXPECT_EQ(s.families, 25);
    EXPECT_GT(s.s2p, 0.1);
    EXPECT_EQ(s.individuals, installed_run().En0);

    // The null optimum again, and the inverse of the independent Hessian.
    const int p = installed_run().Ep, n = installed_run().Ep + installed_run().EL + 1;
    std::vector<double> z(static_cast<std::size_t>(n) + 2, 0.0);
    NullFit fit;
    fit_null_model(*ws(), z.data(), kFamilyModelFit, &fit, false);
    ws()->kit.console_buffer = nullptr;
    std::vector<std::vector<double>> H = objective_hessian(z, n);
    double** a = dmatrix(1, n, 1, n);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++)
            a[i][j] = H[i][j];
    dmatrix_inv(a, a, n, ws()->kit);
    ASSERT_EQ(s.beta.size(), static_cast<std::size_t>(p));
    for (int i = 1; i <= p; i++) {
        EXPECT_EQ(s.beta[i - 1], z[i]);
        double se = std::sqrt(a[i][i]);
        EXPECT_NEAR(s.beta_se[i - 1], se, kSeTolerance * se) << "beta_" << i;
        EXPECT_NEAR(s.beta_p[i - 1], std::erfc(std::fabs(z[i] / se) / std::sqrt(2.0)), 1e-3 * s.beta_p[i - 1]);
    }
    // s2p = e^θ: SE(s2p) = s2p·SE(θ); H2 = s2p/(s2p + 1): SE = s2p/(s2p + 1)²·SE(θ).
    const double s2p = std::exp(z[p + 1]), theta_se = std::sqrt(a[p + 1][p + 1]);
    EXPECT_EQ(s.s2p, s2p);
    EXPECT_EQ(s.h2, s2p / (s2p + 1.0));
    EXPECT_NEAR(s.s2p_se, s2p * theta_se, kSeTolerance * s2p * theta_se);
    const double h2_se = s2p / ((s2p + 1.0) * (s2p + 1.0)) * theta_se;
    EXPECT_NEAR(s.h2_se, h2_se, kSeTolerance * h2_se);
    // The same by a difference of H2 itself along θ.
    const double d = 1e-6;
    const double slope = (std::exp(z[p + 1] + d) / (std::exp(z[p + 1] + d) + 1.0) -
                          std::exp(z[p + 1] - d) / (std::exp(z[p + 1] - d) + 1.0)) / (2.0 * d);
    EXPECT_NEAR(s.h2_se, slope * theta_se, kSeTolerance * h2_se);
    free_dmatrix(a, 1, n, 1, n);
}

TEST(NullSummary, BlockOnStandardErrorFileOnRequestAndTheOutputsUntouched)
{
    TempDir dir;
    DataSet data = small_families();
    data.first = 4;
    data.last = 5;
    write_data_set(dir, data);
    RunResult plain = run_program({TVCSCAN_BINARY, "--no-null-summary", "info.txt", "mibd.txt", "t0", "l0"},
                                  dir.path);
    RunResult with = run_program({TVCSCAN_BINARY, "--null-summary", "null.tsv", "info.txt", "mibd.txt", "t1", "l1"},
                                 dir.path);
    ASSERT_EQ(plain.exit_status, 0) << plain.out << plain.err;
    ASSERT_EQ(with.exit_status, 0) << with.out << with.err;
    auto untimed = [](const std::string& out) { return out.substr(0, out.find("Time = ")); };
    EXPECT_EQ(untimed(with.out), untimed(plain.out));
    EXPECT_EQ(read_file(dir.file("t1")), read_file(dir.file("t0")));
    EXPECT_EQ(read_file(dir.file("l1")), read_file(dir.file("l0")));
    EXPECT_EQ(without_null_summary(with.err), plain.err);
    EXPECT_EQ(plain.err.find("null model"), std::string::npos);

    // The block and the file give the same numbers.
    std::string table = read_file(dir.file("null.tsv"));
    std::vector<std::string> rows = split_lines(table);
    ASSERT_GE(rows.size(), 10u) << table;
    EXPECT_EQ(rows[0], "# label 7");
    EXPECT_EQ(rows[1], "# position 4");
    EXPECT_EQ(rows[2], "# families 5");
    EXPECT_EQ(rows[3], "# individuals 12");
    EXPECT_EQ(rows[4], "# distinct_values 9");
    std::size_t header = 5;
    while (header < rows.size() && rows[header][0] == '#')
        header++;
    ASSERT_EQ(rows[header], "PARAMETER\tESTIMATE\tSE\tWALD_P");
    ASSERT_EQ(rows.size(), header + 5) << table;
    const char* names[] = {"BETA_1", "BETA_2", "S2P", "H2"};
    const char* shown[] = {"beta_1", "beta_2", "s2p", "H2"};
    for (int k = 0; k < 4; k++) {
        std::vector<std::string> f = split_fields(rows[header + 1 + k]);
        ASSERT_EQ(f.size(), 4u) << rows[header + 1 + k];
        EXPECT_EQ(f[0], names[k]);
        EXPECT_TRUE(is_fixed(f[1])) << f[1];
        std::string line = "  " + std::string(shown[k]);
        std::size_t at = with.err.find("\n" + line + " ");
        ASSERT_NE(at, std::string::npos) << with.err;
        std::vector<std::string> block = split_fields(with.err.substr(at + 1, with.err.find('\n', at + 1) - at - 1));
        ASSERT_GE(block.size(), 3u);
        EXPECT_EQ(block[1], f[1]);
        EXPECT_EQ(block[2], f[2]);
    }
    EXPECT_NE(with.err.find("tvcscan: the null model at label 7 position 4: 5 families, 12 individuals, 9 distinct "
                            "trait values\n"),
              std::string::npos)
        << with.err;

    // The two options together are a bad command line.
    RunResult both = run_program(
        {TVCSCAN_BINARY, "--no-null-summary", "--null-summary", "n", "info.txt", "mibd.txt", "t2", "l2"}, dir.path);
    EXPECT_EQ(both.exit_status, 2);
    EXPECT_EQ(both.err, "tvcscan: --null-summary and --no-null-summary exclude each other (tvcscan --help lists the "
                        "options)\n");
}

// The summary's gradients are shared with the scan's idle workers (families
// enough for a team) and start from the scan's own null estimates: the block
// and the file are those of one thread, byte for byte.
TEST(NullSummary, SameBytesOnOneAndOnFourThreads)
{
    TempDir dir;
    RunResult sim = run_program(
        {TVCSIM_BINARY, "--families", "250", "--grid", "0:15:5", "--locus", "10", "--seed", "5", dir.path});
    ASSERT_EQ(sim.exit_status, 0) << sim.err;
    auto block = [](const std::string& err) {
        std::size_t at = err.find("tvcscan: the null model at ");
        return at == std::string::npos ? std::string() : err.substr(at, err.find("polygenic share", at) - at);
    };
    std::string first_block, first_table;
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        const std::string table = std::string("null_") + threads + ".tsv";
        RunResult r = run_program({TVCSCAN_BINARY, "--threads", threads, "--null-summary", table, "pheno_info.txt",
                                   "mibd.txt", "trans.txt", "lrt.txt"},
                                  dir.path);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        ASSERT_NE(block(r.err).find("  s2p "), std::string::npos) << r.err;
        if (first_table.empty()) {
            first_block = block(r.err);
            first_table = read_file(dir.file(table));
            continue;
        }
        EXPECT_EQ(block(r.err), first_block);
        EXPECT_EQ(read_file(dir.file(table)), first_table);
    }
}

// Beyond a thousand null parameters the summary costs more than a short
// scan: formed only when its file is asked for, and the block says so.
TEST(NullSummary, LargeNullModelsOnlyWhenItsFileIsAskedFor)
{
    TempDir dir;
    RunResult sim = run_program(
        {TVCSIM_BINARY, "--families", "400", "--grid", "0:0:5", "--locus", "0", "--seed", "5", dir.path});
    ASSERT_EQ(sim.exit_status, 0) << sim.err;
    RunResult unasked = run_program({TVCSCAN_BINARY, "pheno_info.txt", "mibd.txt", "t0", "l0"}, dir.path);
    ASSERT_EQ(unasked.exit_status, 0) << unasked.err;
    EXPECT_NE(unasked.err.find("beyond 1000 its observed information is formed only with --null-summary FILE"),
              std::string::npos)
        << unasked.err;
    EXPECT_EQ(unasked.err.find("  s2p "), std::string::npos) << unasked.err;
    RunResult asked =
        run_program({TVCSCAN_BINARY, "--null-summary", "null.tsv", "pheno_info.txt", "mibd.txt", "t1", "l1"}, dir.path);
    ASSERT_EQ(asked.exit_status, 0) << asked.err;
    EXPECT_NE(asked.err.find("  s2p "), std::string::npos) << asked.err;
    EXPECT_EQ(read_file(dir.file("l0")), read_file(dir.file("l1")));
}

}  // namespace
