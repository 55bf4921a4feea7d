// The minimiser's dense passes, each form against the plain loops over the
// whole symmetric matrix, bit for bit, at sizes around every block boundary;
// and the range forms that threads split them into, against the solo passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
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

// Sizes around every block and tile boundary of the vector forms.
std::vector<int> test_sizes()
{
    std::vector<int> sizes;
    for (int n = 1; n <= 41; n++)
        sizes.push_back(n);
    for (int n : {63, 64, 65, 127, 128, 129, 203})
        sizes.push_back(n);
    return sizes;
}

// The kinds this processor runs, saying which it skips.
std::vector<PassKind> kinds_run()
{
    std::vector<PassKind> kinds;
    for (PassKind kind : {PassKind::plain, PassKind::avx2, PassKind::avx512}) {
        if (pass_kind_supported(kind))
            kinds.push_back(kind);
        else
            std::printf("HessianPasses: this processor has no %s; that form is not run\n", name(kind));
    }
    return kinds;
}

// A random H and vectors v, s, q, t of size n, 1-based.
struct Problem {
    std::vector<double> cells, v, s, q, t;
};

Problem random_problem(int n)
{
    Deviates d{static_cast<std::uint64_t>(n) * 7919u + 17u};
    Problem p{std::vector<double>(at(n + 1, 0) + 1), std::vector<double>(n + 1), std::vector<double>(n + 1),
              std::vector<double>(n + 1), std::vector<double>(n + 1)};
    for (double& c : p.cells)
        c = d.next();
    for (int i = 1; i <= n; i++) {
        p.v[i] = d.next();
        p.s[i] = d.next();
        p.q[i] = d.next();
        p.t[i] = d.next();
    }
    return p;
}

TEST(HessianPasses, EveryFormGivesThePlainLoopsBitsAtEverySize)
{
    std::vector<PassKind> kinds = kinds_run();
    for (PassKind kind : kinds) {
        for (int n : test_sizes()) {
            SCOPED_TRACE(std::string(name(kind)) + ", n = " + std::to_string(n));
            Problem p = random_problem(n);
            const std::vector<double>& cells = p.cells;
            std::vector<double> out(n + 1, 0.0);
            std::vector<double> h = cells;
            hessian_product(kind, h.data(), n, p.v.data(), out.data());
            EXPECT_TRUE(same_bits(out, plain_product(cells, n, p.v))) << "product";
            EXPECT_TRUE(same_bits(h, cells)) << "the product changed H";

            // The update entry by entry, H_ij + (s_i·q_j + t_i·s_j), then the product.
            std::vector<double> updated = cells;
            for (int i = 1; i <= n; i++)
                for (int j = 1; j <= i; j++)
                    updated[at(i, j)] = cells[at(i, j)] + (p.s[i] * p.q[j] + p.t[i] * p.s[j]);
            std::fill(out.begin(), out.end(), 0.0);
            hessian_update_product(kind, h.data(), n, p.v.data(), out.data(), p.s.data(), p.q.data(), p.t.data());
            EXPECT_TRUE(same_bits(h, updated)) << "update";
            EXPECT_TRUE(same_bits(out, plain_product(updated, n, p.v))) << "product after the update";
        }
    }
    EXPECT_GE(kinds.size(), 1u);
}

// Partitions of 1..n into ranges (first, last) that threads might be given:
// the whole, single rows, runs of the output block starting at 1 + a multiple
// of it, and random lengths (1, just under, at and over a block, long ones).
std::vector<std::vector<std::pair<int, int>>> partitions(int n, int block, Deviates& d)
{
    std::vector<std::vector<std::pair<int, int>>> all(4);
    all[0].push_back({1, n});
    for (int r = 1; r <= n; r++)
        all[1].push_back({r, r});
    const int lengths[] = {1, 2, block - 1, block, block + 1, 2 * block, 3 * block + 2, 5 * block};
    for (int first = 1; first <= n;) {
        int blocks = 1 + static_cast<int>(d.state >> 40) % 4;
        d.next();
        int last = std::min(n, first + blocks * block - 1);
        all[2].push_back({first, last});
        first = last + 1;
    }
    for (int first = 1; first <= n;) {
        int last = std::min(n, first + lengths[(d.state >> 40) % 8] - 1);
        d.next();
        all[3].push_back({first, last});
        first = last + 1;
    }
    return all;
}

std::string shown(const std::vector<std::pair<int, int>>& ranges)
{
    std::string text;
    for (auto [first, last] : ranges)
        text += " " + std::to_string(first) + ".." + std::to_string(last);
    return text;
}

TEST(HessianPasses, OutputsOverAnyPartitionGiveTheSoloPassBits)
{
    constexpr double kUntouched = -1.25e300;  // in out outside the range given
    for (PassKind kind : kinds_run()) {
        for (int n : test_sizes()) {
            Problem p = random_problem(n);
            std::vector<double> h = p.cells;
            std::vector<double> product(n + 1, 0.0), after_update(n + 1, 0.0);
            hessian_product(kind, h.data(), n, p.v.data(), product.data());
            hessian_update_product(kind, h.data(), n, p.v.data(), after_update.data(), p.s.data(), p.q.data(),
                                   p.t.data());
            Deviates d{static_cast<std::uint64_t>(n) * 104729u + 3u};
            for (const auto& ranges : partitions(n, hessian_output_block(kind), d)) {
                SCOPED_TRACE(std::string(name(kind)) + ", n = " + std::to_string(n) + ", ranges" + shown(ranges));
                for (bool update : {false, true}) {
                    const double* s = update ? p.s.data() : nullptr;
                    std::vector<double> cells = p.cells, out(n + 1, 0.0);
                    for (auto [first, last] : ranges) {
                        std::vector<double> part(n + 1, kUntouched);
                        hessian_outputs(kind, cells.data(), n, p.v.data(), part.data(), s, p.q.data(), p.t.data(),
                                        first, last);
                        for (int r = 0; r <= n; r++) {
                            if (r >= first && r <= last)
                                out[r] = part[r];
                            else if (part[r] != kUntouched)
                                ADD_FAILURE() << "range " << first << ".." << last << " wrote out[" << r << "]";
                        }
                    }
                    EXPECT_TRUE(same_bits(out, update ? after_update : product)) << (update ? "update" : "product");
                    EXPECT_TRUE(same_bits(cells, p.cells)) << "the outputs changed H";
                }
            }
        }
    }
}

TEST(HessianPasses, UpdateRowsOverAnyPartitionGiveTheSoloUpdate)
{
    for (PassKind kind : kinds_run()) {
        for (int n : test_sizes()) {
            Problem p = random_problem(n);
            std::vector<double> solo = p.cells, out(n + 1, 0.0);
            hessian_update_product(kind, solo.data(), n, p.v.data(), out.data(), p.s.data(), p.q.data(), p.t.data());
            Deviates d{static_cast<std::uint64_t>(n) * 15485863u + 5u};
            for (const auto& ranges : partitions(n, hessian_output_block(kind), d)) {
                SCOPED_TRACE(std::string(name(kind)) + ", n = " + std::to_string(n) + ", rows" + shown(ranges));
                std::vector<double> cells = p.cells;
                // Last range first: no range may lean on another being done.
                for (auto range = ranges.rbegin(); range != ranges.rend(); ++range)
                    hessian_update_rows(kind, cells.data(), p.s.data(), p.q.data(), p.t.data(), range->first,
                                        range->second);
                EXPECT_TRUE(same_bits(cells, solo));
            }
        }
    }
}

}  // namespace
