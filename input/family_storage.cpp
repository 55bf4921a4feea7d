// The memory of a run's family data.
#include "input/family_storage.h"

#include "io/memory_limits.h"

namespace {

// Estimates in bytes what a run's family data will take and compares it with what the process may
// use. The array sizes build on one matrix formula, which the pair matrices and the total reuse,
// and the check then sets that total against usable_memory().
constexpr double kDouble = sizeof(double);
constexpr double kInt = sizeof(int);
constexpr double kPointer = sizeof(void*);

}  // namespace

// Index 0 is paid for in the row pointers and in each row, but there is no row 0 of cells. With
// 8-byte pointers, r=2, c=3, e=8 gives 3*8 + 2*4*8 = 88.
double matrix_bytes(double r, double c, double e)
{
    return (r + 1) * kPointer + r * (c + 1) * e;
}

double pair_bytes(double families, double kmax)
{
    // Each family is one row holding its square matrix flattened, so kmax=4 needs cells 1..16.
    return 2 * matrix_bytes(families, kmax * kmax, kDouble);
}

double family_storage_bytes(long families, long kmax, long covariates)
{
    // Converted before multiplying, so large counts cannot overflow an integer product.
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
    // An exact fit passes, and error is left untouched.
    if (need <= have)
        return true;
    error = info_path + ": " + std::to_string(families) + " families of up to " + std::to_string(kmax) +
            " members with " + std::to_string(covariates) + " covariates " + needs_word(families) + " " +
            memory_amount(need) + " of memory for their data and pair matrices, more than the " +
            memory_amount(have) + " this process may use";
    return false;
}
