// Threads that help one fit: they take blocks of its families' contributions
// to the objective and to its gradient, of the gradient's jump entries and of
// the minimiser's passes over its inverse Hessian, while the fitting thread
// adds the pieces up in the order one thread would. A scan's idle workers
// find the fits open for help on a board.
#pragma once

#include "model/fit_workspace.h"
#include "numerics/fatal_error.h"

struct FitTeam;
struct TeamBoard;
struct FamilyGradients;

// A fit's team is its workspace's fit_team, and the board its fits are open
// on is the workspace's team_board (model/fit_workspace.h).

// while_helping: the fatal-error handler of a thread while it helps a team
// of the board (numerics/fatal_error.h); none for the kit's own ending.
TeamBoard* new_team_board(FatalErrorHandler while_helping = {});
// Every team opened on the board must be closed first.
void delete_team_board(TeamBoard* board);

// A team for a fit of run, open on board for helpers to join; board may be
// null (helpers then come only from start_fit_team).
FitTeam* open_fit_team(TeamBoard* board, const RunData& run);
// Takes the team off its board, waits until every helper has left it, and
// frees it; null is allowed.
void close_fit_team(FitTeam* team);

// The calling thread helps the board's open teams (the one with the fewest
// helpers first) while keep_helping(context) holds; it sleeps while no team
// is open. The condition is asked under the board's lock, each time a team
// closes or opens and after wake_board; whatever it reads must be written
// before wake_board is called. A helper works on the fitting thread's point
// and pair matrices through pointers, in a workspace of its own for its
// time on the team: whatever workspace the calling thread has is not touched.
void help_on_board(TeamBoard* board, bool (*keep_helping)(void* context), void* context);
// Wakes the threads waiting on the board, to ask their conditions again.
void wake_board(TeamBoard* board);

// A team for a fit of run with up to `helpers` threads of its own, not on
// any board; null when none could be started. Ends with close_fit_team.
FitTeam* start_fit_team(const RunData& run, int helpers);

// Threads helping the team now; it may change at any moment, and what the
// team computes is the same whatever it is.
int fit_team_helpers(const FitTeam* team);

// What a family's set-up met, in the flags of spread_family_values and
// spread_family_gradients: an all-zero row in one of its decompositions, a
// Σ_i that is not positive definite to working precision (setup_family).
constexpr unsigned char kFamilyZeroRow = 1;
constexpr unsigned char kFamilyNotPositiveDefinite = 2;

// li of every family 1..En at the fitting thread's point x, its variance
// entries already at their floor (clamp_variances), and the pair matrices and
// trait table of its workspace w; x is loaded into w (load_state) as well,
// once the helpers have it. Each family is computed on one of the team's threads or
// the caller: value[i], and in flags[i] what its set-up met. A family with
// kFamilyZeroRow is to be computed again by the caller, so that the message
// is written where a family-by-family pass would write it. Nothing is written
// to the console; both arrays stay the team's until the next call.
void spread_family_values(FitTeam* team, FitWorkspace& w, double* x, const double** value,
                          const unsigned char** flags);

// The gradient's pieces of every family 1..En (model/gradient.h) at the
// fitting thread's point x, loaded into its workspace w here (load_state,
// unclamped) once the helpers have it, and w's pair matrices, each family on
// one of the team's threads or the caller: its slot in *slots, and flags[i]
// as for spread_family_values (with kFamilyZeroRow its slot is the caller's
// to compute again). Nothing is written to the console; slots and flags stay
// the team's until the next call.
void spread_family_gradients(FitTeam* team, FitWorkspace& w, double* x, const FamilyGradients** slots,
                             const unsigned char** flags);
// The jump entries of g at x from the slots of the last
// spread_family_gradients (jump_entries_from_slots), blocks of entries on the
// team's threads or the caller (with w's scratch); the other entries are not
// touched.
void spread_jump_entries(FitTeam* team, FitWorkspace& w, double* x, double* g);

// The minimiser of w's fits shares its passes with the team while it is
// installed (w.kit.pass_sharing, numerics/kit_work.h); null removes it.
void share_passes(FitWorkspace& w, FitTeam* team);
