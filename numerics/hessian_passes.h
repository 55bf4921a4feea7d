// The minimiser's two dense passes over its inverse Hessian H, kept as the
// packed lower triangle (row i, entries 1..i, one row after another: entry
// (i, j), i ≥ j, at i·(i − 1)/2 + j; entry (j, i) is entry (i, j)).
//
// Each pass has a plain scalar form and vector forms for AVX2 and AVX-512,
// chosen at run time from what the processor offers. Every form gives the
// bits of the plain loops: row i of H·v is Σ_j H_ij·v_j summed over
// j = 1..n in increasing order from 0, and the update is
// H_ij + (s_i·q_j + t_i·s_j); the vector forms only do several independent
// sums at once, and never fuse a multiply with an add.
#pragma once

enum class PassKind { plain, avx2, avx512 };

// The best kind this processor runs.
PassKind best_pass_kind();
// True when the processor runs kind.
bool pass_kind_supported(PassKind kind);

// out[1..n] = H·v[1..n].
void hessian_product(PassKind kind, double* cells, int n, const double* v, double* out);

// H ← H + s·qᵀ + t·sᵀ entry by entry, then out = H·v, in one pass.
void hessian_update_product(PassKind kind, double* cells, int n, const double* v, double* out,
                            const double* s, const double* q, const double* t);
