// Exact gradients of the family log-likelihood: one family's, on the natural
// scale, and those of the full and null objectives on the log scale.
// The gradients, like the objectives, take the fit's workspace as their
// context (ctx a FitWorkspace*).
#pragma once

#include "model/fit_workspace.h"

// Derivatives of li with respect to β, s2m, s2p and λ_1..λ_L (natural scale)
// into f[1..p+L+2]; maxloc receives the largest trait index of the family (at
// least 1), and the entries for λ_l with l > maxloc are 0. w gives the scratch.
void d1li(int k, int* loc, int p, double** X, double** V, double** DM, double** DP, double* beta, int L,
          double* lambda, double* Lambda, int* maxloc, double* f, FitWorkspace& w);

// Gradient of logL at x into g; x is not changed. Every entry NaN where
// logL counts the point as not finite (a family's Σ_i not positive definite
// to working precision). With helpers on the workspace's fit team
// (model/fit_team.h) its families and its jump entries are shared out, the
// bits those of one thread.
void d1logL(double* x, double* g, void* ctx);

// Every family's pieces of d1logL at one point, each in a slot of its own,
// for threads that share the gradient out. Family i's derivatives with
// respect to β, s2m and s2p (natural scale, not negated) are f[1..p+2] with
// f = core + (i − 1)·core_width; its jump derivatives l = 1..min(maxloc, L)
// are runs[i] runs of equal values, run r holding value[r] for l from
// end[r − 1] + 1 (1 for r = 1) to end[r], with end = run_end + (i − 1)·max_runs
// and value = run_value + (i − 1)·max_runs.
struct FamilyGradients {
    int core_width = 0;  // p + 2
    int max_runs = 0;    // at least 2·k of the largest family
    double* core = nullptr;
    int* runs = nullptr;  // [1..En]
    int* run_end = nullptr;
    double* run_value = nullptr;
};

// Family i's slot from w's current parameters, family i set up in w
// (setup_family).
void family_gradient_slot(FitWorkspace& w, const FamilyGradients& slots, int i);

// Jump entries first..last of g from the slots: g[p+2+t] starts at 0, loses
// every family's value for t in family order, and is then taken to the log
// scale. The other entries of g are not touched; w gives the scratch.
void jump_entries_from_slots(FitWorkspace& w, const FamilyGradients& slots, const double* x, double* g, int first,
                             int last);

// Gradient of logL1 at z into gz; z is not changed.
void d1logL1(double* z, double* gz, void* ctx);

// The same gradients with the jump entries by one suffix sum over the trait
// values, in O(N·k + L) instead of O(families·L): equal to d1logL and d1logL1
// up to rounding (the jump entries are summed in another order; the β and
// variance entries are the same bits).
void d1logL_suffix(double* x, double* g, void* ctx);
void d1logL1_suffix(double* z, double* gz, void* ctx);
