// Tests that a fit's workspace holds all of its state: a fit whose every
// evaluation is interleaved with evaluations of another fit, in another
// workspace at other pair matrices, a point of its own and a console of its
// own, reaches the bits, the iterations and the console text of the same
// fit alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/fit_workspace.h"
#include "model/gradient.h"
#include "model/loglik.h"
#include "model/model_fixture.h"
#include "model/parameters.h"
#include "numerics/arrays.h"
#include "numerics/lbfgs.h"
#include "numerics/minimize.h"
#include "support/bits.h"

namespace {

// A fit in own, every evaluation preceded by the other fit's objective and
// gradient at its point in other.
struct Interleaved {
    FitWorkspace* own;
    FitWorkspace* other;
    std::vector<double> other_point;  // a full vector
    std::vector<double> other_gradient;
};

void disturb(Interleaved& f)
{
    logL(f.other_point.data(), f.other);
    d1logL(f.other_point.data(), f.other_gradient.data(), f.other);
}

double interleaved_logL1(double* z, void* ctx)
{
    auto& f = *static_cast<Interleaved*>(ctx);
    disturb(f);
    return logL1(z, f.own);
}

void interleaved_d1logL1(double* z, double* g, void* ctx)
{
    auto& f = *static_cast<Interleaved*>(ctx);
    disturb(f);
    d1logL1(z, g, f.own);
}

struct NullFitResult {
    std::vector<double> z;
    double value = 0.0;
    int iterations = 0;
    std::string console;
};

// The null fit from the fixed start with either minimiser, its objective
// and gradient given with their context.
NullFitResult fit_null(objective_fn f, gradient_fn df, void* ctx, FitWorkspace& w, bool limited)
{
    NullFitResult r;
    const int n = w.run->Ep + w.run->EL + 1;
    r.z.assign(static_cast<std::size_t>(n) + 1, 0.0);
    null_fit_start(*w.run, r.z.data());
    w.kit.console_buffer = &r.console;
    w.kit.ludcmp_reported = 0;
    if (limited)
        lbfgs(r.z.data(), n, 5, 1e-12, &r.iterations, &r.value, f, df, ctx, w.kit);
    else
        dfpmin(r.z.data(), n, 1e-12, &r.iterations, &r.value, f, df, ctx, w.kit);
    w.kit.console_buffer = nullptr;
    return r;
}

TEST(FitWorkspace, AFitInterleavedWithAnotherInItsOwnWorkspaceGivesItsOwnBits)
{
    TestDataSet set = random_data_set(71, 30, 1, 4, 1, 40);
    // A family with M = −I and P = 0: sound in the null fit (Σ = (1 − e⁻⁴⁰)·I),
    // all zeros in the other fit at s2m = 1, which writes its singular-matrix
    // lines into its own console.
    TestFamily zero_row;
    zero_row.y = {0.4, 1.9};
    zero_row.x = {0.1, -0.2};
    zero_row.M = {-1.0, 0.0, 0.0, -1.0};
    zero_row.P = {0.0, 0.0, 0.0, 0.0};
    set.families.insert(set.families.begin() + 4, zero_row);
    InstalledDataSet data(set);
    const RunData& run = *ws()->run;
    const long kk = static_cast<long>(run.Ekmax) * run.Ekmax;
    double** pairs_m = ws()->ESigmaM;
    double** pairs_p = ws()->ESigmaP;

    // The other fit's pair matrices: M and P halved, but for that family.
    double** other_m = dmatrix(1, run.En, 1, kk);
    double** other_p = dmatrix(1, run.En, 1, kk);
    for (int i = 1; i <= run.En; i++)
        for (long c = 0; c <= kk; c++) {
            const double half = i == 5 ? 1.0 : 0.5;
            other_m[i][c] = half * pairs_m[i][c];
            other_p[i][c] = half * pairs_p[i][c];
        }
    FitWorkspace* other = new_fit_workspace(run);
    other->ESigmaM = other_m;
    other->ESigmaP = other_p;
    std::string other_console;
    other->kit.console_buffer = &other_console;
    other->kit.ludcmp_reported = -1;

    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "limited-memory" : "dense");
        const NullFitResult alone = fit_null(logL1, d1logL1, ws(), *ws(), limited);

        FitWorkspace* own = new_fit_workspace(run);
        own->ESigmaM = pairs_m;
        own->ESigmaP = pairs_p;
        Interleaved f{own, other, random_full_vector(5), {}};
        f.other_point[static_cast<std::size_t>(run.Ep) + 1] = 0.0;  // s2m = 1
        f.other_gradient.assign(f.other_point.size(), 0.0);
        const NullFitResult interleaved = fit_null(interleaved_logL1, interleaved_d1logL1, &f, *own, limited);
        EXPECT_TRUE(same_bits(interleaved.z, alone.z));
        EXPECT_TRUE(same_bits(interleaved.value, alone.value));
        EXPECT_EQ(interleaved.iterations, alone.iterations);
        EXPECT_EQ(interleaved.console, alone.console);
        // The other fit wrote its own lines, and only there.
        EXPECT_EQ(alone.console, "");
        EXPECT_NE(other_console.find("Singular matrix in routine LUDCMP!!!\n"), std::string::npos);
        other_console.clear();
        delete_fit_workspace(own);
    }
    delete_fit_workspace(other);
    free_dmatrix(other_m, 1, run.En, 1, kk);
    free_dmatrix(other_p, 1, run.En, 1, kk);
}

}  // namespace
