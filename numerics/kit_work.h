// What the numerical kit's routines keep between calls for one caller: where
// their console text goes, the flags of the matrix routines, their scratch
// and the minimisers' vectors, and the threads the minimiser may share its
// passes with. A fit owns one and hands it to every routine it calls, so
// fits on different threads share nothing they write.
#pragma once

#include <string>

#include "numerics/arrays.h"
#include "numerics/hessian_passes.h"

// One of the minimiser's passes over its inverse Hessian: out = H·v, and with
// s (then q and t too) the update H ← H + s·qᵀ + t·sᵀ before the product.
struct PassRequest {
    PassKind kind;
    double* cells;
    int n;
    const double* v;
    double* out;
    const double* s;
    const double* q;
    const double* t;
};

// Threads that may share a minimiser's passes: run does the pass with them
// and returns true, or returns false and the minimiser does it alone.
// Either way the bits are those of hessian_product and hessian_update_product.
// A shared update may still be writing H when run returns: out is complete,
// H is complete once settle returns, and the next run settles it first. The
// minimiser settles before it writes H itself and before it returns.
struct PassSharing {
    void* context = nullptr;
    bool (*run)(void* context, const PassRequest& request) = nullptr;
    void (*settle)(void* context) = nullptr;
};

struct KitWork {
    // Console text of the routines (the singular-matrix line): appended
    // here, or to standard output when null.
    std::string* console_buffer = nullptr;

    // 1 when the most recent ludcmp met an all-zero row, else 0; lubksb then
    // yields zeros.
    int ludcmp_flag = 0;
    // Holds the singular-matrix line to once per fit. −1, outside any fit:
    // every all-zero row writes it. A fit sets it to 0 as it starts; the
    // first all-zero row then writes the line and sets it to 1, and the
    // fit's later ones are quiet.
    int ludcmp_reported = -1;
    // Set to 1 by choldc when a diagonal step is not positive; never cleared
    // by the kit.
    int flag = 0;

    // The matrix routines' scratch: they run once per family and
    // evaluation, on small orders.
    KeptDvector ludcmp_scale;
    KeptDvector inverse_column;
    KeptIvector inverse_pivots;
    KeptDmatrix inverse_work;
    KeptIvector determinant_pivots;
    KeptDmatrix determinant_work;
    // The positive-definiteness test's factors for orders above 4.
    KeptDmatrix pivot_work, pivot_rows;
    KeptDvector pivot_values;

    // The dense minimiser's vectors and inverse Hessian (tens of megabytes
    // for a large model), kept from one fit to the next.
    KeptDvector dense_g, dense_xi, dense_y, dense_hy, dense_q, dense_p_old, dense_h;
    // The line search's scratch point.
    KeptDvector line_trial;
    // The limited-memory minimiser's pairs and vectors.
    KeptDvector lbfgs_s, lbfgs_y, lbfgs_rho, lbfgs_alpha, lbfgs_g, lbfgs_d, lbfgs_a, lbfgs_ga, lbfgs_b,
        lbfgs_gb, lbfgs_sy, lbfgs_yy;

    // The threads the dense minimiser shares its passes with; none by default.
    PassSharing pass_sharing;

    KitWork() = default;
    KitWork(const KitWork&) = delete;
    KitWork& operator=(const KitWork&) = delete;
};
