// tvcscan_bench: times the scan's position fits on simulated data sets of
// several sizes and prints iterations, evaluations and peak memory per size.
//
// The scan's storage is process-wide and allocated once per run, so every
// data set size runs in a fresh child process (this program started again
// with --child), which also makes the peak memory that of one size alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "driver/child_process.h"
#include "driver/ibd_input.h"
#include "driver/phenotype_input.h"
#include "driver/position_fit.h"
#include "driver/trait_table.h"
#include "model/gradient.h"
#include "model/loglik.h"
#include "model/state.h"
#include "simulation/scan_data.h"

namespace {

const char* const kUsage =
    "usage: tvcscan_bench [--sizes LIST] [--positions N] [--seed S]\n"
    "Simulates one data set per size (sibships of 2 to 4, every trait value\n"
    "distinct, a trait locus), runs the scan's phases on it in a child process\n"
    "and fits N positions, then prints one row per size.\n"
    "\n"
    "  --sizes LIST      numbers of families, comma separated (100,250,500,1000)\n"
    "  --positions N     positions fitted per size (2)\n"
    "  --seed S          seed of the simulated data sets (1)\n"
    "  --help            this text\n";

// Positions lie this far apart; the locus sits halfway along the grid.
constexpr double kPositionStepCm = 10.0;
constexpr double kKiBPerMiB = 1024.0;

[[noreturn]] void usage_error(const std::string& message)
{
    std::fprintf(stderr, "tvcscan_bench: %s (tvcscan_bench --help lists the options)\n", message.c_str());
    std::exit(2);
}

long parse_count(const std::string& option, const std::string& text, long lowest, long highest)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || v < lowest || v > highest)
        usage_error(option + " needs a whole number in " + std::to_string(lowest) + ".." +
                    std::to_string(highest) + ", not \"" + text + "\"");
    return v;
}

// Evaluations of the four functions a position fit minimises, counted by
// wrappers that the fit calls in place of the model's own.
long null_objective_calls = 0;
long null_gradient_calls = 0;
long full_objective_calls = 0;
long full_gradient_calls = 0;

double counted_logL1(double* z)
{
    null_objective_calls++;
    return logL1(z);
}
void counted_d1logL1(double* z, double* g)
{
    null_gradient_calls++;
    d1logL1(z, g);
}
double counted_logL(double* x)
{
    full_objective_calls++;
    return logL(x);
}
void counted_d1logL(double* x, double* g)
{
    full_gradient_calls++;
    d1logL(x, g);
}
const FitFunctions kCountedFit = {counted_logL1, counted_d1logL1, counted_logL, counted_d1logL};

// The run's working vector and individual map live, like the rest of the
// scan's storage, until the process ends.
double* working_vector = nullptr;
int** individual_map = nullptr;

// Besides the minimiser's calls a position fit evaluates the full objective
// twice itself: at the expanded null estimates and at the full estimates.
constexpr long kDirectFullEvaluations = 2;

void print_header()
{
    std::printf("%8s %11s %6s %11s %9s %9s %8s %8s %8s %8s %9s\n", "families", "individuals", "L", "s/position",
                "null its", "full its", "null f", "null g", "full f", "full g", "peak MiB");
    std::fflush(stdout);
}

[[noreturn]] void child_fail(const std::string& line)
{
    std::fprintf(stderr, "tvcscan_bench: %s\n", line.c_str());
    std::exit(1);
}

// The child's work: simulate the data set into folder, run the scan's phases
// there and fit the positions; one row of the table goes to standard output.
int run_child(int families, int positions, long seed, const std::string& folder)
{
    ScanDataOptions o;
    o.families = families;
    o.sizes = {2, 3, 4};
    o.start_cm = 0.0;
    o.end_cm = (positions - 1) * kPositionStepCm;
    o.step_cm = kPositionStepCm;
    o.has_locus = true;
    o.locus_cm = 0.5 * o.end_cm;
    o.seed = seed;
    std::string error;
    if (!check_scan_options(o, error))
        child_fail(error);
    {
        ScanData data;
        simulate_scan_data(o, &data);
        if (!write_scan_files(o, data, folder, error))
            child_fail(error);
    }
    if (chdir(folder.c_str()) != 0)
        child_fail("cannot enter " + folder);

    // The fits write their console text; the table keeps standard output to
    // itself through a copy of it.
    std::fflush(stdout);
    int table_fd = dup(STDOUT_FILENO);
    FILE* table = table_fd < 0 ? nullptr : fdopen(table_fd, "w");
    if (table == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr)
        child_fail("cannot set aside standard output");

    // The run's phases, as the driver runs them.
    if (!read_phenotypes("pheno_info.txt", error))
        child_fail(error);
    data_managment(En, Eki, EY, &EL, EuniqY, ElocY);
    working_vector = allocate_model_storage();
    build_pooled_data();
    FILE* mibd = nullptr;
    MibdHeader header;
    if (!open_mibd("mibd.txt", &mibd, &header, error))
        child_fail(error);
    if (!check_identifiers(header.map_size, phenotype_file_name(), "mibd.txt", error))
        child_fail(error);
    FILE* trans = nullptr;
    FILE* lrt = nullptr;
    if (!open_result_files("trans.txt", "lrt.txt", &trans, &lrt, error))
        child_fail(error);
    write_transformation_header(trans);
    individual_map = build_individual_map(header.map_size);

    double fit_seconds = 0.0;
    long null_iterations = 0, full_iterations = 0;
    int fitted = 0;
    PairLoad pairs;
    std::string cause;
    for (int position = header.first; position <= header.last; position++) {
        if (!load_position_pairs(mibd, "mibd.txt", position, individual_map, header.map_size, &pairs, error,
                                 cause))
            child_fail(error + (cause.empty() ? "" : "\n" + cause));
        FitReport report;
        auto start = std::chrono::steady_clock::now();
        fit_position(header.label, position, working_vector, trans, lrt, kCountedFit, &report);
        auto end = std::chrono::steady_clock::now();
        fit_seconds += std::chrono::duration<double>(end - start).count();
        null_iterations += report.null_iterations;
        full_iterations += report.full_iterations;
        fitted++;
    }
    std::fclose(mibd);
    std::fclose(trans);
    std::fclose(lrt);

    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    double n = fitted > 0 ? fitted : 1;
    std::fprintf(table, "%8d %11d %6d %11.3f %9.1f %9.1f %8.1f %8.1f %8.1f %8.1f %9.1f\n", En, En0, EL,
                 fit_seconds / n, null_iterations / n, full_iterations / n, null_objective_calls / n,
                 null_gradient_calls / n, (full_objective_calls - kDirectFullEvaluations * fitted) / n,
                 full_gradient_calls / n, static_cast<double>(usage.ru_maxrss) / kKiBPerMiB);
    return std::fclose(table) == 0 ? 0 : 1;
}

// The path of this program, to start it again as a child.
std::string own_path(const char* argv0)
{
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(argv0) : self.string();
}

// A temporary folder for the data sets, removed with its contents at the end
// even when a child failed.
struct BenchFolder {
    BenchFolder()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "tvcscan-bench-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) {
            std::fprintf(stderr, "tvcscan_bench: cannot create a temporary folder\n");
            std::exit(1);
        }
        path = templ;
    }
    ~BenchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    std::string path;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::string(argv[1]) == "--child")
        return run_child(static_cast<int>(parse_count("--child", argv[2], 1, 1000000000L)),
                         static_cast<int>(parse_count("--child", argv[3], 1, 100000L)),
                         parse_count("--child", argv[4], 0, kMaxScanSeed), argv[5]);

    std::vector<long> sizes = {100, 250, 500, 1000};
    long positions = 2;
    long seed = 1;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg != "--sizes" && arg != "--positions" && arg != "--seed")
            usage_error("unknown argument " + arg);
        if (i + 1 >= argc)
            usage_error(arg + " needs a value");
        std::string value = argv[++i];
        if (arg == "--sizes") {
            sizes.clear();
            std::size_t start = 0;
            for (;;) {
                std::size_t comma = value.find(',', start);
                sizes.push_back(parse_count(arg, value.substr(start, comma - start), 1, 1000000000L));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (arg == "--positions") {
            positions = parse_count(arg, value, 1, 100000L);
        } else {
            seed = parse_count(arg, value, 0, kMaxScanSeed);
        }
    }

    const std::string self = own_path(argv[0]);
    BenchFolder root;
    std::printf("tvcscan_bench: %ld position(s) per size, seed %ld. Per position: s/position the time of the null\n"
                "and the full fit; its the minimiser's iterations, f and g its evaluations of the objective and the\n"
                "gradient, for each fit. Peak MiB: the child process's largest resident size.\n",
                positions, seed);
    print_header();
    int failures = 0;
    for (long families : sizes) {
        std::string folder = root.path + "/families_" + std::to_string(families);
        std::error_code ec;
        std::filesystem::create_directory(folder, ec);
        if (ec) {
            std::fprintf(stderr, "tvcscan_bench: cannot create %s\n", folder.c_str());
            return 1;
        }
        ChildProcess child({self, "--child", std::to_string(families), std::to_string(positions),
                            std::to_string(seed), folder});
        int status = child.wait();
        if (!child.started() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "tvcscan_bench: the run with %ld families failed\n", families);
            failures++;
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
