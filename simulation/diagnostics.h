// Routines for inspecting and preparing data by hand: console prints of the
// family data and the fitted transformation, finite-difference gradients,
// and trait transforms, on a run's data or a fit's workspace.
#pragma once

#include "model/fit_workspace.h"
#include "numerics/minimize.h"

// One line "%f %f %f \n" per member: trait value and first two covariates.
// A member with fewer than two covariates shows only those it has.
void prt(const RunData& d);

// One line "%f %f\n" per pooled individual: EY0[i] and log ELambda[ElocY0[i]]
// of w, the transformed value of that individual's own trait value.
void prtdata(const FitWorkspace& w);

// v[1..n], each as "%f ", without a line break.
void prtest(int n, double* v);

// g[1..n] = central differences of f (with its context ctx) at x, step 0.001
// each side.
void deriv1(int n, double* x, double* g, objective_fn f, void* ctx);

// Prints the analytic gradient df at x, then the central differences of f.
void derivs(int n, double* x, double* g, objective_fn f, gradient_fn df, void* ctx);

// Every trait value EY[i][j] replaced by its square root.
void transy(RunData& d);

// Mean and sample standard deviation of Y[i][1..sizes[i]] over families 1..nfam.
void means(int nfam, int* sizes, double** Y, double* mean, double* sd);

// v[1..n] rescaled to mean 0 and variance 1 (divisor n). Values that are all
// equal have no scale: they become 0.
void standardize(int n, double* v);
