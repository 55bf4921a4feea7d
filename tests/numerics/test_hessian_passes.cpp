// The minimiser's dense passes, each form against the plain loops over the
// whole symmetric matrix, bit for bit, at sizes around every block boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "numerics/hessian_passes.h"

namespace {

// Deterministic deviates in [−1, 1), some of them far smaller or larger, so
// that rounding differs from one order of summation to another.
struct Deviates {
    std::uint64_t state;
    double next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        double u = static_cast<double>(state >> 11) / 9007199254740992.0;
        double scale = (state >> 8) % 7 == 0 ? 1e6 : ((state >> 8) % 5 == 0 ? 1e-6 : 1.0);
        return (2.0 * u - 1.0) * scale;
    }
};

long at(int i, int j)
{
    return static_cast<long>(i) * (i - 1) / 2 + j;  // i ≥ j
}

double entry(const std::vector<double>& cells, int i, int j)
{
    return i >= j ? cells[at(i, j)] : cells[at(j, i)];
}

// Row i of H·v summed over j = 1..n in increasing order from 0.
std::vector<double> plain_product(const std::vector<double>& cells, int n, const std::vector<double>& v)
{
    std::vector<double> out(n + 1, 0.0);
    for (int i = 1; i <= n; i++) {
        double sum = 0.0;
        for (int j = 1; j <= n; j++)
            sum += entry(cells, i, j) * v[j];
        out[i] = sum;
    }
    return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

const char* name(PassKind kind)
{
    return kind == PassKind::avx512 ? "AVX-512" : kind == PassKind::avx2 ? "AVX2" : "plain";
}

TEST(HessianPasses, EveryFormGivesThePlainLoopsBitsAtEverySize)
{
    std::vector<int> sizes;
    for (int n = 1; n <= 41; n++)
        sizes.push_back(n);
    for (int n : {63, 64, 65, 127, 128, 129, 203})
        sizes.push_back(n);
    int kinds_run = 0;
    for (PassKind kind : {PassKind::plain, PassKind::avx2, PassKind::avx512}) {
        if (!pass_kind_supported(kind)) {
            std::printf("HessianPasses: this processor has no %s; that form is not run\n", name(kind));
            continue;
        }
        kinds_run++;
        for (int n : sizes) {
            SCOPED_TRACE(std::string(name(kind)) + ", n = " + std::to_string(n));
            Deviates d{static_cast<std::uint64_t>(n) * 7919u + 17u};
            std::vector<double> cells(at(n + 1, 0) + 1), v(n + 1), s(n + 1), q(n + 1), t(n + 1);
            for (double& c : cells)
                c = d.next();
            for (int i = 1; i <= n; i++) {
                v[i] = d.next();
                s[i] = d.next();
                q[i] = d.next();
                t[i] = d.next();
            }

            std::vector<double> out(n + 1, 0.0);
            std::vector<double> h = cells;
            hessian_product(kind, h.data(), n, v.data(), out.data());
            EXPECT_TRUE(same_bits(out, plain_product(cells, n, v))) << "product";
            EXPECT_TRUE(same_bits(h, cells)) << "the product changed H";

            // The update entry by entry, H_ij + (s_i·q_j + t_i·s_j), then the product.
            std::vector<double> updated = cells;
            for (int i = 1; i <= n; i++)
                for (int j = 1; j <= i; j++)
                    updated[at(i, j)] = cells[at(i, j)] + (s[i] * q[j] + t[i] * s[j]);
            std::fill(out.begin(), out.end(), 0.0);
            hessian_update_product(kind, h.data(), n, v.data(), out.data(), s.data(), q.data(), t.data());
            EXPECT_TRUE(same_bits(h, updated)) << "update";
            EXPECT_TRUE(same_bits(out, plain_product(updated, n, v))) << "product after the update";
        }
    }
    EXPECT_GE(kinds_run, 1);
}

}  // namespace
