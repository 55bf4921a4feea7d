// Index-ranged vectors and matrices of the numerical kit. Every array has room
// for indices 0..upper, so an index in [lower, upper] never points outside the
// allocation; lower bounds must be 0 or more. Elements are not initialised.
// A matrix is a vector of row pointers into one block that holds the rows one
// after another. A failed allocation ends the run through allocation_failed
// (numerics/fatal_error.h); a malformed range through nrerror.
#pragma once

double* dvector(long nl, long nh);
int* ivector(long nl, long nh);
long* lvector(long nl, long nh);
double** dmatrix(long nrl, long nrh, long ncl, long nch);
int** imatrix(long nrl, long nrh, long ncl, long nch);

void free_dvector(double* v, long nl, long nh);
void free_ivector(int* v, long nl, long nh);
void free_lvector(long* v, long nl, long nh);
void free_dmatrix(double** m, long nrl, long nrh, long ncl, long nch);
void free_imatrix(int** m, long nrl, long nrh, long ncl, long nch);

// Kit arrays that a caller keeps from one call to the next, so that routines
// called once per family and evaluation allocate only when they first need
// more room. Each belongs to the caller's scratch (numerics/kit_work.h, the
// model's workspace) and is released with it; a failed allocation ends the
// run through allocation_failed as the plain arrays do. Not to be copied.
struct KeptDvector {
    double* v = nullptr;
    long high = -1;
    KeptDvector() = default;
    KeptDvector(const KeptDvector&) = delete;
    KeptDvector& operator=(const KeptDvector&) = delete;
    ~KeptDvector();
};
struct KeptIvector {
    int* v = nullptr;
    long high = -1;
    KeptIvector() = default;
    KeptIvector(const KeptIvector&) = delete;
    KeptIvector& operator=(const KeptIvector&) = delete;
    ~KeptIvector();
};
struct KeptDmatrix {
    double** m = nullptr;
    long n = 0;
    KeptDmatrix() = default;
    KeptDmatrix(const KeptDmatrix&) = delete;
    KeptDmatrix& operator=(const KeptDmatrix&) = delete;
    ~KeptDmatrix();
};

// Room for indices 1..nh (and 0), the elements not initialised.
double* kept_dvector(KeptDvector& kept, long nh);
int* kept_ivector(KeptIvector& kept, long nh);
// Room for [1..n][1..n]; rows are as long as the largest n asked for so far.
double** kept_dmatrix(KeptDmatrix& kept, long n);
