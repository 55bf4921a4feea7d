// What a run will need in memory, counted from the sizes its input gives in
// the way the storage is laid out (index-ranged arrays hold indices 0..upper).
#include "driver/memory_needs.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr double kDouble = sizeof(double);
constexpr double kInt = sizeof(int);
constexpr double kPointer = sizeof(void*);

// A matrix of rows 1..r and columns 1..c of elements of size e.
double matrix_bytes(double r, double c, double e)
{
    return (r + 1) * kPointer + r * (c + 1) * e;
}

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

// One position's pair matrices, both of them.
double pair_bytes(double families, double kmax)
{
    return 2 * matrix_bytes(families, kmax * kmax, kDouble);
}

// A worker's model state and working vector.
double worker_bytes(const ScanSizes& s)
{
    double k = static_cast<double>(s.kmax);
    double kn = k * static_cast<double>(s.families);
    double p = static_cast<double>(s.covariates);
    return matrix_bytes(k, p + 1, kDouble) + 4 * matrix_bytes(k, k, kDouble) + (3 * (kn + 1) + p + 2) * kDouble +
           minimizer_bytes(p + static_cast<double>(s.distinct) + 2, s.dense_minimizer, s.lbfgs_pairs);
}

std::string needs_word(long n)
{
    return n == 1 ? "needs" : "need";
}

// Set by set_memory_limit; 0 for none.
double memory_limit = 0.0;

}  // namespace

void set_memory_limit(double bytes)
{
    memory_limit = bytes;
}

double usable_memory()
{
    double bytes = 0.0;
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0)
        bytes = static_cast<double>(pages) * static_cast<double>(page_size);
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit;
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            double cap = static_cast<double>(limit.rlim_cur);
            if (bytes == 0.0 || cap < bytes)
                bytes = cap;
        }
    }
    if (memory_limit > 0.0 && (bytes == 0.0 || memory_limit < bytes))
        bytes = memory_limit;
    // A machine that does not say is given the benefit of the doubt.
    return bytes > 0.0 ? bytes : 1e300;
}

std::string memory_amount(double bytes)
{
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    int u = 0;
    while (bytes >= 1024.0 && u < 6) {
        bytes /= 1024.0;
        u++;
    }
    char text[64];
    if (u == 0)
        std::snprintf(text, sizeof text, "%.0f bytes", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f %s", bytes, units[u]);
    return text;
}

double family_storage_bytes(long families, long kmax, long covariates)
{
    double n = static_cast<double>(families);
    double k = static_cast<double>(kmax);
    double p = static_cast<double>(covariates);
    double kn = k * n;
    return (n + 1) * kInt                                               // family sizes
           + matrix_bytes(n, k * p, kDouble) + matrix_bytes(n, k, kDouble)  // covariates, trait
           + 2 * matrix_bytes(n, k, kInt)                               // identifiers, trait indices
           + (p + 2) * kDouble                                          // coefficients
           + pair_bytes(n, k)                                           // pair matrices
           + 5 * (kn + 1) * kDouble + (kn + 1) * kInt                   // table, jumps, pooled trait and ranks
           + matrix_bytes(kn, p, kDouble)                               // pooled covariates
           + (kn + p + 3) * kDouble;                                    // parameter vector
}

bool check_family_memory(const std::string& info_path, long families, long kmax, long covariates,
                         std::string& error)
{
    double need = family_storage_bytes(families, kmax, covariates);
    double have = usable_memory();
    if (need <= have)
        return true;
    error = info_path + ": " + std::to_string(families) + " families of up to " + std::to_string(kmax) +
            " members with " + std::to_string(covariates) + " covariates " + needs_word(families) + " " +
            memory_amount(need) + " of memory for their data and pair matrices, more than the " +
            memory_amount(have) + " this process may use";
    return false;
}

double scan_bytes(const ScanSizes& s, int threads)
{
    double t = threads;
    // The main thread's own model state is allocated with the family storage.
    return family_storage_bytes(s.families, s.kmax, s.covariates) + map_bytes(static_cast<double>(s.map_size)) +
           t * worker_bytes(s) + 2 * t * pair_bytes(static_cast<double>(s.families), static_cast<double>(s.kmax));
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
    double need = scan_bytes(s, 1);
    if (need > have) {
        error = "the fit of one position " + needs_word(1) + " " + memory_amount(need) + " of memory with " + fit +
                ", more than the " + memory_amount(have) + " this process may use";
        return false;
    }
    need = scan_bytes(s, threads);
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
    while (threads > 1 && scan_bytes(s, threads) > have)
        threads--;
    return threads;
}
