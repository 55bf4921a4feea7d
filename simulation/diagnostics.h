// Routines for inspecting and preparing data by hand: console prints of the
// family data and the fitted transformation, finite-difference gradients,
// and trait transforms. Those without arguments work on the shared model state.
#pragma once

#include "numerics/minimize.h"

// One line "%f %f %f \n" per member: trait value and first two covariates.
// A member with fewer than two covariates shows only those it has.
void prt();

// One line "%f %f\n" per pooled individual: EY0[i] and log ELambda[ElocY0[i]],
// the transformed value of that individual's own trait value.
void prtdata();

// v[1..n], each as "%f ", without a line break.
void prtest(int n, double* v);

// g[1..n] = central differences of f at x, step 0.001 each side.
void deriv1(int n, double* x, double* g, objective_fn f);

// Prints the analytic gradient df at x, then the central differences of f.
void derivs(int n, double* x, double* g, objective_fn f, gradient_fn df);

// Every trait value EY[i][j] replaced by its square root.
void transy();

// Mean and sample standard deviation of Y[i][1..sizes[i]] over families 1..nfam.
void means(int nfam, int* sizes, double** Y, double* mean, double* sd);

// v[1..n] rescaled to mean 0 and variance 1 (divisor n). Values that are all
// equal have no scale: they become 0.
void standardize(int n, double* v);
