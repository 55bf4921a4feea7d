// Threads that help one fit: they take blocks of its families' contributions
// to the objective and to its gradient, of the gradient's jump entries and of
// the minimiser's passes over its inverse Hessian, while the fitting thread
// adds the pieces up in the order one thread would. A scan's idle workers
// find the fits open for help on a board.
#pragma once

#include "numerics/fatal_error.h"

struct FitTeam;
struct TeamBoard;
struct FamilyGradients;

// The team the calling thread's objective and minimiser hand their blocks to;
// null: the thread does all of its work itself.
extern thread_local constinit FitTeam* fit_team;
// The board of the calling thread's scan, where its fits are open for help;
// null outside a pool of workers.
extern thread_local constinit TeamBoard* team_board;

// while_helping: the fatal-error handler of a thread while it helps a team
// of the board (numerics/fatal_error.h); null for the kit's own ending.
TeamBoard* new_team_board(fatal_error_handler while_helping = nullptr);
// Every team opened on the board must be closed first.
void delete_team_board(TeamBoard* board);

// A team for the calling thread's fit, open on board for helpers to join;
// board may be null (helpers then come only from start_fit_team). The data
// of the run must be read by then.
FitTeam* open_fit_team(TeamBoard* board);
// Takes the team off its board, waits until every helper has left it, and
// frees it; null is allowed.
void close_fit_team(FitTeam* team);

// The calling thread, a worker with model state of its own, helps the board's
// open teams (the one with the fewest helpers first) while
// keep_helping(context) holds; it sleeps while no team is open. The condition
// is asked under the board's lock, each time a team closes or opens and after
// wake_board; whatever it reads must be written before wake_board is called.
// The thread's model pointers and report flags are as before on return.
void help_on_board(TeamBoard* board, bool (*keep_helping)(void* context), void* context);
// Wakes the threads waiting on the board, to ask their conditions again.
void wake_board(TeamBoard* board);

// A team with up to `helpers` threads of its own (their model state too),
// not on any board; null when none could be started. Ends with close_fit_team.
FitTeam* start_fit_team(int helpers);

// Threads helping the team now; it may change at any moment, and what the
// team computes is the same whatever it is.
int fit_team_helpers(const FitTeam* team);

// What a family's set-up met, in the flags of spread_family_values and
// spread_family_gradients: an all-zero row in one of its decompositions, a
// Σ_i that is not positive definite to working precision (setup_family).
constexpr unsigned char kFamilyZeroRow = 1;
constexpr unsigned char kFamilyNotPositiveDefinite = 2;

// li of every family 1..En at the calling thread's point x, its variance
// entries already at their floor (clamp_variances), and its pair matrices;
// x is loaded into the caller's model state (load_state) as well, once the
// helpers have it. Each family is computed on one of the team's threads or
// the caller: value[i], and in flags[i] what its set-up met. A family with
// kFamilyZeroRow is to be computed again by the caller, so that the message
// is written where a family-by-family pass would write it. Nothing is written
// to the console; both arrays stay the team's until the next call.
void spread_family_values(FitTeam* team, double* x, const double** value, const unsigned char** flags);

// The gradient's pieces of every family 1..En (model/gradient.h) at the
// calling thread's point x, loaded into its model state here (load_state,
// unclamped) once the helpers have it, and its pair matrices, each family on
// one of the team's threads or the caller: its slot in *slots, and flags[i]
// as for spread_family_values (with kFamilyZeroRow its slot is the caller's
// to compute again). Nothing is written to the console; slots and flags stay
// the team's until the next call.
void spread_family_gradients(FitTeam* team, double* x, const FamilyGradients** slots,
                             const unsigned char** flags);
// The jump entries of g at x from the slots of the last
// spread_family_gradients (jump_entries_from_slots), blocks of entries on the
// team's threads or the caller; the other entries are not touched.
void spread_jump_entries(FitTeam* team, double* x, double* g);

// The calling thread's minimiser shares its passes with the team while it is
// installed (numerics/minimize.h, pass_sharing); null removes it.
void share_passes(FitTeam* team);
