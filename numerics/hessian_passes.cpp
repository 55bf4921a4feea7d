// The minimiser's dense passes over its packed inverse Hessian: the plain
// scalar form and AVX2 and AVX-512 forms of the same sums, whole and split
// into ranges of rows that threads run at once.
//
// The product walks the rows r in increasing order: row r first forms its
// own terms j = 1..r, then adds H_rj·v_r as term r of each earlier row j,
// which by then holds exactly its terms 1..r − 1. So every output sums its
// row in increasing column order, as the plain row-by-row loop does, however
// many rows are handled together. Rows go in blocks (4 for the plain and the
// AVX2 form, 8 for AVX-512): over the columns before a block, the block's own
// sums are independent of one another (one vector lane per row, after a
// transpose of a tile of the block's rows) and each earlier row's output
// takes the block's terms in row order (one vector lane per column). With
// Update, each entry is updated just before the product first reads it.
#include "numerics/hessian_passes.h"

#include <algorithm>

#include "numerics/cpu_forms.h"

namespace {

inline long row_start(int i)
{
    return static_cast<long>(i) * (i - 1) / 2;
}

// The update of entry (i, j), i ≥ j.
inline double updated(double hij, double si, double ti, double sj, double qj)
{
    return hij + (si * qj + ti * sj);
}

// Columns from..to of a block of B rows starting at row b, one column at a time.
template <bool Update, int B>
[[gnu::always_inline]] inline void block_columns(double* const* rows, int b, int from, int to, const double* v, double* own,
                          double* out, const double* s, const double* q, const double* t)
{
    for (int j = from; j <= to; j++) {
        if (Update)
            for (int k = 0; k < B; k++)
                rows[k][j] = updated(rows[k][j], s[b + k], t[b + k], s[j], q[j]);
        for (int k = 0; k < B; k++)
            own[k] += rows[k][j] * v[j];
        double sum = out[j] + rows[0][j] * v[b];
        for (int k = 1; k < B; k++)
            sum += rows[k][j] * v[b + k];
        out[j] = sum;
    }
}

// The triangle inside a block, row by row, and the block's outputs.
template <bool Update, int B>
[[gnu::always_inline]] inline void block_triangle(double* const* rows, int b, const double* v, double* own, double* out,
                           const double* s, const double* q, const double* t)
{
    for (int k = 0; k < B; k++) {
        int r = b + k;
        double* row = rows[k];
        for (int j = b; j <= r; j++) {
            if (Update)
                row[j] = updated(row[j], s[r], t[r], s[j], q[j]);
            own[k] += row[j] * v[j];
        }
        out[r] = own[k];
        for (int j = b; j < r; j++)
            out[j] += row[j] * v[r];
    }
}

// Rows from..n one at a time, after the last whole block.
template <bool Update>
void tail_rows(double* cells, int from, int n, const double* v, double* out, const double* s,
               const double* q, const double* t)
{
    for (int r = from; r <= n; r++) {
        double* row = &cells[row_start(r)];
        double own = 0.0;
        for (int j = 1; j <= r; j++) {
            if (Update)
                row[j] = updated(row[j], s[r], t[r], s[j], q[j]);
            own += row[j] * v[j];
        }
        out[r] = own;
        for (int j = 1; j < r; j++)
            out[j] += row[j] * v[r];
    }
}

template <bool Update>
void plain_pass(double* cells, int n, const double* v, double* out, const double* s, const double* q,
                const double* t)
{
    constexpr int B = 4;
    int b = 1;
    for (; b + B - 1 <= n; b += B) {
        double* rows[B];
        for (int k = 0; k < B; k++)
            rows[k] = &cells[row_start(b + k)];  // rows[k][j] is entry (b + k, j)
        double own[B] = {};
        block_columns<Update, B>(rows, b, 1, b - 1, v, own, out, s, q, t);
        block_triangle<Update, B>(rows, b, v, own, out, s, q, t);
    }
    tail_rows<Update>(cells, b, n, v, out, s, q, t);
}

#if TVCSCAN_X86_FORMS
// ---- AVX2: blocks of 4 rows, tiles of 4 × 4 -------------------------------

// A 4 × 4 tile, r[k] = entries (b + k, j..j + 3), transposed so that column c
// holds entry (b + k, j + c) in lane k, added column by column to own's lanes:
// own_k + H_{b+k,j}·v_j + … + H_{b+k,j+3}·v_{j+3}, vj pointing at v_j.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d avx2_tile_terms(const __m256d* r,
                                                                                      const double* vj, __m256d own)
{
    __m256d lo01 = _mm256_unpacklo_pd(r[0], r[1]);
    __m256d hi01 = _mm256_unpackhi_pd(r[0], r[1]);
    __m256d lo23 = _mm256_unpacklo_pd(r[2], r[3]);
    __m256d hi23 = _mm256_unpackhi_pd(r[2], r[3]);
    __m256d c0 = _mm256_permute2f128_pd(lo01, lo23, 0x20);
    __m256d c1 = _mm256_permute2f128_pd(hi01, hi23, 0x20);
    __m256d c2 = _mm256_permute2f128_pd(lo01, lo23, 0x31);
    __m256d c3 = _mm256_permute2f128_pd(hi01, hi23, 0x31);
    own = _mm256_add_pd(own, _mm256_mul_pd(c0, _mm256_set1_pd(vj[0])));
    own = _mm256_add_pd(own, _mm256_mul_pd(c1, _mm256_set1_pd(vj[1])));
    own = _mm256_add_pd(own, _mm256_mul_pd(c2, _mm256_set1_pd(vj[2])));
    own = _mm256_add_pd(own, _mm256_mul_pd(c3, _mm256_set1_pd(vj[3])));
    return own;
}

template <bool Update>
__attribute__((target("avx2"))) void avx2_pass(double* cells, int n, const double* v, double* out,
                                               const double* s, const double* q, const double* t)
{
    constexpr int B = 4;
    int b = 1;
    for (; b + B - 1 <= n; b += B) {
        double* rows[B];
        for (int k = 0; k < B; k++)
            rows[k] = &cells[row_start(b + k)];
        __m256d own4 = _mm256_setzero_pd();
        __m256d vb[B], sb[B], tb[B];
        for (int k = 0; k < B; k++) {
            vb[k] = _mm256_set1_pd(v[b + k]);
            if (Update) {
                sb[k] = _mm256_set1_pd(s[b + k]);
                tb[k] = _mm256_set1_pd(t[b + k]);
            }
        }
        int j = 1;
        for (; j + 3 < b; j += 4) {
            __m256d r[B];
            for (int k = 0; k < B; k++)
                r[k] = _mm256_loadu_pd(&rows[k][j]);
            if (Update) {
                __m256d sj = _mm256_loadu_pd(&s[j]);
                __m256d qj = _mm256_loadu_pd(&q[j]);
                for (int k = 0; k < B; k++) {
                    r[k] = _mm256_add_pd(r[k], _mm256_add_pd(_mm256_mul_pd(sb[k], qj), _mm256_mul_pd(tb[k], sj)));
                    _mm256_storeu_pd(&rows[k][j], r[k]);
                }
            }
            // Columns j..j+3 of the earlier rows take the block's terms in row order.
            __m256d o = _mm256_loadu_pd(&out[j]);
            for (int k = 0; k < B; k++)
                o = _mm256_add_pd(o, _mm256_mul_pd(r[k], vb[k]));
            _mm256_storeu_pd(&out[j], o);
            own4 = avx2_tile_terms(r, &v[j], own4);
        }
        double own[B];
        _mm256_storeu_pd(own, own4);
        block_columns<Update, B>(rows, b, j, b - 1, v, own, out, s, q, t);
        block_triangle<Update, B>(rows, b, v, own, out, s, q, t);
    }
    // Scalar code that follows, here and after the return, must not find the
    // upper halves of the vector registers in use: that slows every later
    // SSE instruction of the thread (log and exp included) several times.
    _mm256_zeroupper();
    tail_rows<Update>(cells, b, n, v, out, s, q, t);
}

// ---- AVX-512: blocks of 8 rows, tiles of 8 × 8 ----------------------------

// The 8 × 8 tile of avx2_tile_terms. The transpose goes in three steps: pairs
// of rows, then pairs of columns, then halves; c[m] holds entry (b + k, j + m)
// in lane k.
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline __m512d avx512_tile_terms(const __m512d* r,
                                                                                          const double* vj, __m512d own)
{
    // Lane pickers: from two vectors a (0..7) and b (8..15).
    const __m512i evens = _mm512_setr_epi64(0, 8, 2, 10, 4, 12, 6, 14);
    const __m512i odds = _mm512_setr_epi64(1, 9, 3, 11, 5, 13, 7, 15);
    const __m512i pairs_low = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i pairs_high = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    const __m512i halves_low = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i halves_high = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    __m512d p[8];
    for (int k = 0; k < 8; k += 2) {
        p[k] = _mm512_permutex2var_pd(r[k], evens, r[k + 1]);    // columns 0, 2, 4, 6
        p[k + 1] = _mm512_permutex2var_pd(r[k], odds, r[k + 1]);  // columns 1, 3, 5, 7
    }
    __m512d u[8];
    // u[0]: column 0 (lanes 0-3) and 4 (lanes 4-7) of rows 0-3; u[1]: 1 and 5;
    // u[2]: 2 and 6; u[3]: 3 and 7; u[4..7] the same of rows 4-7.
    for (int h = 0; h < 2; h++) {
        u[4 * h] = _mm512_permutex2var_pd(p[4 * h], pairs_low, p[4 * h + 2]);
        u[4 * h + 1] = _mm512_permutex2var_pd(p[4 * h + 1], pairs_low, p[4 * h + 3]);
        u[4 * h + 2] = _mm512_permutex2var_pd(p[4 * h], pairs_high, p[4 * h + 2]);
        u[4 * h + 3] = _mm512_permutex2var_pd(p[4 * h + 1], pairs_high, p[4 * h + 3]);
    }
    __m512d c[8];
    for (int m = 0; m < 4; m++) {
        c[m] = _mm512_permutex2var_pd(u[m], halves_low, u[m + 4]);
        c[m + 4] = _mm512_permutex2var_pd(u[m], halves_high, u[m + 4]);
    }
    for (int m = 0; m < 8; m++)
        own = _mm512_add_pd(own, _mm512_mul_pd(c[m], _mm512_set1_pd(vj[m])));
    return own;
}

template <bool Update>
__attribute__((target("avx512f"))) void avx512_pass(double* cells, int n, const double* v, double* out,
                                                    const double* s, const double* q, const double* t)
{
    constexpr int B = 8;
    int b = 1;
    for (; b + B - 1 <= n; b += B) {
        double* rows[B];
        for (int k = 0; k < B; k++)
            rows[k] = &cells[row_start(b + k)];
        __m512d own8 = _mm512_setzero_pd();
        __m512d vb[B], sb[B], tb[B];
        for (int k = 0; k < B; k++) {
            vb[k] = _mm512_set1_pd(v[b + k]);
            if (Update) {
                sb[k] = _mm512_set1_pd(s[b + k]);
                tb[k] = _mm512_set1_pd(t[b + k]);
            }
        }
        int j = 1;
        for (; j + 7 < b; j += 8) {
            __m512d r[B];
            for (int k = 0; k < B; k++)
                r[k] = _mm512_loadu_pd(&rows[k][j]);
            if (Update) {
                __m512d sj = _mm512_loadu_pd(&s[j]);
                __m512d qj = _mm512_loadu_pd(&q[j]);
                for (int k = 0; k < B; k++) {
                    r[k] = _mm512_add_pd(r[k], _mm512_add_pd(_mm512_mul_pd(sb[k], qj), _mm512_mul_pd(tb[k], sj)));
                    _mm512_storeu_pd(&rows[k][j], r[k]);
                }
            }
            __m512d o = _mm512_loadu_pd(&out[j]);
            for (int k = 0; k < B; k++)
                o = _mm512_add_pd(o, _mm512_mul_pd(r[k], vb[k]));
            _mm512_storeu_pd(&out[j], o);
            own8 = avx512_tile_terms(r, &v[j], own8);
        }
        double own[B];
        _mm512_storeu_pd(own, own8);
        block_columns<Update, B>(rows, b, j, b - 1, v, own, out, s, q, t);
        block_triangle<Update, B>(rows, b, v, own, out, s, q, t);
    }
    _mm256_zeroupper();  // as in the AVX2 form
    tail_rows<Update>(cells, b, n, v, out, s, q, t);
}
#endif  // TVCSCAN_X86_FORMS

template <bool Update>
void pass(PassKind kind, double* cells, int n, const double* v, double* out, const double* s,
          const double* q, const double* t)
{
    switch (kind) {
#if TVCSCAN_X86_FORMS
    case PassKind::avx512:
        avx512_pass<Update>(cells, n, v, out, s, q, t);
        return;
    case PassKind::avx2:
        avx2_pass<Update>(cells, n, v, out, s, q, t);
        return;
#else
    case PassKind::avx512:
    case PassKind::avx2:
#endif
    case PassKind::plain:
        break;
    }
    plain_pass<Update>(cells, n, v, out, s, q, t);
}

// ---- Outputs of a range of rows, and updates of a range of rows ----------
//
// For threads that split the passes: outputs first..last only, from reads of
// H alone. The range's rows go in blocks from row first, of the solo pass's
// size: a block's own terms over the columns before the range (tiles, as in
// the solo pass, and fewer than a block of columns one at a time), then over
// the range's earlier rows, whose outputs take the block's terms in row order
// as there, then the triangle. The outputs before the range are not touched.
// Then the rows j = last + 1..n in increasing order each add their entries
// (j, first..last), contiguous, to the range's outputs lane by lane. So
// output r still sums its terms j = 1..n in increasing order, as the solo
// pass does. With Update, every entry is updated in a register as it is read,
// H_ij + (s_i·q_j + t_i·s_j) with i its row, and H is not written.

// Entry (i, j), i ≥ j, as the range pass reads it.
template <bool Update>
[[gnu::always_inline]] inline double entry_read(double hij, int i, int j, const double* s, const double* q,
                                                const double* t)
{
    if constexpr (Update)
        return updated(hij, s[i], t[i], s[j], q[j]);
    else
        return hij;
}

// The own terms of the block's rows b..b + m − 1 over columns from..to.
template <bool Update>
[[gnu::always_inline]] inline void own_terms(const double* const* rows, int b, int m, int from, int to,
                                             const double* v, double* own, const double* s, const double* q,
                                             const double* t)
{
    for (int j = from; j <= to; j++)
        for (int k = 0; k < m; k++)
            own[k] += entry_read<Update>(rows[k][j], b + k, j, s, q, t) * v[j];
}

// The triangle inside the block, row by row, and the block's outputs.
template <bool Update>
[[gnu::always_inline]] inline void triangle_terms(const double* const* rows, int b, int m, const double* v,
                                                  double* own, double* out, const double* s, const double* q,
                                                  const double* t)
{
    for (int k = 0; k < m; k++) {
        int r = b + k;
        const double* row = rows[k];
        for (int j = b; j <= r; j++)
            own[k] += entry_read<Update>(row[j], r, j, s, q, t) * v[j];
        out[r] = own[k];
        for (int j = b; j < r; j++)
            out[j] += entry_read<Update>(row[j], r, j, s, q, t) * v[r];
    }
}

// Block of m ≤ B rows from b in the plain form.
template <bool Update, int B>
[[gnu::always_inline]] inline void plain_output_block(const double* cells, int b, int m, int first, const double* v,
                                                      double* out, const double* s, const double* q, const double* t)
{
    const double* rows[B];
    for (int k = 0; k < m; k++)
        rows[k] = &cells[row_start(b + k)];
    double own[B] = {};
    own_terms<Update>(rows, b, m, 1, first - 1, v, own, s, q, t);
    for (int j = first; j < b; j++) {
        double h[B];
        for (int k = 0; k < m; k++) {
            h[k] = entry_read<Update>(rows[k][j], b + k, j, s, q, t);
            own[k] += h[k] * v[j];
        }
        double sum = out[j] + h[0] * v[b];
        for (int k = 1; k < m; k++)
            sum += h[k] * v[b + k];
        out[j] = sum;
    }
    triangle_terms<Update>(rows, b, m, v, own, out, s, q, t);
}

template <bool Update>
void plain_outputs(const double* cells, int n, const double* v, double* out, const double* s, const double* q,
                   const double* t, int first, int last)
{
    constexpr int B = 4;
    int b = first;
    for (; b + B - 1 <= last; b += B)
        plain_output_block<Update, B>(cells, b, B, first, v, out, s, q, t);
    if (b <= last)
        plain_output_block<Update, B>(cells, b, last - b + 1, first, v, out, s, q, t);
    for (int j = last + 1; j <= n; j++) {
        const double* row = &cells[row_start(j)];
        for (int c = first; c <= last; c++)
            out[c] += entry_read<Update>(row[c], j, c, s, q, t) * v[j];
    }
}

void plain_update_rows(double* cells, const double* s, const double* q, const double* t, int first, int last)
{
    for (int r = first; r <= last; r++) {
        double* row = &cells[row_start(r)];
        for (int j = 1; j <= r; j++)
            row[j] = updated(row[j], s[r], t[r], s[j], q[j]);
    }
}

#if TVCSCAN_X86_FORMS
// AVX2. A block of fewer than 4 rows repeats its last row in the lanes past
// it, so that its tiles read whole rows; those lanes are never used.

// The tile of the block's rows at columns j..j + 3, updated when Update.
template <bool Update>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void avx2_load_tile(
    const double* const* rows, int j, const __m256d* sb, const __m256d* tb, const double* s, const double* q,
    __m256d* r)
{
    for (int k = 0; k < 4; k++)
        r[k] = _mm256_loadu_pd(&rows[k][j]);
    if constexpr (Update) {
        __m256d sj = _mm256_loadu_pd(&s[j]);
        __m256d qj = _mm256_loadu_pd(&q[j]);
        for (int k = 0; k < 4; k++)
            r[k] = _mm256_add_pd(r[k], _mm256_add_pd(_mm256_mul_pd(sb[k], qj), _mm256_mul_pd(tb[k], sj)));
    }
}

// Block of m ≤ 4 rows from b; Full when m = 4.
template <bool Update, bool Full>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void avx2_output_block(
    const double* cells, int b, int m, int first, const double* v, double* out, const double* s, const double* q,
    const double* t)
{
    constexpr int B = 4;
    const int rows_used = Full ? B : m;
    const double* rows[B];
    __m256d vb[B], sb[B], tb[B];
    for (int k = 0; k < B; k++) {
        int i = Full ? b + k : b + std::min(k, m - 1);
        rows[k] = &cells[row_start(i)];
        vb[k] = _mm256_set1_pd(v[i]);
        if constexpr (Update) {
            sb[k] = _mm256_set1_pd(s[i]);
            tb[k] = _mm256_set1_pd(t[i]);
        }
    }
    __m256d own4 = _mm256_setzero_pd();
    int j = 1;
    for (; j + B - 1 < first; j += B) {
        __m256d r[B];
        avx2_load_tile<Update>(rows, j, sb, tb, s, q, r);
        own4 = avx2_tile_terms(r, &v[j], own4);
    }
    double own[B];
    _mm256_storeu_pd(own, own4);
    own_terms<Update>(rows, b, rows_used, j, first - 1, v, own, s, q, t);
    own4 = _mm256_loadu_pd(own);
    // The range's earlier rows: whole tiles, as b − first is a multiple of 4.
    for (j = first; j < b; j += B) {
        __m256d r[B];
        avx2_load_tile<Update>(rows, j, sb, tb, s, q, r);
        __m256d o = _mm256_loadu_pd(&out[j]);
        for (int k = 0; k < rows_used; k++)
            o = _mm256_add_pd(o, _mm256_mul_pd(r[k], vb[k]));
        _mm256_storeu_pd(&out[j], o);
        own4 = avx2_tile_terms(r, &v[j], own4);
    }
    _mm256_storeu_pd(own, own4);
    triangle_terms<Update>(rows, b, rows_used, v, own, out, s, q, t);
}

// Rows j..j + R − 1 add their entries (row, first..last) to outputs first..last.
template <bool Update, int R>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void avx2_rows_below(
    const double* cells, int j, const double* v, double* out, const double* s, const double* q, const double* t,
    int first, int last)
{
    const double* rows[R];
    __m256d vr[R], sr[R], tr[R];
    for (int k = 0; k < R; k++) {
        rows[k] = &cells[row_start(j + k)];
        vr[k] = _mm256_set1_pd(v[j + k]);
        if constexpr (Update) {
            sr[k] = _mm256_set1_pd(s[j + k]);
            tr[k] = _mm256_set1_pd(t[j + k]);
        }
    }
    int c = first;
    for (; c + 3 <= last; c += 4) {
        __m256d o = _mm256_loadu_pd(&out[c]);
        __m256d qc, sc;
        if constexpr (Update) {
            qc = _mm256_loadu_pd(&q[c]);
            sc = _mm256_loadu_pd(&s[c]);
        }
        for (int k = 0; k < R; k++) {
            __m256d h = _mm256_loadu_pd(&rows[k][c]);
            if constexpr (Update)
                h = _mm256_add_pd(h, _mm256_add_pd(_mm256_mul_pd(sr[k], qc), _mm256_mul_pd(tr[k], sc)));
            o = _mm256_add_pd(o, _mm256_mul_pd(h, vr[k]));
        }
        _mm256_storeu_pd(&out[c], o);
    }
    if (c <= last) {
        // Fewer than 4 columns left: the lanes past last are neither read nor written.
        __m256i lanes = _mm256_cmpgt_epi64(_mm256_set1_epi64x(last - c + 1), _mm256_setr_epi64x(0, 1, 2, 3));
        __m256d o = _mm256_maskload_pd(&out[c], lanes);
        __m256d qc, sc;
        if constexpr (Update) {
            qc = _mm256_maskload_pd(&q[c], lanes);
            sc = _mm256_maskload_pd(&s[c], lanes);
        }
        for (int k = 0; k < R; k++) {
            __m256d h = _mm256_maskload_pd(&rows[k][c], lanes);
            if constexpr (Update)
                h = _mm256_add_pd(h, _mm256_add_pd(_mm256_mul_pd(sr[k], qc), _mm256_mul_pd(tr[k], sc)));
            o = _mm256_add_pd(o, _mm256_mul_pd(h, vr[k]));
        }
        _mm256_maskstore_pd(&out[c], lanes, o);
    }
}

template <bool Update>
__attribute__((target("avx2"))) void avx2_outputs(const double* cells, int n, const double* v, double* out,
                                                  const double* s, const double* q, const double* t, int first,
                                                  int last)
{
    constexpr int B = 4;
    int b = first;
    for (; b + B - 1 <= last; b += B)
        avx2_output_block<Update, true>(cells, b, B, first, v, out, s, q, t);
    if (b <= last)
        avx2_output_block<Update, false>(cells, b, last - b + 1, first, v, out, s, q, t);
    int j = last + 1;
    for (; j + 7 <= n; j += 8)
        avx2_rows_below<Update, 8>(cells, j, v, out, s, q, t, first, last);
    for (; j <= n; j++)
        avx2_rows_below<Update, 1>(cells, j, v, out, s, q, t, first, last);
    _mm256_zeroupper();  // as in the solo pass
}

__attribute__((target("avx2"))) void avx2_update_rows(double* cells, const double* s, const double* q, const double* t,
                                                     int first, int last)
{
    for (int r = first; r <= last; r++) {
        double* row = &cells[row_start(r)];
        __m256d sr = _mm256_set1_pd(s[r]);
        __m256d tr = _mm256_set1_pd(t[r]);
        int j = 1;
        for (; j + 3 <= r; j += 4) {
            __m256d h = _mm256_loadu_pd(&row[j]);
            __m256d u = _mm256_add_pd(_mm256_mul_pd(sr, _mm256_loadu_pd(&q[j])), _mm256_mul_pd(tr, _mm256_loadu_pd(&s[j])));
            _mm256_storeu_pd(&row[j], _mm256_add_pd(h, u));
        }
        for (; j <= r; j++)
            row[j] = updated(row[j], s[r], t[r], s[j], q[j]);
    }
    _mm256_zeroupper();
}

// AVX-512: the AVX2 form with blocks and tiles of 8.

template <bool Update>
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline void avx512_load_tile(
    const double* const* rows, int j, const __m512d* sb, const __m512d* tb, const double* s, const double* q,
    __m512d* r)
{
    for (int k = 0; k < 8; k++)
        r[k] = _mm512_loadu_pd(&rows[k][j]);
    if constexpr (Update) {
        __m512d sj = _mm512_loadu_pd(&s[j]);
        __m512d qj = _mm512_loadu_pd(&q[j]);
        for (int k = 0; k < 8; k++)
            r[k] = _mm512_add_pd(r[k], _mm512_add_pd(_mm512_mul_pd(sb[k], qj), _mm512_mul_pd(tb[k], sj)));
    }
}

template <bool Update, bool Full>
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline void avx512_output_block(
    const double* cells, int b, int m, int first, const double* v, double* out, const double* s, const double* q,
    const double* t)
{
    constexpr int B = 8;
    const int rows_used = Full ? B : m;
    const double* rows[B];
    __m512d vb[B], sb[B], tb[B];
    for (int k = 0; k < B; k++) {
        int i = Full ? b + k : b + std::min(k, m - 1);
        rows[k] = &cells[row_start(i)];
        vb[k] = _mm512_set1_pd(v[i]);
        if constexpr (Update) {
            sb[k] = _mm512_set1_pd(s[i]);
            tb[k] = _mm512_set1_pd(t[i]);
        }
    }
    __m512d own8 = _mm512_setzero_pd();
    int j = 1;
    for (; j + B - 1 < first; j += B) {
        __m512d r[B];
        avx512_load_tile<Update>(rows, j, sb, tb, s, q, r);
        own8 = avx512_tile_terms(r, &v[j], own8);
    }
    double own[B];
    _mm512_storeu_pd(own, own8);
    own_terms<Update>(rows, b, rows_used, j, first - 1, v, own, s, q, t);
    own8 = _mm512_loadu_pd(own);
    for (j = first; j < b; j += B) {
        __m512d r[B];
        avx512_load_tile<Update>(rows, j, sb, tb, s, q, r);
        __m512d o = _mm512_loadu_pd(&out[j]);
        for (int k = 0; k < rows_used; k++)
            o = _mm512_add_pd(o, _mm512_mul_pd(r[k], vb[k]));
        _mm512_storeu_pd(&out[j], o);
        own8 = avx512_tile_terms(r, &v[j], own8);
    }
    _mm512_storeu_pd(own, own8);
    triangle_terms<Update>(rows, b, rows_used, v, own, out, s, q, t);
}

template <bool Update, int R>
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline void avx512_rows_below(
    const double* cells, int j, const double* v, double* out, const double* s, const double* q, const double* t,
    int first, int last)
{
    const double* rows[R];
    __m512d vr[R], sr[R], tr[R];
    for (int k = 0; k < R; k++) {
        rows[k] = &cells[row_start(j + k)];
        vr[k] = _mm512_set1_pd(v[j + k]);
        if constexpr (Update) {
            sr[k] = _mm512_set1_pd(s[j + k]);
            tr[k] = _mm512_set1_pd(t[j + k]);
        }
    }
    int c = first;
    for (; c + 7 <= last; c += 8) {
        __m512d o = _mm512_loadu_pd(&out[c]);
        __m512d qc, sc;
        if constexpr (Update) {
            qc = _mm512_loadu_pd(&q[c]);
            sc = _mm512_loadu_pd(&s[c]);
        }
        for (int k = 0; k < R; k++) {
            __m512d h = _mm512_loadu_pd(&rows[k][c]);
            if constexpr (Update)
                h = _mm512_add_pd(h, _mm512_add_pd(_mm512_mul_pd(sr[k], qc), _mm512_mul_pd(tr[k], sc)));
            o = _mm512_add_pd(o, _mm512_mul_pd(h, vr[k]));
        }
        _mm512_storeu_pd(&out[c], o);
    }
    if (c <= last) {
        __mmask8 lanes = static_cast<__mmask8>((1u << (last - c + 1)) - 1);
        __m512d o = _mm512_maskz_loadu_pd(lanes, &out[c]);
        __m512d qc, sc;
        if constexpr (Update) {
            qc = _mm512_maskz_loadu_pd(lanes, &q[c]);
            sc = _mm512_maskz_loadu_pd(lanes, &s[c]);
        }
        for (int k = 0; k < R; k++) {
            __m512d h = _mm512_maskz_loadu_pd(lanes, &rows[k][c]);
            if constexpr (Update)
                h = _mm512_add_pd(h, _mm512_add_pd(_mm512_mul_pd(sr[k], qc), _mm512_mul_pd(tr[k], sc)));
            o = _mm512_add_pd(o, _mm512_mul_pd(h, vr[k]));
        }
        _mm512_mask_storeu_pd(&out[c], lanes, o);
    }
}

template <bool Update>
__attribute__((target("avx512f"))) void avx512_outputs(const double* cells, int n, const double* v, double* out,
                                                       const double* s, const double* q, const double* t, int first,
                                                       int last)
{
    constexpr int B = 8;
    int b = first;
    for (; b + B - 1 <= last; b += B)
        avx512_output_block<Update, true>(cells, b, B, first, v, out, s, q, t);
    if (b <= last)
        avx512_output_block<Update, false>(cells, b, last - b + 1, first, v, out, s, q, t);
    int j = last + 1;
    for (; j + 7 <= n; j += 8)
        avx512_rows_below<Update, 8>(cells, j, v, out, s, q, t, first, last);
    for (; j <= n; j++)
        avx512_rows_below<Update, 1>(cells, j, v, out, s, q, t, first, last);
    _mm256_zeroupper();
}

__attribute__((target("avx512f"))) void avx512_update_rows(double* cells, const double* s, const double* q,
                                                          const double* t, int first, int last)
{
    for (int r = first; r <= last; r++) {
        double* row = &cells[row_start(r)];
        __m512d sr = _mm512_set1_pd(s[r]);
        __m512d tr = _mm512_set1_pd(t[r]);
        int j = 1;
        for (; j + 7 <= r; j += 8) {
            __m512d h = _mm512_loadu_pd(&row[j]);
            __m512d u = _mm512_add_pd(_mm512_mul_pd(sr, _mm512_loadu_pd(&q[j])), _mm512_mul_pd(tr, _mm512_loadu_pd(&s[j])));
            _mm512_storeu_pd(&row[j], _mm512_add_pd(h, u));
        }
        if (j <= r) {
            __mmask8 lanes = static_cast<__mmask8>((1u << (r - j + 1)) - 1);
            __m512d h = _mm512_maskz_loadu_pd(lanes, &row[j]);
            __m512d u = _mm512_add_pd(_mm512_mul_pd(sr, _mm512_maskz_loadu_pd(lanes, &q[j])),
                                      _mm512_mul_pd(tr, _mm512_maskz_loadu_pd(lanes, &s[j])));
            _mm512_mask_storeu_pd(&row[j], lanes, _mm512_add_pd(h, u));
        }
    }
    _mm256_zeroupper();
}
#endif  // TVCSCAN_X86_FORMS

template <bool Update>
void outputs(PassKind kind, const double* cells, int n, const double* v, double* out, const double* s,
             const double* q, const double* t, int first, int last)
{
    switch (kind) {
#if TVCSCAN_X86_FORMS
    case PassKind::avx512:
        avx512_outputs<Update>(cells, n, v, out, s, q, t, first, last);
        return;
    case PassKind::avx2:
        avx2_outputs<Update>(cells, n, v, out, s, q, t, first, last);
        return;
#else
    case PassKind::avx512:
    case PassKind::avx2:
#endif
    case PassKind::plain:
        break;
    }
    plain_outputs<Update>(cells, n, v, out, s, q, t, first, last);
}

}  // namespace

bool pass_kind_supported(PassKind kind)
{
    switch (kind) {
#if TVCSCAN_X86_FORMS
    case PassKind::avx512:
        return __builtin_cpu_supports("avx512f");
    case PassKind::avx2:
        return __builtin_cpu_supports("avx2");
#else
    case PassKind::avx512:
    case PassKind::avx2:
        return false;
#endif
    case PassKind::plain:
        break;
    }
    return true;
}

PassKind best_pass_kind()
{
    static const PassKind best = pass_kind_supported(PassKind::avx512) ? PassKind::avx512
                                 : pass_kind_supported(PassKind::avx2) ? PassKind::avx2
                                                                       : PassKind::plain;
    return best;
}

void hessian_product(PassKind kind, double* cells, int n, const double* v, double* out)
{
    pass<false>(kind, cells, n, v, out, nullptr, nullptr, nullptr);
}

void hessian_update_product(PassKind kind, double* cells, int n, const double* v, double* out,
                            const double* s, const double* q, const double* t)
{
    pass<true>(kind, cells, n, v, out, s, q, t);
}

void hessian_outputs(PassKind kind, const double* cells, int n, const double* v, double* out, const double* s,
                     const double* q, const double* t, int first, int last)
{
    if (s != nullptr)
        outputs<true>(kind, cells, n, v, out, s, q, t, first, last);
    else
        outputs<false>(kind, cells, n, v, out, nullptr, nullptr, nullptr, first, last);
}

void hessian_update_rows(PassKind kind, double* cells, const double* s, const double* q, const double* t, int first,
                         int last)
{
    switch (kind) {
#if TVCSCAN_X86_FORMS
    case PassKind::avx512:
        avx512_update_rows(cells, s, q, t, first, last);
        return;
    case PassKind::avx2:
        avx2_update_rows(cells, s, q, t, first, last);
        return;
#else
    case PassKind::avx512:
    case PassKind::avx2:
#endif
    case PassKind::plain:
        break;
    }
    plain_update_rows(cells, s, q, t, first, last);
}

int hessian_output_block(PassKind kind)
{
    return TVCSCAN_X86_FORMS && kind == PassKind::avx512 ? 8 : 4;
}
