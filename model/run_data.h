// The run's data, read once and then only read: the families, their trait
// values, covariates and identifiers, the table of distinct trait values and
// the pooled data of all individuals. Shared by every thread that fits; a
// fit's own state is its FitWorkspace (model/fit_workspace.h). Every array
// is 1-based.
#pragma once

struct RunData {
    int En = 0;              // number of families
    int Ep = 0;              // number of covariates p
    int Epnorm = 1;          // Ep + 1: coefficients of the normal-theory model
    int Ekmax = 2;           // largest family size, never below 2
    int* Eki = nullptr;      // [1..En] family sizes
    double** EY = nullptr;   // [1..En][1..Ekmax] trait values
    double** EX = nullptr;   // [1..En][1..Ekmax*Ep] covariate c of member j at (j-1)*Ep + c
    int** Eid = nullptr;     // [1..En][1..Ekmax] individual identifiers
    int EL = 0;              // number of distinct trait values (of broken ranks, with ties broken)
    double* EuniqY = nullptr;  // [1..Ekmax*En] distinct trait values, increasing
    // [1..En][1..Ekmax] index of each member's value in EuniqY: the table a
    // workspace starts from (a fit of broken ties points its own at another).
    int** ElocY = nullptr;

    // Pooled data of all individuals, sorted by trait value.
    int En0 = 0;               // number of individuals
    double* EY0 = nullptr;     // [1..Ekmax*En]
    double** EX0 = nullptr;    // [1..Ekmax*En][1..Ep], first covariate rescaled
    int* ElocY0 = nullptr;     // [1..Ekmax*En] dense ranks of EY0
};

// An empty run: no families, every array null.
RunData* new_run_data();
// Frees the run and every array it holds (allocated with the kit's arrays at
// the sizes its counts give: Eki [1..En], EY, Eid and ElocY [1..En][1..Ekmax],
// EX [1..En][1..Ekmax*Ep], EuniqY, EY0 and ElocY0 [1..Ekmax*En], EX0
// [1..Ekmax*En][1..Ep]); null is allowed.
void delete_run_data(RunData* run);
