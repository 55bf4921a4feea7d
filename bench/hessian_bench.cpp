// hessian_bench: the minimiser's dense passes over H, the solo pass against
// the range forms that threads split it into, run one range after another,
// in ns per stored entry of H; and the pieces of rows by columns of chunks that
// a pipelining team runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "numerics/hessian_passes.h"

namespace {

const char* const kUsage =
    "usage: hessian_bench [--sizes LIST] [--ranges N]\n"
    "Times the product and the update-and-product over a random H, each as the\n"
    "solo pass and as the range forms over N ranges one after another, for\n"
    "every vector form this processor runs; prints ns per stored entry. Then\n"
    "both passes as pieces: 16 ranges of rows of about equal entries, each over\n"
    "chunks of 64 columns, one piece after another.\n"
    "\n"
    "  --sizes LIST   sizes of H, comma separated (1533,3000)\n"
    "  --ranges N     ranges of rows (16)\n"
    "  --help         this text\n";

constexpr int kPieceRows = 16;     // ranges of rows of the pieces
constexpr int kPieceColumns = 64;  // columns of a chunk
constexpr double kMinSeconds = 0.3;  // per figure, the fastest of its repeats

const char* name(PassKind kind)
{
    return kind == PassKind::avx512 ? "AVX-512" : kind == PassKind::avx2 ? "AVX2" : "plain";
}

// Fastest time of run() in seconds, repeated for at least kMinSeconds.
template <typename Run>
double fastest(Run run)
{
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
    std::vector<std::string> pieces_table;
    for (int n : sizes) {
        long entries = static_cast<long>(n) * (n + 1) / 2;
        std::vector<double> cells(entries + 1), v(n + 1), s(n + 1), q(n + 1), t(n + 1), out(n + 1);
        std::uint64_t state = 12345;
        auto next = [&state] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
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
                int first = 1 + static_cast<int>(static_cast<long>(n) * k / range_count) / block * block;
                if (first <= n && (starts.empty() || first > starts.back()))
                    starts.push_back(first);
            }
            starts.push_back(n + 1);
            int ranges = static_cast<int>(starts.size()) - 1;

            double product = fastest([&] { hessian_product(kind, cells.data(), n, v.data(), out.data()); });
            double outputs = fastest([&] {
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
            double update_rows = fastest([&] {
                for (int k = 0; k < ranges; k++)
                    hessian_update_rows(kind, cells.data(), s.data(), q.data(), t.data(), starts[k],
                                        starts[k + 1] - 1);
            });
            // Pieces: ranges ending at multiples of 8 (or n) near n·√(k/16), so
            // that each holds about the same number of entries.
            std::vector<int> ends;
            for (int k = 1; k <= kPieceRows; k++) {
                int last = k == kPieceRows ? n : static_cast<int>(n * std::sqrt(k / double(kPieceRows))) / 8 * 8;
                if (last >= 1 && (ends.empty() || last > ends.back()))
                    ends.push_back(last);
            }
            std::vector<double> own(n + 1);
            auto pieces = [&](const double* us) {
                std::fill(own.begin(), own.end(), 0.0);
                for (std::size_t u = 0; u < ends.size(); u++) {
                    int first = u == 0 ? 1 : ends[u - 1] + 1;
                    for (int from = 1; from <= ends[u]; from += kPieceColumns)
                        hessian_rows_columns(kind, cells.data(), n, v.data(), out.data(), own.data(), us, q.data(),
                                             t.data(), first, ends[u], from, std::min(n, from + kPieceColumns - 1));
                }
            };
            double product_pieces = fastest([&] { pieces(nullptr); });
            double update_pieces = fastest([&] { pieces(s.data()); });
            double ns = 1e9 / static_cast<double>(entries);
            std::printf("%-8s %6d %7d  %9.3f %9.3f %6.2f  %9.3f %9.3f %9.3f %6.2f\n", name(kind), n, ranges,
                        product * ns, outputs * ns, outputs / product, update * ns, update_outputs * ns,
                        update_rows * ns, (update_outputs + update_rows) / update);
            char line[160];
            std::snprintf(line, sizeof line, "%-8s %6d %7d  %9.3f %9.3f %6.2f  %9.3f %9.3f %6.2f\n", name(kind), n,
                          static_cast<int>(ends.size()), product * ns, product_pieces * ns, product_pieces / product,
                          update * ns, update_pieces * ns, update_pieces / update);
            pieces_table.push_back(line);
        }
    }
    std::printf("ns per stored entry of H; the range forms run one range after another.\n"
                "UPDATE is the solo update and product; OUTPUTS its outputs from the updated\n"
                "entries and +ROWS the updates of the rows that follow them.\n\n");
    std::printf("%-8s %6s %7s  %9s %9s %6s  %9s %9s %6s\n", "FORM", "N", "RANGES", "PRODUCT", "PIECES", "RATIO",
                "UPDATE", "PIECES", "RATIO");
    for (const std::string& line : pieces_table)
        std::fputs(line.c_str(), stdout);
    std::printf("PIECES: the pass as ranges of rows of about equal entries, each over chunks\n"
                "of %d columns in turn, one after another on one thread.\n", kPieceColumns);
    return 0;
}
