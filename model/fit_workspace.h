// A fit's mutable state, owned by the thread that fits: the pair matrices of
// its position, the trait table it fits, the current natural-scale
// parameters, the per-family scratch, the kit's scratch and flags (its
// console buffer among them) and its fit team. The objectives and gradients
// take it as their context (void* ctx, numerics/minimize.h); the run's data
// they read through run. Every array is 1-based.
#pragma once

#include "model/run_data.h"
#include "numerics/arrays.h"
#include "numerics/kit_work.h"

struct FitTeam;
struct TeamBoard;

struct FitWorkspace {
    const RunData* run = nullptr;

    // The trait table fitted: the run's, or one of a tie break's.
    int** ElocY = nullptr;
    // Pair matrices of the position being fitted, the caller's to point at.
    double** ESigmaM = nullptr;  // [1..En][1..Ekmax^2] IBD proportions, row-major, stride Eki[i]
    double** ESigmaP = nullptr;  // [1..En][1..Ekmax^2] second pair coefficient, same packing

    // Current parameters, natural scale, of the most recent evaluation.
    double* Ebeta = nullptr;    // [1..Ep+1]
    double Es2m = 0.0;
    double Es2p = 0.0;
    double Es2eij = 0.0;        // residual variance of the normal-theory model
    double* Elambda = nullptr;  // [1..Ekmax*En] jumps of the transformation
    double* ELambda = nullptr;  // [1..Ekmax*En] cumulative jumps

    // Per-family scratch, rewritten for each family in turn.
    double** EXi = nullptr;        // [1..Ekmax][1..Ep+1]
    double** ESigmai = nullptr;    // [1..Ekmax][1..Ekmax]
    double** EinvSigmai = nullptr; // [1..Ekmax][1..Ekmax]
    double** ESigmaMi = nullptr;   // [1..Ekmax][1..Ekmax]
    double** ESigmaPi = nullptr;   // [1..Ekmax][1..Ekmax]

    // Work vectors of the objective and the gradients, kept between calls.
    KeptDvector li_h, li_r, null_expanded;
    KeptDvector d1li_u, d1li_w, d1li_c;
    KeptDvector family_f, family_u, family_w, family_c, family_run_value;
    KeptIvector family_run_end;
    KeptDvector null_point, null_gradient;
    KeptDvector jump_sums, jump_counts, jump_block_sums;

    // The kit's console buffer, flags, scratch and pass sharing.
    KitWork kit;

    // The team the objective and the minimiser hand their blocks to; null:
    // the fit does all of its work itself (model/fit_team.h).
    FitTeam* fit_team = nullptr;
    // The board of the scan, where this workspace's fits are open for help;
    // null outside a pool of workers.
    TeamBoard* team_board = nullptr;

    FitWorkspace() = default;
    FitWorkspace(const FitWorkspace&) = delete;
    FitWorkspace& operator=(const FitWorkspace&) = delete;
};

// A workspace for fits of run, its parameters and scratch sized by the run's
// data (which must be read by then); ElocY is the run's table and the pair
// matrices are null, the caller's to point at.
FitWorkspace* new_fit_workspace(const RunData& run);
// Null is allowed.
void delete_fit_workspace(FitWorkspace* w);
