// Sorting on the kit's 1-based vectors: a keyed heap sort that carries matrix
// rows and a second vector with each key, two quicksorts that carry row
// pointers, and a plain heap sort of one vector.
#pragma once

// Sorts k[1..n] ascending and moves columns 1..m of the rows of R and v[1..n]
// with their keys. Rows are copied by value, so R's row pointers stay put; v
// may be k itself. R may be null when m is 0. Equal keys end where the heap
// steps leave them (the sort is not stable). Does nothing when n < 2.
void sort3(int n, double* k, int m, double** R, double* v);

// Quicksort of k[1..n] ascending that exchanges the row pointers P[1..n] with
// their keys; m, the row width, is not used. Stretches of 7 or fewer entries
// are sorted by straight insertion, which keeps equal keys in order.
void mysort2(unsigned long n, double* k, double** P, int m);

// As mysort2, carrying the second vector v[1..n] too.
void mysort3(unsigned long n, double* k, double** P, int m, double* v);

// Plain ascending heap sort of v[1..n].
void sort_vector(int n, double* v);
