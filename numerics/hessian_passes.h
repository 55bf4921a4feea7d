// The minimiser's two dense passes over its inverse Hessian H, kept as the
// packed lower triangle (row i, entries 1..i, one row after another: entry
// (i, j), i ≥ j, at i·(i − 1)/2 + j; entry (j, i) is entry (i, j)).
//
// Each pass has a plain scalar form and, in a build for x86, vector forms
// for AVX2 and AVX-512, chosen at run time from what the processor offers. Every form gives the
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

// For a team of threads that splits the passes.

// out[r] for r = first..last only: row r of H·v, summed as above. With s (q
// and t non-null too), of the updated H: each entry's update is computed on
// the fly as in hessian_update_product, and H itself is not written. Reads
// only; several threads may run it at once on disjoint ranges.
void hessian_outputs(PassKind kind, const double* cells, int n, const double* v, double* out,
                     const double* s, const double* q, const double* t, int first, int last);

// Rows first..last of H ← H + s·qᵀ + t·sᵀ: entries (r, 1..r) of each row r,
// the same bits hessian_update_product writes. Disjoint row ranges may run at once.
void hessian_update_rows(PassKind kind, double* cells, const double* s, const double* q, const double* t,
                         int first, int last);

// The output block of kind's vector form (8 for AVX-512, 4 for AVX2 and plain):
// hessian_outputs runs fastest on ranges that start at 1 + a multiple of it.
int hessian_output_block(PassKind kind);
