// Helper threads that take blocks of families off a thread evaluating the
// objective, for a fit that runs while the scan's other workers wait for it.
#pragma once

struct FamilyTeam;

// The team the calling thread's objective hands its families to; null: the
// objective runs its families itself.
extern thread_local constinit FamilyTeam* family_team;

// Starts up to `helpers` threads with scratch of their own, waiting for work;
// null when none could be started. The data of the run must be read by then.
FamilyTeam* start_family_team(int helpers);
// Ends and joins the team's threads and frees it; null is allowed.
void stop_family_team(FamilyTeam* team);

// li of every family 1..En at the calling thread's current parameters and pair
// matrices, each family on one of the team's threads or the caller: value[i],
// or singular[i] = 1 when one of its decompositions met an all-zero row (its
// value is then to be computed again by the caller, so that the message is
// written where a family-by-family pass would write it). Nothing is written
// to the console; both arrays stay the team's until the next call.
void spread_family_values(FamilyTeam* team, const double** value, const unsigned char** singular);
