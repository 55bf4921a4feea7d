// The test that a null fit carries over to a position with other pair
// matrices: when it says so, a fresh fit there repeats the first bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scan/null_fit.h"
#include "model/model_fixture.h"
#include "numerics/arrays.h"

namespace {

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// Each case changes one cell of M or P (both triangles) of the random data
// set after its null fit was kept, and says whether the fit carries over.
// The fit runs s2p far below 1 in its line searches, where exp(−40)·M shows
// in Σ: a new M is then evaluated again, and a change of one ulp still gives
// the same values while a change of ½ does not. P also enters the gradient
// directly, so any change of it forbids the reuse. Whenever the fit carries
// over, a fresh null fit at the new matrices must find the same estimates by
// the same evaluations.
TEST(NullFitCarriesOver, OnlyWhenAFreshFitWouldRepeatIt)
{
    struct Case {
        const char* name;
        bool change_p;  // else M
        double delta;   // added to the cell; 0 leaves it, a tiny delta moves it by about one ulp
        // The record's first evaluation marked as made at a tiny s2p, where
        // the new M shows in Σ, so that it is evaluated again; and with its
        // value spoilt in the last bit.
        bool tiny_s2p;
        bool spoilt_value;
        bool carries_over;
        // That evaluation's console text other than what it writes again.
        bool spoilt_console = false;
    };
    const Case cases[] = {
        {"nothing changed", false, 0.0, false, false, true},
        {"M by one ulp", false, 1e-17, false, false, true},
        {"M by a half", false, 0.5, false, false, false},
        {"P by one ulp", true, 1e-17, false, false, false},
        {"M by one ulp, one evaluation again", false, 1e-17, true, false, true},
        {"M by one ulp, one evaluation again, another value", false, 1e-17, true, true, false},
        {"M by one ulp, one evaluation again, another console text", false, 1e-17, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledDataSet installed(random_data_set(11, 8, 2, 4, 1, 30));
        std::string console;
        ws()->kit.console_buffer = &console;
        const long n = installed_run().Ep + installed_run().EL + 1;
        double* x = dvector(1, n);
        NullFit first;
        fit_null_model(*ws(), x, kFamilyModelFit, &first);
        ASSERT_FALSE(first.evaluations[0].gradient);
        if (c.tiny_s2p)
            first.evaluations[0].s2p = 1e-30;
        if (c.spoilt_value)
            first.evaluations[0].value = std::nextafter(first.evaluations[0].value, 0.0);
        if (c.spoilt_console)
            first.evaluations[0].console += "a line the evaluation does not write again\n";

        // Family 1, members 1 and 2.
        const int k = installed_run().Eki[1];
        double** cells = c.change_p ? ws()->ESigmaP : ws()->ESigmaM;
        double moved = c.delta == 0.0 ? cells[1][2]
                                      : (c.delta < 1e-15 ? std::nextafter(cells[1][2], 1.0) : cells[1][2] + c.delta);
        cells[1][2] = moved;
        cells[1][k + 1] = moved;
        EXPECT_EQ(null_fit_carries_over(*ws(), first, kFamilyModelFit), c.carries_over);
        if (null_fit_carries_over(*ws(), first, kFamilyModelFit)) {
            NullFit fresh;
            fit_null_model(*ws(), x, kFamilyModelFit, &fresh);
            EXPECT_TRUE(same_bits(fresh.estimates, first.estimates));
            EXPECT_EQ(fresh.iterations, first.iterations);
            EXPECT_EQ(fresh.evaluations.size(), first.evaluations.size());
            EXPECT_TRUE(same_bits(fresh.points, first.points));
            EXPECT_EQ(fresh.console, first.console);
        }
        free_dvector(x, 1, n);
        ws()->kit.console_buffer = nullptr;
    }
}

}  // namespace
