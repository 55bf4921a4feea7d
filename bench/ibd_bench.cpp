// The IBD benchmark: tvcibd on simulated nuclear families of 2 to 6 sibs,
// parents genotyped or not, with 20 markers of 6 alleles or 400 SNPs, with
// and without --grid 1: seconds, seconds per family and position, and the
// child's peak memory, at one thread and at all cores. Run by hand; it is
// not a test.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_folder.h"

namespace {

// Generates pedigree, data and map files for random families and times an external program on
// them. For each combination of marker set, parent typing and family count, main writes one data
// set into a folder that it empties first, then runs the program on it for each grid setting and
// thread count. run_tvcibd forks the child, waits for it and collects the time, the peak memory
// and the number of positions, which it reads from the child's own summary. The first failed run
// ends the benchmark.
constexpr double kBytesPerMiB = 1024.0 * 1024.0;

// Spacing is the distance between neighbours on the map, which starts at 0: 20 markers at 5.0 end
// at 95, and 400 at 0.3 end at 119.7.
struct MarkerSet {
    int markers;
    int alleles;
    double spacing_cm;
};

// Families of 2 to 6 sibs; the markers' alleles equally frequent.
void write_data(const std::string& dir, int families, const MarkerSet& set, bool parents_typed, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sibs(2, 6);
    std::uniform_int_distribution<int> allele(1, set.alleles);
    std::bernoulli_distribution coin(0.5);
    std::ofstream ped(dir + "/b.ped");
    std::string line;
    std::vector<int> parent[2];
    for (int f = 1; f <= families; f++) {
        for (int p = 0; p < 2; p++) {
            // Marker m takes the two neighbouring elements 2m and 2m + 1, one for each allele.
            parent[p].resize(2 * static_cast<std::size_t>(set.markers));
            line = "F" + std::to_string(f) + (p == 0 ? " fa 0 0 1" : " mo 0 0 2");
            for (int m = 0; m < 2 * set.markers; m++) {
                // The allele is drawn even when a 0 is written in its place. The random sequence
                // therefore does not depend on parents_typed, and the same seed gives the same
                // sibs with and without typed parents.
                parent[p][m] = allele(random);
                line += parents_typed ? " " + std::to_string(parent[p][m]) : " 0";
            }
            ped << line << '\n';
        }
        int n = sibs(random);
        for (int s = 1; s <= n; s++) {
            line = "F" + std::to_string(f) + " s" + std::to_string(s) + " fa mo 1";
            for (int m = 0; m < set.markers; m++) {
                // The coin picks one of the parent's two alleles, element 6 or 7 for m = 3. Each
                // marker gets a fresh toss, so neighbouring markers are passed on independently.
                line += " " + std::to_string(parent[0][2 * m + (coin(random) ? 1 : 0)]);
                line += " " + std::to_string(parent[1][2 * m + (coin(random) ? 1 : 0)]);
            }
            ped << line << '\n';
        }
    }
    std::ofstream dat(dir + "/b.dat");
    std::ofstream map(dir + "/b.map");
    for (int m = 1; m <= set.markers; m++) {
        dat << "M m" << m << '\n';
        map << "1 m" << m << ' ' << (m - 1) * set.spacing_cm << '\n';
    }
}

struct Run {
    double seconds = 0.0;
    double peak_mib = 0.0;
    bool ok = false;
    int positions = 0;
};

Run run_tvcibd(const std::string& dir, bool grid, int threads)
{
    Run run;
    std::string t = std::to_string(threads);
    // The clock starts before the fork, so the time includes starting the program as well as its
    // work.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // The folder is entered first, so that summary.txt and the relative names below land in
        // dir. _exit leaves without flushing the stdio buffers copied from the parent, and status
        // 127 makes the parent see a failed run.
        if (chdir(dir.c_str()) != 0 || std::freopen("summary.txt", "w", stdout) == nullptr)
            _exit(127);
        if (grid)
            execl(TVCIBD_BINARY, "tvcibd", "--threads", t.c_str(), "--grid", "1", "--ped", "b.ped", "--dat", "b.dat",
                  "--map", "b.map", "out.txt", static_cast<char*>(nullptr));
        else
            execl(TVCIBD_BINARY, "tvcibd", "--threads", t.c_str(), "--ped", "b.ped", "--dat", "b.dat", "--map",
                  "b.map", "out.txt", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child; getrusage for children would give the largest
    // peak of all children waited for so far.
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux reports ru_maxrss in KiB, so one division by 1024 gives MiB.
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::filesystem::remove(dir + "/out.txt");
    // "tvcibd: F families, P positions on ..."
    std::ifstream summary(dir + "/summary.txt");
    std::string word;
    long previous = 0;
    // The number stands one word before "positions", so each word's value is kept for the next
    // step: in "20 positions" the 20 is in previous when the word is met. Words that are not
    // numbers count as 0.
    while (summary >> word) {
        if (word == "positions")
            run.positions = static_cast<int>(previous);
        previous = std::atol(word.c_str());
    }
    return run;
}

std::vector<int> int_list(const char* text)
{
    std::vector<int> values;
    std::string s = text;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t comma = s.find(',', start);
        // For the last item comma is npos and the length becomes huge; substr cuts it at the end
        // of the string.
        values.push_back(std::atoi(s.substr(start, comma - start).c_str()));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return values;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes = {100, 1000, 5000};
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1 here.
    std::vector<int> thread_counts = {1, cores > 0 ? cores : 1};
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--families")
            sizes = int_list(argv[i + 1]);
        else if (arg == "--threads")
            thread_counts = int_list(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: tvcibd_bench [--families LIST] [--threads LIST]\n");
            return 2;
        }
    }
    // Options come in pairs, so with the program's name argc must be odd. The loop above stops
    // before a lone last word, and this test reports it.
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: tvcibd_bench [--families LIST] [--threads LIST]\n");
        return 2;
    }
    BenchFolder folder("tvcibd-bench");
    const MarkerSet sets[] = {{20, 6, 5.0}, {400, 2, 0.3}};
    std::printf("%8s %7s %7s %7s %5s %7s %9s %9s %14s %9s\n", "FAMILIES", "MARKERS", "ALLELES", "PARENTS", "GRID",
                "THREADS", "POSITIONS", "SECONDS", "S_PER_FAM_POS", "PEAK_MIB");
    std::fflush(stdout);  // before any fork
    for (const MarkerSet& set : sets) {
        for (bool typed : {true, false}) {
            for (int families : sizes) {
                std::string dir = folder.path + "/d";
                std::filesystem::remove_all(dir);
                std::filesystem::create_directories(dir);
                // The seed depends on the family count alone, 117 for 100 families, so typed and
                // untyped data sets of one size differ only in the parents' columns.
                write_data(dir, families, set, typed, 17u + static_cast<unsigned>(families));
                for (bool grid : {false, true}) {
                    for (int threads : thread_counts) {
                        Run run = run_tvcibd(dir, grid, threads);
                        if (!run.ok) {
                            std::fprintf(stderr, "tvcibd_bench: tvcibd failed\n");
                            return 1;
                        }
                        std::printf("%8d %7d %7d %7s %5s %7d %9d %9.2f %14.3g %9.1f\n", families, set.markers,
                                    set.alleles, typed ? "typed" : "untyped", grid ? "1" : "-", threads, run.positions,
                                    run.seconds, run.seconds / families / run.positions, run.peak_mib);
                        // The next run forks again: text still in the buffer would be copied into
                        // the child, whose freopen would write it out a second time.
                        std::fflush(stdout);
                    }
                }
            }
        }
    }
    return 0;
}
