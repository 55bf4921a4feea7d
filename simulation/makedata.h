// Simulation of sibship data sets under the variance-components model, in the
// layout the likelihood model reads.
#pragma once

// Families with the largest number of members the simulator's scratch holds.
constexpr int kMakedataMaxFamilySize = 4;

// Simulates n sibships of sizes[1..n] members (0..4 each) with trait
//   y = β1·x1 + β2·x2 + (trait locus, variance a) + (polygenic, b)
//       + (shared family effect, c) + (residual, e),
// x1 a 0/1 covariate and x2 a standard normal one. Fills, for family i,
//   M[i][(l−1)·k + m]  IBD proportion of members l and m at the trait locus,
//   P[i][(l−1)·k + m]  1 on the diagonal, 0.5 elsewhere,
//   X[i][2m − 1], X[i][2m]  covariates x1, x2 of member m,
//   Y[i][m]  trait of member m.
// Every draw comes from ran2/gasdev with *seed, in a fixed order, so a
// negative seed fixes the data set. A family size outside 0..4, or a
// variance that is negative or not a number, ends the run through nrerror
// before anything is drawn.
void makedata(int n, int* sizes, double* beta, double a, double b, double c, double e,
              long* seed, double** M, double** P, double** X, double** Y);
