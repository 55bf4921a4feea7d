// The trait value table (distinct trait values and each member's index in
// it), the trait summary, the model storage of the run and the pooled data.
#pragma once

#include "model/run_data.h"

// Fills uniq[1..*L] with the distinct values of Y[i][1..ki[i]], increasing,
// and loc[i][j] with the index of Y[i][j] in it.
void data_managment(int n, int* ki, double** Y, int* L, double* uniq, int** loc);

// Largest l in lo..hi with a[l] <= y, for a strictly increasing a with a[lo] <= y.
int locate_pos(double* a, int lo, int hi, double y);

// Mean and standard deviation (divisor N - 1) of all trait values EY.
void trait_summary(const RunData& run, double* mean, double* sd);

// One position's pair matrices, [1..En][1..Ekmax^2] each: IBD proportions and
// the second pair coefficient, row-major with stride Eki[i] (a workspace's
// ESigmaM and ESigmaP, model/fit_workspace.h).
struct PairMatrices {
    double** m = nullptr;
    double** p = nullptr;
};

// Allocates pair matrices for a caller that fits on its own thread (all
// zero), the run's pooled arrays and a parameter vector, in this order;
// returns the parameter vector. A fit's own parameters and scratch are its
// workspace's (model/fit_workspace.h).
double* allocate_model_storage(RunData& run, PairMatrices* pairs);

// Fills En0, EY0, EX0 (first covariate rescaled) and ElocY0, sorted by trait.
void build_pooled_data(RunData& run);
