// Index-ranged vectors and matrices of the numerical kit.
//
// Instead of shifting a pointer below the start of its block to make the
// lower bound addressable, each array simply holds indices 0..upper: a
// 1-based vector wastes one element and no pointer ever leaves its block.
#include "numerics/arrays.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "numerics/fatal_error.h"

namespace {

// The kit's every block comes from here; null when it cannot be had.
void* new_block(std::size_t bytes)
{
    if (allocation_should_fail())
        return nullptr;
    return std::malloc(bytes);
}

// Size in bytes of count elements of elem_size bytes, or 0 when the request
// is malformed or does not fit in size_t.
std::size_t block_bytes(long count, std::size_t elem_size)
{
    if (count <= 0)
        return 0;
    if (static_cast<unsigned long>(count) > SIZE_MAX / elem_size)
        return 0;
    return static_cast<std::size_t>(count) * elem_size;
}

template <typename T>
T* new_vector(long nl, long nh, const char* failure)
{
    if (nl < 0 || nh < -1)
        nrerror(failure);
    if (nh == LONG_MAX)
        allocation_failed(failure);  // more elements than can be counted
    std::size_t bytes = block_bytes(nh + 1, sizeof(T));
    if (nh >= 0 && bytes == 0)
        allocation_failed(failure);  // the size does not fit in memory's address range
    if (bytes == 0)
        bytes = sizeof(T);  // an empty range still gets a valid block
    void* block = new_block(bytes);
    if (block == nullptr)
        allocation_failed(failure);
    return static_cast<T*>(block);
}

template <typename T>
T** new_matrix(long nrl, long nrh, long ncl, long nch)
{
    if (nrl < 0 || nrh < -1 || ncl < 0 || nch < -1)
        nrerror("allocation failure 1 in matrix()");
    if (nrh == LONG_MAX || nch == LONG_MAX)
        allocation_failed("allocation failure 1 in matrix()");  // more than can be counted
    std::size_t row_bytes = block_bytes(nrh + 1, sizeof(T*));
    if (nrh >= 0 && row_bytes == 0)
        allocation_failed("allocation failure 1 in matrix()");  // too many rows to address
    if (row_bytes == 0)
        row_bytes = sizeof(T*);
    T** rows = static_cast<T**>(new_block(row_bytes));
    if (rows == nullptr)
        allocation_failed("allocation failure 1 in matrix()");
    for (long i = 0; i <= nrh; i++)
        rows[i] = nullptr;
    if (nrh < nrl)
        return rows;

    // Rows nrl..nrh one after another, each with room for columns 0..nch.
    long nrow = nrh - nrl + 1;
    long width = nch + 1;
    std::size_t bytes = 0;
    if (width > 0) {
        if (nrow > LONG_MAX / width)
            allocation_failed("allocation failure 2 in matrix()");
        bytes = block_bytes(nrow * width, sizeof(T));
        if (bytes == 0)
            allocation_failed("allocation failure 2 in matrix()");
    }
    T* block = static_cast<T*>(new_block(bytes == 0 ? sizeof(T) : bytes));
    if (block == nullptr)
        allocation_failed("allocation failure 2 in matrix()");
    for (long i = nrl; i <= nrh; i++)
        rows[i] = block + (i - nrl) * width;
    return rows;
}

template <typename T>
void delete_matrix(T** m, long nrl, long nrh)
{
    if (m == nullptr)
        return;
    if (nrh >= nrl)
        std::free(m[nrl]);
    std::free(m);
}

}  // namespace

double* dvector(long nl, long nh) { return new_vector<double>(nl, nh, "allocation failure in dvector()"); }
int* ivector(long nl, long nh) { return new_vector<int>(nl, nh, "allocation failure in ivector()"); }
long* lvector(long nl, long nh) { return new_vector<long>(nl, nh, "allocation failure in lvector()"); }
double** dmatrix(long nrl, long nrh, long ncl, long nch) { return new_matrix<double>(nrl, nrh, ncl, nch); }
int** imatrix(long nrl, long nrh, long ncl, long nch) { return new_matrix<int>(nrl, nrh, ncl, nch); }

void free_dvector(double* v, long, long) { std::free(v); }
void free_ivector(int* v, long, long) { std::free(v); }
void free_lvector(long* v, long, long) { std::free(v); }
void free_dmatrix(double** m, long nrl, long nrh, long, long) { delete_matrix(m, nrl, nrh); }
void free_imatrix(int** m, long nrl, long nrh, long, long) { delete_matrix(m, nrl, nrh); }

KeptDvector::~KeptDvector() { free_dvector(v, 0, high); }
KeptIvector::~KeptIvector() { free_ivector(v, 0, high); }
KeptDmatrix::~KeptDmatrix() { free_dmatrix(m, 1, n, 1, n); }

namespace {

// Room for indices 1..nh in kept, made afresh by make when it has less.
template <typename Kept, typename T>
T* grow_kept(Kept& kept, long nh, T* (*make)(long, long), void (*release)(T*, long, long))
{
    if (nh > kept.high) {
        T* grown = make(1, nh);
        release(kept.v, 0, kept.high);
        kept.v = grown;
        kept.high = nh;
    }
    return kept.v;
}

}  // namespace

double* kept_dvector(KeptDvector& kept, long nh)
{
    return grow_kept(kept, nh, dvector, free_dvector);
}

int* kept_ivector(KeptIvector& kept, long nh)
{
    return grow_kept(kept, nh, ivector, free_ivector);
}

double** kept_dmatrix(KeptDmatrix& kept, long n)
{
    if (n > kept.n) {
        double** grown = dmatrix(1, n, 1, n);
        free_dmatrix(kept.m, 1, kept.n, 1, kept.n);
        kept.m = grown;
        kept.n = n;
    }
    return kept.m;
}
