// Tests of the minimiser's passes shared out to a fit's team: the product and
// the update of the inverse Hessian to the bit as one thread forms them,
// whatever the number of helpers and the size.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "model/fit_team.h"
#include "model/fit_workspace.h"
#include "numerics/hessian_passes.h"
#include "numerics/minimize.h"
#include "support/bits.h"

namespace {

struct Problem {
    std::vector<double> cells, v, s, q, t;
};

// Entries of widely varying magnitude, so that a sum taken in another order
// comes out with other bits.
Problem random_problem(int n, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-20, 20);
    auto draw = [&] { return std::ldexp(unit(rng), exponent(rng)); };
    Problem p;
    p.cells.resize(static_cast<std::size_t>(n) * (n + 1) / 2 + 1);
    for (double& c : p.cells)
        c = draw();
    for (auto* vec : {&p.v, &p.s, &p.q, &p.t}) {
        vec->resize(static_cast<std::size_t>(n) + 1);
        for (double& x : *vec)
            x = draw();
    }
    return p;
}

// The team's pass, if it takes it, else the solo pass.
void team_pass(const FitWorkspace& w, int n, Problem& p, std::vector<double>& out, bool update)
{
    PassRequest request{best_pass_kind(), p.cells.data(), n, p.v.data(), out.data(),
                        update ? p.s.data() : nullptr, update ? p.q.data() : nullptr, update ? p.t.data() : nullptr};
    const PassSharing sharing = w.kit.pass_sharing;
    ASSERT_NE(sharing.run, nullptr);
    EXPECT_TRUE(sharing.run(sharing.context, request)) << "the team left the pass to one thread";
}

}  // namespace

// Sizes around the vector blocks and the pass's column chunks, with helpers
// from the fewest that share a pass to more than there are rows: out and
// the updated H bit for bit those of the one-thread passes, several passes
// in a row as a fit runs them, each reading the H the one before updated.
TEST(FitTeamPasses, ProductAndUpdateAreTheSoloPassesBitForBit)
{
    RunData run;
    run.En = 64;  // a team needs families to exist
    FitWorkspace w;
    w.run = &run;
    for (int helpers : {2, 3, 7, 15}) {
        FitTeam* team = start_fit_team(run, helpers);
        ASSERT_NE(team, nullptr);
        share_passes(w, team);
        // The helpers count once they run.
        while (fit_team_helpers(team) < helpers) {
        }
        for (int n : {1, 2, 7, 8, 9, 17, 63, 64, 65, 129, 203, 517}) {
            Problem shared = random_problem(n, 1000 * helpers + n);
            Problem solo = shared;
            std::vector<double> out_shared(static_cast<std::size_t>(n) + 1, -7.0);
            std::vector<double> out_solo(static_cast<std::size_t>(n) + 1, -7.0);
            for (int round = 1; round <= 3; round++) {
                const bool update = round != 2;
                team_pass(w, n, shared, out_shared, update);
                if (update)
                    hessian_update_product(best_pass_kind(), solo.cells.data(), n, solo.v.data(), out_solo.data(),
                                           solo.s.data(), solo.q.data(), solo.t.data());
                else
                    hessian_product(best_pass_kind(), solo.cells.data(), n, solo.v.data(), out_solo.data());
                EXPECT_TRUE(same_bits(out_shared, out_solo))
                    << "n=" << n << ", " << helpers << " helpers, pass " << round << (update ? " (update)" : "");
                // The next pass multiplies the last one's output, as the
                // minimiser's direction does.
                shared.v = out_shared;
                solo.v = out_solo;
                shared.v[0] = solo.v[0] = 0.0;
            }
            // The updates are written in the background; each pass settles
            // the one before, and H is whole once settled.
            w.kit.pass_sharing.settle(w.kit.pass_sharing.context);
            EXPECT_TRUE(same_bits(shared.cells, solo.cells)) << "n=" << n << ", " << helpers << " helpers";
        }
        share_passes(w, nullptr);
        close_fit_team(team);
    }
}
