// What a run will need in memory, counted from the sizes its input gives in
// the way the storage is laid out (index-ranged arrays hold indices 0..upper).
#include "run/memory_needs.h"

#include <pthread.h>

#include "scan/null_fit.h"
#include "scan/null_summary.h"

namespace {

constexpr double kDouble = sizeof(double);
constexpr double kInt = sizeof(int);
constexpr double kPointer = sizeof(void*);
// Vectors of up to n entries that a thread's objective and gradient keep
// from one call to the next (model/loglik.cpp, model/gradient.cpp).
constexpr double kKeptVectors = 6;
// Address space of the program itself beside its data: its code, the
// libraries and the main thread's stack (a scan of 250 families on one
// worker peaks at 23 MiB, of which its data, record and stack take 17).
constexpr double kProgramAddressSpace = 8.0 * 1024 * 1024;

// The map from identifiers to (family, member).
double map_bytes(double map_size)
{
    return matrix_bytes(map_size, 2, kInt);
}

// The minimiser's arrays for n parameters: the packed inverse Hessian of
// n(n + 1)/2 doubles and six vectors, or the limited-memory one's pairs
// (two blocks of pairs·n doubles) and six vectors.
double minimizer_bytes(double n, bool dense, double pairs)
{
    return dense ? (n * (n + 1) / 2 + 1 + 6 * (n + 1)) * kDouble
                 : (2 * (pairs * n + 1) + 2 * (pairs + 1) + 6 * (n + 1)) * kDouble;
}

// A fit's workspace (model/fit_workspace.h): the parameter arrays and the
// per-family scratch.
double model_state_bytes(const ScanSizes& s)
{
    double k = static_cast<double>(s.kmax);
    double kn = k * static_cast<double>(s.families);
    double p = static_cast<double>(s.covariates);
    return matrix_bytes(k, p + 1, kDouble) + 4 * matrix_bytes(k, k, kDouble) + (2 * (kn + 1) + p + 2) * kDouble;
}

// The record of one null fit (scan/null_fit.h): room for the evaluations
// of a typical fit, the points and gradients of n = p + L + 1 entries each,
// and a copy of the pair matrices it saw.
double null_record_bytes(const ScanSizes& s)
{
    double n = static_cast<double>(s.covariates + s.distinct + 1);
    double cells = static_cast<double>(s.families) * static_cast<double>(s.kmax) * static_cast<double>(s.kmax);
    return (1 + kExpectedEvaluations * n + 1 + kExpectedGradients * n + 2 * cells + n + 1) * kDouble +
           kExpectedEvaluations * static_cast<double>(sizeof(NullEvaluation));
}

// A fit's team (model/fit_team.h): each family's value, flag and gradient
// slot, and the copy of an update's vectors.
double team_bytes(const ScanSizes& s)
{
    double f = static_cast<double>(s.families);
    double runs = 2 * static_cast<double>(s.kmax);
    double n = static_cast<double>(s.covariates + s.distinct + 2);
    return (f + 1) * (kDouble + 1) + (f * static_cast<double>(s.covariates + 2) + 1) * kDouble + (f + 1) * kInt +
           (f * runs + 1) * (kInt + kDouble) + 3 * (n + 1) * kDouble;
}

// A fitting worker's own storage: its workspace and the one it helps other
// fits in, working vector, minimiser, the vectors of n entries the objective
// and gradient keep (a few) and its fit's team. Its null fit's record is
// counted apart.
double worker_bytes(const ScanSizes& s)
{
    double kn = static_cast<double>(s.kmax) * static_cast<double>(s.families);
    double n = static_cast<double>(s.covariates + s.distinct + 2);
    return 2 * model_state_bytes(s) + (kn + static_cast<double>(s.covariates) + 3) * kDouble +
           minimizer_bytes(n, s.dense_minimizer, s.lbfgs_pairs) + kKeptVectors * (n + 1) * kDouble +
           team_bytes(s);
}

// The summary of the first null fit: its observed information, a copy to
// decompose and the pivot check's two working copies (kept in its workspace),
// each (n + 1)² doubles for the null vector of n entries, and the
// workspaces of the threads − 1 helpers that form its columns.
double summary_bytes(const ScanSizes& s, int threads)
{
    long n = s.covariates + s.distinct + 1;
    if (!s.null_summary || !s.dense_minimizer || n > kMaxSummaryParameters)
        return 0.0;
    double width = static_cast<double>(n) + 1;
    return 4 * width * width * kDouble + 4 * width * (kPointer + kDouble) +
           (threads - 1) * model_state_bytes(s);
}

// The default stack of a new thread.
double thread_stack_bytes()
{
    pthread_attr_t attr;
    std::size_t size = 0;
    if (pthread_attr_init(&attr) == 0) {
        if (pthread_attr_getstacksize(&attr, &size) != 0)
            size = 0;
        pthread_attr_destroy(&attr);
    }
    return size > 0 ? static_cast<double>(size) : 8.0 * 1024 * 1024;
}

// What a scan needs against what usable_memory gives: its address space
// when a limit on the address space is what bounds the process, else the
// memory it touches.
double scan_need(const ScanSizes& s, int threads, int helpers)
{
    const double limit = address_space_limit();
    const double physical = physical_memory();
    bool by_address = limit > 0.0 && (physical == 0.0 || limit <= physical) &&
                      (memory_limit_set() <= 0.0 || limit <= memory_limit_set());
    return by_address ? scan_address_space(s, threads, helpers) : scan_bytes(s, threads, helpers);
}

}  // namespace

double scan_bytes(const ScanSizes& s, int threads, int helpers)
{
    double t = threads;
    // A worker that only helps has a workspace of its own and the one it
    // helps in. The null fits are shared: the latest of each break of the
    // ties is held while the positions carry it over, and a worker records
    // a fit of its own only where it does not carry over, its pages written
    // as the fit goes (see scan_address_space).
    return family_storage_bytes(s.families, s.kmax, s.covariates) + map_bytes(static_cast<double>(s.map_size)) +
           t * worker_bytes(s) + 2 * t * pair_bytes(static_cast<double>(s.families), static_cast<double>(s.kmax)) +
           s.tie_breaks * null_record_bytes(s) + summary_bytes(s, threads) + 2 * helpers * model_state_bytes(s);
}

double scan_address_space(const ScanSizes& s, int threads, int helpers)
{
    // Each worker's record is mapped whole when its fit starts.
    return scan_bytes(s, threads, helpers) + threads * null_record_bytes(s) + kProgramAddressSpace +
           (threads + helpers) * thread_stack_bytes();
}

bool check_map_memory(const ScanSizes& s, const std::string& mibd_path, std::string& error)
{
    const double have = usable_memory();
    const double base = family_storage_bytes(s.families, s.kmax, s.covariates);
    const double map = map_bytes(static_cast<double>(s.map_size));
    if (base + map > have) {
        error = mibd_path + ": the individual map for identifiers 1.." + std::to_string(s.map_size) +
                " (the map size) needs " + memory_amount(map) + " of memory, more than the " + memory_amount(have) +
                " this process may use beside the data of " + memory_amount(base);
        return false;
    }
    return true;
}

bool check_scan_memory(const ScanSizes& s, int threads, const std::string& mibd_path, std::string& error)
{
    const double have = usable_memory();
    if (!check_map_memory(s, mibd_path, error))
        return false;
    const long n = s.covariates + s.distinct + 2;
    const std::string fit = s.dense_minimizer
                                ? "the minimiser's n(n+1)/2 doubles for n = p + L + 2 = " + std::to_string(n) +
                                      " parameters"
                                : "the limited-memory minimiser's " + std::to_string(s.lbfgs_pairs) +
                                      " pairs for n = p + L + 2 = " + std::to_string(n) + " parameters";
    double need = scan_need(s, 1, 0);
    if (need > have) {
        error = "the fit of one position " + needs_word(1) + " " + memory_amount(need) + " of memory with " + fit +
                ", more than the " + memory_amount(have) + " this process may use";
        return false;
    }
    need = scan_need(s, threads, 0);
    if (need > have) {
        error = "fitting " + std::to_string(threads) + " positions at once (--threads) " + needs_word(threads) + " " +
                memory_amount(need) + " of memory, each worker with " + fit +
                " and two positions' pair matrices, more than the " + memory_amount(have) +
                " this process may use";
        return false;
    }
    return true;
}

int threads_that_fit(const ScanSizes& s, int threads)
{
    const double have = usable_memory();
    while (threads > 1 && scan_need(s, threads, 0) > have)
        threads--;
    return threads;
}

int helpers_that_fit(const ScanSizes& s, int threads, int helpers)
{
    const double have = usable_memory();
    while (helpers > 0 && scan_need(s, threads, helpers) > have)
        helpers--;
    return helpers;
}
