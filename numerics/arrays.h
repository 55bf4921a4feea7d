// Index-ranged vectors and matrices of the numerical kit. Every array has room
// for indices 0..upper, so an index in [lower, upper] never points outside the
// allocation; lower bounds must be 0 or more. Elements are not initialised.
// A matrix is a vector of row pointers into one block that holds the rows one
// after another. Failed allocations end the run through nrerror.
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
