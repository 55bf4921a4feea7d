// Exact gradients of the family log-likelihood: one family's, on the natural
// scale, and those of the full and null objectives on the log scale.
#pragma once

// Derivatives of li with respect to β, s2m, s2p and λ_1..λ_L (natural scale)
// into f[1..p+L+2]; maxloc receives the largest trait index of the family (at
// least 1), and the entries for λ_l with l > maxloc are 0.
void d1li(int k, int* loc, int p, double** X, double** V, double** DM, double** DP,
          double* beta, int L, double* lambda, double* Lambda, int* maxloc, double* f);

// Gradient of logL at x into g; x is not changed.
void d1logL(double* x, double* g);

// Gradient of logL1 at z into gz; z is not changed.
void d1logL1(double* z, double* gz);

// The same gradients with the jump entries by one suffix sum over the trait
// values, in O(N·k + L) instead of O(families·L): equal to d1logL and d1logL1
// up to rounding (the jump entries are summed in another order; the β and
// variance entries are the same bits).
void d1logL_suffix(double* x, double* g);
void d1logL1_suffix(double* z, double* gz);
