// hessian_bench: the minimiser's dense passes over H, the solo pass against
// the range forms that threads split it into, run one range after another,
// in ns per stored entry of H.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "numerics/hessian_passes.h"

namespace {

// Measures what it costs to split a dense pass over a packed triangular matrix into row ranges,
// before any thread is involved. For each size main fills the matrix and its vectors from a fixed
// generator, then goes through the vector forms the processor supports. For each form it builds a
// list of range starts and hands five closures to fastest(): two solo passes and three loops over
// ranges. The times are scaled by the number of stored entries, so rows for different sizes can be
// compared directly.
const char* const kUsage =
    "usage: hessian_bench [--sizes LIST] [--ranges N]\n"
    "Times the product and the update-and-product over a random H, each as the\n"
    "solo pass and as the range forms over N ranges one after another, for\n"
    "every vector form this processor runs; prints ns per stored entry.\n"
    "\n"
    "  --sizes LIST   sizes of H, comma separated (1533,3000)\n"
    "  --ranges N     ranges of rows (16)\n"
    "  --help         this text\n";

constexpr double kMinSeconds = 0.3;  // per figure, the fastest of its repeats

const char* name(PassKind kind)
{
    return kind == PassKind::avx512 ? "AVX-512" : kind == PassKind::avx2 ? "AVX2" : "plain";
}

// Fastest time of run() in seconds, repeated for at least kMinSeconds.
template <typename Run>
double fastest(Run run)
{
    // The start value is larger than any real time, so the first run replaces it. The loop tests
    // at its end, so even a pass longer than the limit runs once; a pass of 0.12 s runs three
    // times, for 0.36 s in total.
    double best = 1e300, total = 0.0;
    do {
        auto start = std::chrono::steady_clock::now();
        run();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
        total += seconds;
    } while (total < kMinSeconds);
    return best;
}

std::vector<int> parse_sizes(const char* text)
{
    std::vector<int> sizes;
    for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        // An empty item leaves end at p. A number too large for long comes back as LONG_MAX and
        // fails the upper bound, so the narrowing to int below cannot lose digits.
        if (end == p || n < 1 || n > 100000 || (*end != ',' && *end != '\0')) {
            std::fprintf(stderr, "hessian_bench: --sizes wants sizes from 1 to 100000, comma separated: %s\n", text);
            std::exit(2);
        }
        sizes.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes = {1533, 3000};
    int range_count = 16;
    for (int a = 1; a < argc; a++) {
        std::string arg = argv[a];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--sizes" && a + 1 < argc) {
            sizes = parse_sizes(argv[++a]);
        } else if (arg == "--ranges" && a + 1 < argc) {
            range_count = std::atoi(argv[++a]);
            // Text that is not a number becomes 0 in atoi and is refused here with the other
            // values out of range.
            if (range_count < 1 || range_count > 1000) {
                std::fprintf(stderr, "hessian_bench: --ranges wants 1 to 1000: %s\n", argv[a]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "hessian_bench: unknown option or missing value: %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }

    std::printf("%-8s %6s %7s  %9s %9s %6s  %9s %9s %9s %6s\n", "FORM", "N", "RANGES", "PRODUCT", "OUTPUTS",
                "RATIO", "UPDATE", "OUTPUTS", "+ROWS", "RATIO");
    for (int n : sizes) {
        // One triangle with its diagonal: n = 3 gives 6 entries. The product is formed in long
        // because 100000 * 100001 does not fit an int. The arrays get one element more than they
        // need because the vectors are filled from index 1.
        long entries = static_cast<long>(n) * (n + 1) / 2;
        std::vector<double> cells(entries + 1), v(n + 1), s(n + 1), q(n + 1), t(n + 1), out(n + 1);
        // The state restarts for each size, so a size gets the same numbers in every run, whatever
        // the other sizes are.
        std::uint64_t state = 12345;
        auto next = [&state] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            // The shift keeps the top 53 bits, which a double holds exactly; dividing by 2^53
            // gives [0, 1), and the result lies in [-0.5, 0.5).
            return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        };
        for (double& c : cells)
            c = next();
        for (int i = 1; i <= n; i++) {
            v[i] = next();
            s[i] = 1e-9 * next();  // small, so that repeated updates leave H bounded
            q[i] = next();
            t[i] = next();
        }
        for (PassKind kind : {PassKind::plain, PassKind::avx2, PassKind::avx512}) {
            if (!pass_kind_supported(kind))
                continue;
            // Ranges of about equal row counts, each starting at 1 + a multiple of the block.
            int block = hessian_output_block(kind);
            std::vector<int> starts;
            for (int k = 0; k < range_count; k++) {
                // With n = 1533, 16 ranges and a block of 8, k = 1 gives 1533 / 16 = 95, rounded
                // down to 88, so the range starts at row 89. k = 0 gives row 1.
                int first = 1 + static_cast<int>(static_cast<long>(n) * k / range_count) / block * block;
                // Rounding can map several k to the same start when n is small: n = 5 with a block
                // of 8 gives row 1 for each k, and a single range remains. The RANGES column shows
                // the count that is left, not the one asked for.
                if (first <= n && (starts.empty() || first > starts.back()))
                    starts.push_back(first);
            }
            // The end mark lets range k run from starts[k] to starts[k + 1] - 1, both included,
            // with the last one ending at row n.
            starts.push_back(n + 1);
            int ranges = static_cast<int>(starts.size()) - 1;

            double product = fastest([&] { hessian_product(kind, cells.data(), n, v.data(), out.data()); });
            double outputs = fastest([&] {
                // The three null pointers stand where the update's vectors go, so this loop is the
                // counterpart of the plain product.
                for (int k = 0; k < ranges; k++)
                    hessian_outputs(kind, cells.data(), n, v.data(), out.data(), nullptr, nullptr, nullptr,
                                    starts[k], starts[k + 1] - 1);
            });
            double update = fastest([&] {
                hessian_update_product(kind, cells.data(), n, v.data(), out.data(), s.data(), q.data(), t.data());
            });
            double update_outputs = fastest([&] {
                for (int k = 0; k < ranges; k++)
                    hessian_outputs(kind, cells.data(), n, v.data(), out.data(), s.data(), q.data(), t.data(),
                                    starts[k], starts[k + 1] - 1);
            });
            // The solo update does this work and the outputs in one call, so the last ratio adds
            // both range times before dividing.
            double update_rows = fastest([&] {
                for (int k = 0; k < ranges; k++)
                    hessian_update_rows(kind, cells.data(), s.data(), q.data(), t.data(), starts[k],
                                        starts[k + 1] - 1);
            });
            // For n = 1533 there are 1175811 entries, so a pass of 1 ms prints as 0.850.
            double ns = 1e9 / static_cast<double>(entries);
            std::printf("%-8s %6d %7d  %9.3f %9.3f %6.2f  %9.3f %9.3f %9.3f %6.2f\n", name(kind), n, ranges,
                        product * ns, outputs * ns, outputs / product, update * ns, update_outputs * ns,
                        update_rows * ns, (update_outputs + update_rows) / update);
        }
    }
    std::printf("ns per stored entry of H; the range forms run one range after another.\n"
                "UPDATE is the solo update and product; OUTPUTS its outputs from the updated\n"
                "entries and +ROWS the updates of the rows that follow them.\n");
    return 0;
}
