// tvcimport_bench: writes pedigrees and IBD tables of several sizes, imports
// each with tvcimport in a child process and prints the table's size, the
// time, the child's peak memory and the memory its pair values need.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Measures how an external import program scales with the number of families. For each size main
// has write_inputs create a data, a pedigree and an IBD file in a subfolder, takes the table's
// size and starts the program in a forked child with its output discarded. It prints the measured
// time and peak memory beside a computed figure for the pair values alone, then deletes the
// subfolder before the next size. The inputs follow from formulas without random numbers, so a
// given size and position count yield the same files each time.
const char* const kUsage =
    "usage: tvcimport_bench [--sizes LIST] [--positions N] [--folder DIR]\n"
    "Writes a pedigree of nuclear families (two parents without phenotypes and\n"
    "four children) and an IBD table with every pair and self pair at N\n"
    "positions for each number of families, imports it and prints one row.\n"
    "\n"
    "  --sizes LIST      numbers of families, comma separated (500,2000)\n"
    "  --positions N     positions of the table (200)\n"
    "  --folder DIR      where the files go (a new folder under /tmp)\n"
    "  --help            this text\n";

constexpr int kMembers = 6;   // two parents, four children
// Only the children have phenotypes, so the memory estimate counts their 4 * 5 / 2 = 10 pairs,
// self pairs included, rather than the 21 pairs in the table.
constexpr int kScanned = 4;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;

// Each row holds P0, P1 and P2 and sums to 1. Pairs of different children cycle through the four
// rows.
const char* const kSibRows[4] = {"0.25 0.5 0.25", "0 0 1", "1 0 0", "0.5 0.5 0"};

void write_inputs(const std::string& dir, int families, int positions)
{
    std::ofstream dat(dir + "/b.dat");
    dat << "T Q\nC AGE\nE\n";
    std::ofstream ped(dir + "/b.ped");
    for (int f = 1; f <= families; f++) {
        ped << "f" << f << " 1 0 0 1 x x\nf" << f << " 2 0 0 2 x x\n";
        // Child 3 of family 1 gets sex 2, trait (7 + 39) % 101 * 0.1 = 4.6 and age 20 + 4 = 24.
        // The parents above carry x in both of these columns.
        for (int c = 3; c <= kMembers; c++)
            ped << "f" << f << " " << c << " 1 2 " << 1 + c % 2 << " " << (f * 7 + c * 13) % 101 * 0.1 << " "
                << 20 + (f + c) % 30 << "\n";
    }
    std::ofstream ibd(dir + "/b.ibd");
    ibd << "FAMILY ID1 ID2 MARKER P0 P1 P2\n";
    for (int f = 1; f <= families; f++) {
        for (int k = 0; k < positions; k++) {
            double cm = 0.5 * k;
            for (int a = 1; a <= kMembers; a++) {
                // Starting b at a writes each pair once and includes the self pair, which makes 21
                // rows per family and position.
                for (int b = a; b <= kMembers; b++) {
                    // As a <= b, a <= 2 alone means that a parent is involved once the parents'
                    // own pair is dealt with. Children 3 and 4 of family 1 at k = 0 take row (1 +
                    // 0 + 12) % 4 = 1, "0 0 1".
                    const char* p = a == b ? "0 0 1" : a <= 2 && b <= 2 ? "1 0 0" : a <= 2 ? "0 1 0"
                                                                           : kSibRows[(f + k + a * b) % 4];
                    ibd << "f" << f << " " << a << " " << b << " " << cm << " " << p << "\n";
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes = {500, 2000};
    int positions = 200;
    std::string folder;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // --help is handled above because it is the one option without a value; from here on each
        // option takes the word after it.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "tvcimport_bench: %s needs a value\n", arg.c_str());
            return 2;
        }
        std::string value = argv[++i];
        if (arg == "--sizes") {
            sizes.clear();
            for (std::size_t at = 0; at <= value.size();) {
                std::size_t comma = value.find(',', at);
                // When no comma is left the length is huge and substr stops at the end of the
                // text.
                sizes.push_back(std::atoi(value.substr(at, comma - at).c_str()));
                if (comma == std::string::npos)
                    break;
                at = comma + 1;
            }
        } else if (arg == "--positions") {
            positions = std::atoi(value.c_str());
        } else if (arg == "--folder") {
            folder = value;
        } else {
            std::fprintf(stderr, "tvcimport_bench: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    // Remembered before folder is filled in: only a folder made here is removed at the end, while
    // one given with --folder stays.
    bool own_folder = folder.empty();
    if (own_folder) {
        std::string name = "/tmp/tvcimport-bench-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // writable buffer.
        if (mkdtemp(name.data()) == nullptr) {
            std::perror("tvcimport_bench: mkdtemp");
            return 1;
        }
        folder = name;
    }

    std::printf("%9s %9s %12s %10s %9s %12s %12s\n", "FAMILIES", "POSITIONS", "ROWS", "TABLE_MIB", "SECONDS",
                "PEAK_RSS_MIB", "PAIRS_MIB");
    for (int families : sizes) {
        std::string dir = folder + "/f" + std::to_string(families);
        // Clears what an earlier run left. With --folder this also deletes an existing subfolder
        // of the same name, such as f500, with its contents.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        write_inputs(dir, families, positions);
        // The streams in write_inputs were closed when it returned, so the size covers the
        // complete table.
        double table_mib = static_cast<double>(std::filesystem::file_size(dir + "/b.ibd")) / kBytesPerMiB;
        // 500 families at 200 positions give 2100000 rows, the header line not counted. The first
        // factor is widened so that the product is not formed in int.
        long long rows = static_cast<long long>(families) * positions * kMembers * (kMembers + 1) / 2;
        // At 8 bytes a value, 500 families at 200 positions need 8000000 bytes, printed as 7.6
        // MiB.
        double pairs_mib = static_cast<double>(families) * positions * kScanned * (kScanned + 1) / 2 * 8 / kBytesPerMiB;

        // The fork copies the stdio buffer, and the child's freopen would write any unflushed rows
        // a second time.
        std::fflush(stdout);
        auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0 || std::freopen("/dev/null", "w", stdout) == nullptr)
                _exit(127);
            // The names are relative because the child has already entered dir. If execl returns
            // it has failed, and 127 reaches the parent as a failed import.
            execl(TVCIMPORT_BINARY, "tvcimport", "--ped", "b.ped", "--dat", "b.dat", "--ibd", "b.ibd", "--trait",
                  "Q", "--covariates", "AGE", "out", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "tvcimport_bench: tvcimport failed for %d families\n", families);
            return 1;
        }
        // ru_maxrss is in KiB on Linux, hence the single division to get MiB.
        std::printf("%9d %9d %12lld %10.1f %9.2f %12.1f %12.1f\n", families, positions, rows, table_mib, seconds,
                    usage.ru_maxrss / 1024.0, pairs_mib);
        std::fflush(stdout);
        std::filesystem::remove_all(dir);
    }
    if (own_folder)
        std::filesystem::remove_all(folder);
    return 0;
}
