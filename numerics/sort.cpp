// Sorting on the kit's 1-based vectors: the keyed heap sort that orders the
// pooled data, two row-pointer quicksorts and a plain heap sort.
#include "numerics/sort.h"

#include "numerics/arrays.h"
#include "numerics/fatal_error.h"

namespace {

void copy_row(double* to, const double* from, int m)
{
    for (int c = 1; c <= m; c++)
        to[c] = from[c];
}

// Quicksort stack depth: two entries per pending stretch. The larger of the
// two stretches is always the one pushed, so 25 levels cover any n that fits
// in memory.
constexpr long kStackSize = 50;
// Stretches shorter than this go to straight insertion.
constexpr long kInsertionLimit = 7;

// Shared body of mysort2 and mysort3; v is null for mysort2.
void quicksort_rows(long n, double* k, double** P, double* v)
{
    long* stack = lvector(1, kStackSize);
    long l = 1, ir = n, d = 0;

    auto exchange = [&](long a, long b) {
        double key = k[a];
        k[a] = k[b];
        k[b] = key;
        double* row = P[a];
        P[a] = P[b];
        P[b] = row;
        if (v != nullptr) {
            double second = v[a];
            v[a] = v[b];
            v[b] = second;
        }
    };

    for (;;) {
        if (ir - l < kInsertionLimit) {
            // Straight insertion: an entry passes only keys strictly greater
            // than its own, so equal keys keep their order.
            for (long j = l + 1; j <= ir; j++) {
                double a = k[j];
                double* row = P[j];
                double second = v != nullptr ? v[j] : 0.0;
                long i = j - 1;
                for (; i >= l; i--) {
                    if (k[i] <= a)
                        break;
                    k[i + 1] = k[i];
                    P[i + 1] = P[i];
                    if (v != nullptr)
                        v[i + 1] = v[i];
                }
                k[i + 1] = a;
                P[i + 1] = row;
                if (v != nullptr)
                    v[i + 1] = second;
            }
            if (d == 0)
                break;
            ir = stack[d];
            l = stack[d - 1];
            d -= 2;
        } else {
            // Median of k[l], k[l+1], k[ir] into l, with k[l+1] <= k[l] <= k[ir]
            // as sentinels for the partition scans.
            exchange(l + (ir - l) / 2, l + 1);
            if (k[l + 1] > k[ir])
                exchange(l + 1, ir);
            if (k[l] > k[ir])
                exchange(l, ir);
            if (k[l + 1] > k[l])
                exchange(l + 1, l);
            long i = l + 1, j = ir;
            double a = k[l];
            double* row = P[l];
            double second = v != nullptr ? v[l] : 0.0;
            for (;;) {
                do
                    i++;
                while (k[i] < a);
                do
                    j--;
                while (k[j] > a);
                if (j < i)
                    break;
                exchange(i, j);
            }
            k[l] = k[j];
            P[l] = P[j];
            if (v != nullptr)
                v[l] = v[j];
            k[j] = a;
            P[j] = row;
            if (v != nullptr)
                v[j] = second;
            d += 2;
            if (d > kStackSize)
                nrerror("NSTACK too small in sort2.");
            // Push the larger stretch, go on with the smaller one.
            if (ir - i + 1 >= j - l) {
                stack[d] = ir;
                stack[d - 1] = i;
                ir = j - 1;
            } else {
                stack[d] = j - 1;
                stack[d - 1] = l;
                l = i;
            }
        }
    }
    free_lvector(stack, 1, kStackSize);
}

}  // namespace

void sort3(int n, double* k, int m, double** R, double* v)
{
    if (n < 2)
        return;
    if (m < 0)
        m = 0;
    // The held entry: key h, its row in held_row, its second value g. Every
    // entry is read into the held values or copied down before its place is
    // written, so v may alias k.
    double* held_row = dvector(1, m);
    auto row = [&](long i) { return m > 0 ? R[i] : nullptr; };
    long l = n / 2 + 1, ir = n;
    for (;;) {
        double h, g;
        if (l > 1) {
            // Building the heap: sift entry l down.
            l--;
            h = k[l];
            copy_row(held_row, row(l), m);
            g = v[l];
        } else {
            // Taking out the largest: entry 1 goes to the end of the heap and
            // the last heap entry is sifted down from the root.
            h = k[ir];
            copy_row(held_row, row(ir), m);
            g = v[ir];
            k[ir] = k[1];
            copy_row(row(ir), row(1), m);
            v[ir] = v[1];
            if (--ir == 1) {
                k[1] = h;
                copy_row(row(1), held_row, m);
                v[1] = g;
                break;
            }
        }
        // Sift down: promote the larger child (the left of two equal ones)
        // while it is strictly greater than the held key.
        long i = l, j = 2 * l;
        while (j <= ir) {
            if (j < ir && k[j] < k[j + 1])
                j++;
            if (!(h < k[j]))
                break;
            k[i] = k[j];
            copy_row(row(i), row(j), m);
            v[i] = v[j];
            i = j;
            j = 2 * j;
        }
        k[i] = h;
        copy_row(row(i), held_row, m);
        v[i] = g;
    }
    free_dvector(held_row, 1, m);
}

void mysort2(unsigned long n, double* k, double** P, int /*m*/)
{
    if (n < 1)
        return;
    quicksort_rows(static_cast<long>(n), k, P, nullptr);
}

void mysort3(unsigned long n, double* k, double** P, int /*m*/, double* v)
{
    if (n < 1)
        return;
    quicksort_rows(static_cast<long>(n), k, P, v);
}

void sort_vector(int n, double* v)
{
    if (n < 2)
        return;
    long l = n / 2 + 1, ir = n;
    for (;;) {
        double h;
        if (l > 1) {
            h = v[--l];
        } else {
            h = v[ir];
            v[ir] = v[1];
            if (--ir == 1) {
                v[1] = h;
                break;
            }
        }
        long i = l, j = 2 * l;
        while (j <= ir) {
            if (j < ir && v[j] < v[j + 1])
                j++;
            if (!(h < v[j]))
                break;
            v[i] = v[j];
            i = j;
            j = 2 * j;
        }
        v[i] = h;
    }
}
