// tvcscan_bench: times whole tvcscan runs on simulated data sets of several
// sizes, with one worker and with all cores (and, when given, an earlier
// tvcscan for comparison), and prints seconds per position, the speed-up,
// the minimiser's iterations and evaluations and peak memory per size.
//
// Every run is a process of its own: the timed runs are the tvcscan program
// itself, and the iterations and evaluations come from this program started
// again with --child, which simulates the data set and runs the scan's phases
// with counting wrappers around the model's functions.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spawn.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/child_process.h"
#include "input/ibd_input.h"
#include "scan/position_fit.h"
#include "scan/model_data.h"
#include "scan/position_scan.h"
#include "model/gradient.h"
#include "model/loglik.h"
#include "simulation/scan_data.h"

// Runs in two roles, chosen by the first argument. As the parent, main makes a temporary folder
// and, for each size, starts itself as a counting child, then runs the timed programs on the files
// that child has left in the size's folder. The counting run must therefore come first. The child
// swaps counting wrappers into the fits and passes its averages back through counts.txt. The
// parent joins them with the times and peak memory in one row, compares the result files of the
// runs and returns 1 if a size failed or its results differed.
extern char** environ;

namespace {

const char* const kUsage =
    "usage: tvcscan_bench [--sizes LIST] [--positions N] [--seed S] [--threads T]\n"
    "                     [--tvcscan PATH] [--before PATH] [--minimizer dense|lbfgs]\n"
    "                     [--repeat R] [--ceiling]\n"
    "Simulates one data set per size (sibships of 2 to 4, every trait value\n"
    "distinct, a trait locus) with N positions and times tvcscan on it with\n"
    "--threads 1 and with all cores, then prints one row per size.\n"
    "\n"
    "  --sizes LIST      numbers of families, comma separated (100,250,500,1000)\n"
    "  --positions N     positions per data set (2)\n"
    "  --seed S          seed of the simulated data sets (1)\n"
    "  --threads T       workers of the all-cores run (tvcscan's own default)\n"
    "  --tvcscan PATH    the tvcscan to time (the one built beside this program)\n"
    "  --before PATH     an earlier tvcscan (four paths, no options) to time as well\n"
    "  --minimizer M     the fits' minimiser, dense or lbfgs (10 pairs) (dense)\n"
    "  --repeat R        time each run R times and keep the fastest (1)\n"
    "  --ceiling         also time as many --threads 1 runs at once as the all-cores\n"
    "                    run has workers: their throughput over one run's is the\n"
    "                    most the machine gives independent work (ceiling)\n"
    "  --help            this text\n";

// Positions lie this far apart; the locus sits halfway along the grid.
constexpr double kPositionStepCm = 10.0;
// Linux gives ru_maxrss in KiB, so this turns it into MiB.
constexpr double kKiBPerMiB = 1024.0;

// std::exit does not destroy main's local objects, so this may be called only while the temporary
// folder does not exist yet. Status 2 separates a wrong command line from a failed run, which
// gives 1.
[[noreturn]] void usage_error(const std::string& message)
{
    std::fprintf(stderr, "tvcscan_bench: %s (tvcscan_bench --help lists the options)\n", message.c_str());
    std::exit(2);
}

// Returns only a value within the bounds; anything else ends the program through usage_error, so
// callers need no check of their own.
long parse_count(const std::string& option, const std::string& text, long lowest, long highest)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look bad.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test, since strtol then leaves end at the closing zero as it does
    // after a complete number. "12x" stops at the x and is refused.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < lowest || v > highest)
        usage_error(option + " needs a whole number in " + std::to_string(lowest) + ".." +
                    std::to_string(highest) + ", not \"" + text + "\"");
    return v;
}

// Evaluations of the four functions a position fit minimises, counted by
// wrappers that the fit calls in place of the model's own.
std::atomic<long> null_objective_calls{0};
std::atomic<long> null_gradient_calls{0};
std::atomic<long> full_objective_calls{0};
std::atomic<long> full_gradient_calls{0};

// The fits reach this through the function table they are handed, so calls are counted without
// touching the model. Arguments and result pass through unchanged.
double counted_logL1(double* z, void* ctx)
{
    null_objective_calls++;
    return logL1(z, ctx);
}
// The gradients the fits use: the literal ones, or the suffix sums of the
// limited-memory fits.
gradient_fn null_gradient = d1logL1;
// run_child replaces both pointers before the first fit when the limited-memory minimiser is
// chosen.
gradient_fn full_gradient = d1logL;

void counted_d1logL1(double* z, double* g, void* ctx)
{
    null_gradient_calls++;
    // The call goes through the pointer, so one wrapper counts whichever gradient is in use.
    null_gradient(z, g, ctx);
}
double counted_logL(double* x, void* ctx)
{
    full_objective_calls++;
    return logL(x, ctx);
}
void counted_d1logL(double* x, double* g, void* ctx)
{
    full_gradient_calls++;
    full_gradient(x, g, ctx);
}
// Not const, because run_child sets the number of pairs in it for limited-memory fits.
FitFunctions counted_fit = {counted_logL1, counted_d1logL1, counted_logL, counted_d1logL, 0};
// The usage text also says 10 pairs. The timed runs pass only the minimiser's name and no pair
// count, so this number affects the counting run alone.
constexpr int kBenchPairs = 10;

// Besides the minimiser's calls a position fit evaluates the full objective
// twice itself: at the expanded null estimates and at the full estimates.
constexpr long kDirectFullEvaluations = 2;

// The column widths and the places of the optional columns are repeated in main's row output, so a
// change here needs the same change there.
void print_header(bool before, bool ceiling)
{
    std::printf("%8s %11s %6s %7s", "families", "individuals", "L", "threads");
    if (before)
        std::printf(" %10s", "before s/p");
    std::printf(" %10s %10s %8s", "1 thr s/p", "all s/p", "speed-up");
    if (before)
        std::printf(" %7s", "gain");
    std::printf(" %6s %7s %7s %7s %7s %7s %7s", "nulls", "null it", "full it", "null f", "null g", "full f",
                "full g");
    if (before)
        std::printf(" %10s", "before MiB");
    std::printf(" %9s %9s %5s", "1 thr MiB", "all MiB", "bytes");
    if (ceiling)
        std::printf(" %7s", "ceiling");
    std::printf("\n");
    // Shows the header at once even when the output goes to a file or pipe, as the first row may
    // take long.
    std::fflush(stdout);
}

// Writes to standard error because the child's standard output may already point to /dev/null. The
// exit status tells the parent to skip this size.
[[noreturn]] void child_fail(const std::string& line)
{
    std::fprintf(stderr, "tvcscan_bench: %s\n", line.c_str());
    std::exit(1);
}

// The child's work: simulate the data set into folder, run the scan's phases
// there and fit the positions; one row of the table goes to standard output.
int run_child(int families, int positions, long seed, const std::string& folder, bool lbfgs)
{
    // Only the gradients are taken from the limited-memory set. The objectives stay the counted
    // logL1 and logL, and the wrappers installed in counted_fit stay in place.
    if (lbfgs) {
        FitFunctions limited = limited_memory_fit(kBenchPairs);
        null_gradient = limited.null_gradient;
        full_gradient = limited.full_gradient;
        counted_fit.lbfgs_pairs = kBenchPairs;
    }
    ScanDataOptions o;
    o.families = families;
    o.sizes = {2, 3, 4};
    o.start_cm = 0.0;
    // Two positions span 0 to 10 cM with the locus at 5. A single position puts both the end and
    // the locus at 0.
    o.end_cm = (positions - 1) * kPositionStepCm;
    o.step_cm = kPositionStepCm;
    o.has_locus = true;
    o.locus_cm = 0.5 * o.end_cm;
    o.seed = seed;
    std::string error;
    // On success the working directory is now folder, which is why the file names below are bare.
    if (!simulate_into(o, folder, error))
        child_fail(error);

    // The counts go to a file of their own; the fits' console text nowhere.
    FILE* table = std::fopen("counts.txt", "w");
    if (table == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr)
        child_fail("cannot write counts.txt");

    // The run's phases, as tvcscan runs them; the storage lives until the
    // process ends.
    ModelRequest request;
    request.info_path = "pheno_info.txt";
    ModelData model;
    if (!set_up_model_data(request, &model, error))
        child_fail(error);
    double* working_vector = model.x;
    FILE* mibd = nullptr;
    MibdHeader header;
    if (!open_mibd("mibd.txt", &mibd, &header, error))
        child_fail(error);
    // Must pass before the individual map is built from the same run data and map_size.
    if (!check_identifiers(model.run, header.map_size, model.pheno_path, "mibd.txt", error))
        child_fail(error);
    ResultFiles files;
    // These names differ from those of the timed runs, which carry a tag such as trans_one.txt, so
    // the counting run's results do not mix with the files compared later.
    if (!open_result_files("trans.txt", "lrt.txt", nullptr, &files, error))
        child_fail(error);
    FILE* trans = files.trans;
    FILE* lrt = files.lrt;
    write_transformation_header(trans, model.run);
    int** individual_map = build_individual_map(model.run, header.map_size);
    FitWorkspace* w = model.workspace;

    long null_fits = 0, null_iterations = 0, full_iterations = 0;
    int fitted = 0;
    PairLoad pairs;
    std::string cause;
    // Declared outside the loop so that it lasts over the positions: a fit can take over an
    // earlier null fit, and its report then has null_fitted false.
    NullFitStore nulls;
    for (int position = header.first; position <= header.last; position++) {
        if (!load_position_pairs(model.run, mibd, "mibd.txt", position, individual_map, header.map_size,
                                 model.pairs.m, model.pairs.p, &pairs, error, cause))
            child_fail(error + (cause.empty() ? "" : "\n" + cause));
        FitReport report;
        PositionOutput out;
        // The buffer belongs to out, which ends with this pass of the loop. The pointer is set
        // back to null after the fit so that the workspace does not keep the address of a dead
        // object.
        w->kit.console_buffer = &out.console;
        fit_position(*w, header.label, position, working_vector, &out, counted_fit, &report, nullptr, &nulls);
        w->kit.console_buffer = nullptr;
        write_position_output(out, trans, lrt);
        // A null fit that was taken over adds neither to the count nor to the iterations, so the
        // figures show work really done.
        null_fits += report.null_fitted ? 1 : 0;
        null_iterations += report.null_fitted ? report.null_iterations : 0;
        full_iterations += report.full_iterations;
        fitted++;
    }
    std::fclose(mibd);
    std::fclose(trans);
    std::fclose(lrt);

    // Per position: null fits run, and the iterations and evaluations of all fits.
    double n = fitted > 0 ? fitted : 1;
    const RunData& run = model.run;
    // The ten fields must keep the order in which main's sscanf reads them. The averages divide by
    // positions, not by fits: one null fit of 30 iterations over 2 positions prints 15.0. The
    // fit's own evaluations are taken out first, so 44 calls of the full objective over 2
    // positions give (44 - 4) / 2 = 20.0.
    std::fprintf(table, "%d %d %d %ld %.1f %.1f %.1f %.1f %.1f %.1f\n", run.En, run.En0, run.EL, null_fits,
                 null_iterations / n, full_iterations / n, null_objective_calls / n, null_gradient_calls / n,
                 (full_objective_calls - kDirectFullEvaluations * fitted) / n, full_gradient_calls / n);
    // Buffered text may reach the disk only at the close, so a failed write can show up here and
    // has to fail the run.
    return std::fclose(table) == 0 ? 0 : 1;
}

// The path of this program, to start it again as a child.
std::string own_path(const char* argv0)
{
    std::error_code ec;
    // The link names the running program by its full path, whatever the working directory or the
    // way it was started. argv[0] serves only when the link cannot be read.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(argv0) : self.string();
}

// One timed run of a program in folder, its output to /dev/null.
struct TimedRun {
    // Stays false when the program could not be started, so callers need to test only this field
    // before using the figures.
    bool ok = false;
    double seconds = 0.0;
    double peak_mib = 0.0;
};

TimedRun run_timed(const std::vector<std::string>& argv, const std::string& folder)
{
    TimedRun result;
    std::vector<char*> args;
    // posix_spawn wants pointers to non-const characters but leaves the strings alone. The
    // pointers refer into argv, which outlives the call.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return result;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child inherits the working directory, so the parent enters folder just for the start.
    // The directory belongs to the whole process, and it is restored before the wait and before a
    // failed start returns.
    std::string cwd_before = std::filesystem::current_path().string();
    std::filesystem::current_path(folder);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    // Takes args[0] as a path without searching PATH. A relative path would be resolved from
    // folder, which is why main makes the paths given on the command line absolute.
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    std::filesystem::current_path(cwd_before);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    int status = 0;
    struct rusage usage;
    pid_t r;
    // A signal can interrupt the wait while the child still runs, so EINTR means waiting again.
    do {
        r = wait4(pid, &status, 0, &usage);
    } while (r < 0 && errno == EINTR);
    auto end = std::chrono::steady_clock::now();
    // A child ended by a signal or with a nonzero status counts as failed, even though its time is
    // filled in.
    result.ok = r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.seconds = std::chrono::duration<double>(end - start).count();
    result.peak_mib = static_cast<double>(usage.ru_maxrss) / kKiBPerMiB;
    return result;
}

// The wall-clock seconds of the runs started at once in folder; negative
// when one failed.
double run_concurrently(const std::vector<std::vector<std::string>>& argvs, const std::string& folder)
{
    std::vector<pid_t> pids;
    std::string cwd_before = std::filesystem::current_path().string();
    std::filesystem::current_path(folder);
    // One clock covers the group, from before the first start until the last child has been
    // reaped, so the slowest run sets the result.
    auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (const std::vector<std::string>& argv : argvs) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0) {
            // Leaves the loop rather than the function: the children started so far are still
            // waited for below, so none is left running or unreaped.
            ok = false;
            break;
        }
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
            pids.push_back(pid);
        else
            ok = false;
        posix_spawn_file_actions_destroy(&actions);
    }
    std::filesystem::current_path(cwd_before);
    // Waiting in the order of starting costs no time, because a child that ended earlier keeps its
    // status until it is asked for.
    for (pid_t pid : pids) {
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        // The wait has already happened when ok is tested, so an earlier failure does not keep the
        // remaining children from being reaped.
        ok = ok && r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    auto end = std::chrono::steady_clock::now();
    return ok ? std::chrono::duration<double>(end - start).count() : -1.0;
}

std::string file_text(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as empty, so two absent files compare as equal. main
    // therefore checks that the runs succeeded before it uses the comparison.
    if (f == nullptr)
        return "";
    std::string text;
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// The counts the --child run printed.
struct Counts {
    int families = 0, individuals = 0, distinct = 0;
    long null_fits = 0;
    double null_its = 0, full_its = 0, null_f = 0, null_g = 0, full_f = 0, full_g = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    // The words are the families, the positions, the seed, the folder and the minimiser, in the
    // order main passes them. This is tested before the normal options, which do not know --child.
    if (argc == 7 && std::string(argv[1]) == "--child")
        return run_child(static_cast<int>(parse_count("--child", argv[2], 1, 1000000000L)),
                         static_cast<int>(parse_count("--child", argv[3], 1, 100000L)),
                         parse_count("--child", argv[4], 0, kMaxScanSeed), argv[5], std::string(argv[6]) == "lbfgs");

    std::vector<long> sizes = {100, 250, 500, 1000};
    long positions = 2;
    long seed = 1;
    // 0 means that --threads was not given: the all-cores run then gets no --threads option and
    // the row shows "auto".
    long threads = 0;
    std::string before;
    std::string minimizer = "dense";
    long repeat = 1;
    bool ceiling = false;
#ifdef TVCSCAN_BINARY
    std::string tvcscan = TVCSCAN_BINARY;
#else
    std::string tvcscan = "tvcscan";
#endif
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Handled before a value is fetched, since this option has none and would otherwise
        // swallow the next word.
        if (arg == "--ceiling") {
            ceiling = true;
            continue;
        }
        // Unknown names are refused before the test for a value, so a mistyped last option is
        // reported as unknown. A new option must be added here as well as to the chain below.
        if (arg != "--sizes" && arg != "--positions" && arg != "--seed" && arg != "--threads" &&
            arg != "--tvcscan" && arg != "--before" && arg != "--minimizer" && arg != "--repeat")
            usage_error("unknown argument " + arg);
        if (i + 1 >= argc)
            usage_error(arg + " needs a value");
        std::string value = argv[++i];
        if (arg == "--sizes") {
            sizes.clear();
            std::size_t start = 0;
            for (;;) {
                std::size_t comma = value.find(',', start);
                // For the last item substr stops at the end of the text. An empty item, as in
                // "100,,250", is refused by parse_count.
                sizes.push_back(parse_count(arg, value.substr(start, comma - start), 1, 1000000000L));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (arg == "--positions") {
            positions = parse_count(arg, value, 1, 100000L);
        } else if (arg == "--threads") {
            threads = parse_count(arg, value, 1, 4096);
        } else if (arg == "--repeat") {
            repeat = parse_count(arg, value, 1, 1000);
        } else if (arg == "--tvcscan") {
            tvcscan = std::filesystem::absolute(value).string();
        } else if (arg == "--minimizer") {
            if (value != "dense" && value != "lbfgs")
                usage_error("--minimizer needs dense or lbfgs, not \"" + value + "\"");
            minimizer = value;
        } else if (arg == "--before") {
            before = std::filesystem::absolute(value).string();
        } else {
            // Only --seed can get here, because the test above let no other name through.
            seed = parse_count(arg, value, 0, kMaxScanSeed);
        }
    }

    const std::string self = own_path(argv[0]);
    const bool with_before = !before.empty();
    // Made after the options are read, because a usage error exits without running destructors.
    // Later returns from main destroy it, which removes the data sets.
    BenchFolder root("tvcscan_bench");
    std::printf("tvcscan_bench: %ld position(s) per size, seed %ld, %s minimiser; %s\n"
                "s/p: wall-clock seconds of a whole tvcscan run over its positions, with --threads 1 (1 thr)\n"
                "and with %s (all)%s; speed-up: 1 thr over all. Per position (one\n"
                "worker, counted): nulls the null fits run (the others taken over), null it and full it the\n"
                "minimiser's iterations, f and g its evaluations of objective and gradient. MiB: peak resident\n"
                "size of each run. bytes: the runs wrote the same result files.%s\n",
                positions, seed, minimizer.c_str(), tvcscan.c_str(),
                threads > 0 ? ("--threads " + std::to_string(threads)).c_str() : "tvcscan's default workers",
                with_before ? ("; before: " + before + ", one worker").c_str() : "",
                ceiling ? " ceiling: as many --threads 1\nruns at once as the all-cores run has workers, their throughput over one run's." : "");
    if (repeat > 1)
        std::printf("Each time is the fastest of %ld runs.\n", repeat);
    print_header(with_before, ceiling);
    int failures = 0;
    for (long families : sizes) {
        std::string folder = root.path + "/families_" + std::to_string(families);
        std::error_code ec;
        // An existing folder is not an error here, so a size listed twice uses the same folder
        // again and its data set is written anew.
        std::filesystem::create_directory(folder, ec);
        if (ec) {
            std::fprintf(stderr, "tvcscan_bench: cannot create %s\n", folder.c_str());
            return 1;
        }
        // The counting run simulates the data set and writes one line of counts.
        std::string counts_path = folder + "/counts.txt";
        // The folder is passed as a full path below root, and the child enters it by itself; this
        // process stays in its own directory.
        ChildProcess child({self, "--child", std::to_string(families), std::to_string(positions),
                            std::to_string(seed), folder, minimizer});
        int status = child.wait();
        Counts c;
        // Read only after the wait, when the child has closed the file.
        std::string counts = file_text(counts_path);
        // started() comes first because the status is -1 when there was no child, and that is not
        // a wait status to take apart. A row short of ten fields counts as a failure as well.
        if (!child.started() || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            std::sscanf(counts.c_str(), "%d %d %d %ld %lf %lf %lf %lf %lf %lf", &c.families, &c.individuals,
                        &c.distinct, &c.null_fits, &c.null_its, &c.full_its, &c.null_f, &c.null_g, &c.full_f,
                        &c.full_g) != 10) {
            std::fprintf(stderr, "tvcscan_bench: the counting run with %ld families failed\n", families);
            failures++;
            continue;
        }

        auto command = [&](const std::string& program, const std::vector<std::string>& options,
                           const std::string& tag) {
            // The options go before the four paths, as in tvcscan --threads 1 --minimizer lbfgs
            // pheno_info.txt mibd.txt trans_one.txt lrt_one.txt. The tag gives each kind of run
            // its own result files, which the comparison below relies on.
            std::vector<std::string> args = {program};
            args.insert(args.end(), options.begin(), options.end());
            // The program given with --before accepts no options, so the minimiser is passed only
            // to the tvcscan under test.
            if (minimizer == "lbfgs" && program == tvcscan)
                args.insert(args.end(), {"--minimizer", "lbfgs"});
            args.insert(args.end(), {"pheno_info.txt", "mibd.txt", "trans_" + tag + ".txt", "lrt_" + tag + ".txt"});
            return args;
        };
        // The fastest of `repeat` runs, peak memory the largest seen.
        auto run = [&](const std::string& program, const std::vector<std::string>& options, const std::string& tag) {
            TimedRun best;
            for (long r = 1; r <= repeat; r++) {
                TimedRun t = run_timed(command(program, options, tag), folder);
                // A failed repeat is returned at once with ok false, which makes the whole size
                // fail even if earlier repeats succeeded.
                if (!t.ok)
                    return t;
                if (r == 1 || t.seconds < best.seconds)
                    best.seconds = t.seconds;
                // Time and memory are chosen separately: runs of 2.1 s with 50 MiB and 1.9 s with
                // 52 MiB give 1.9 s and 52 MiB.
                best.peak_mib = std::max(best.peak_mib, t.peak_mib);
                best.ok = true;
            }
            return best;
        };
        // Keeps ok false when there is no earlier program, so the tests below look at it only
        // together with with_before.
        TimedRun old_run;
        if (with_before)
            old_run = run(before, {}, "before");
        TimedRun one = run(tvcscan, {"--threads", "1"}, "one");
        TimedRun all = threads > 0 ? run(tvcscan, {"--threads", std::to_string(threads)}, "all")
                                   : run(tvcscan, {}, "all");
        // Whole files are compared byte by byte, so a difference in a single printed digit between
        // one worker and many shows as DIFF.
        bool same = file_text(folder + "/lrt_one.txt") == file_text(folder + "/lrt_all.txt") &&
                    file_text(folder + "/trans_one.txt") == file_text(folder + "/trans_all.txt");
        if (with_before)
            same = same && file_text(folder + "/lrt_one.txt") == file_text(folder + "/lrt_before.txt") &&
                   file_text(folder + "/trans_one.txt") == file_text(folder + "/trans_before.txt");
        // Comes before the row is printed, so a failed run leaves no partial row and no ratio
        // formed from its times.
        if (!one.ok || !all.ok || (with_before && !old_run.ok)) {
            std::fprintf(stderr, "tvcscan_bench: a tvcscan run with %ld families failed\n", families);
            failures++;
            continue;
        }
        const double np = static_cast<double>(positions);
        int workers = threads > 0 ? static_cast<int>(threads) : 0;
        std::printf("%8d %11d %6d %7s", c.families, c.individuals, c.distinct,
                    workers > 0 ? std::to_string(workers).c_str() : "auto");
        if (with_before)
            std::printf(" %10.3f", old_run.seconds / np);
        // A run of 3 s over 2 positions prints 1.500. The speed-up uses whole runs: 8 s with one
        // worker and 2 s with all give 4.00.
        std::printf(" %10.3f %10.3f %8.2f", one.seconds / np, all.seconds / np, one.seconds / all.seconds);
        // Both times come from one worker, so the gain shows the change in the program and not the
        // effect of threads.
        if (with_before)
            std::printf(" %7.2f", old_run.seconds / one.seconds);
        std::printf(" %6ld %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f", c.null_fits, c.null_its, c.full_its, c.null_f,
                    c.null_g, c.full_f, c.full_g);
        if (with_before)
            std::printf(" %10.1f", old_run.peak_mib);
        std::printf(" %9.1f %9.1f %5s", one.peak_mib, all.peak_mib, same ? "same" : "DIFF");
        if (ceiling) {
            // As many one-thread runs at once as the all-cores run had workers.
            const int copies = workers > 0 ? workers
                                           : default_thread_count(minimizer == "dense" ? c.distinct + 2L : 0L);
            // Negative until a round has succeeded, which makes the column print "failed" below.
            double wall = -1.0;
            for (long r = 1; r <= repeat; r++) {
                std::vector<std::vector<std::string>> argvs;
                // Each copy has its own tag, so runs going on at the same time share the input
                // files but do not write to the same results.
                for (int k = 1; k <= copies; k++)
                    argvs.push_back(command(tvcscan, {"--threads", "1"}, "copy" + std::to_string(k)));
                double t = run_concurrently(argvs, folder);
                // One failed round discards the times of the earlier ones.
                if (t < 0) {
                    wall = -1.0;
                    break;
                }
                if (r == 1 || t < wall)
                    wall = t;
            }
            // The work of all copies over the time they took together: 8 copies of a 2.0 s run
            // finishing in 2.5 s give 6.40, where 8.00 would mean that they did not slow each
            // other down.
            if (wall > 0)
                std::printf(" %7.2f", copies * one.seconds / wall);
            else
                std::printf(" %7s", "failed");
        }
        std::printf("\n");
        std::fflush(stdout);
        // The row is still printed with DIFF, but differing results make the exit status 1.
        if (!same)
            failures++;
    }
    return failures == 0 ? 0 : 1;
}
