// The shared model state: the data of the run, the current natural-scale
// parameters and the per-family scratch, reachable by the objectives and
// gradients that the minimizer calls with a parameter vector alone.
// Every array is 1-based; the driver allocates them once for the whole run.
//
// The data of the run is one set for the whole process, read-only once the
// scan starts. The pair matrices of the position being fitted, the current
// parameters and the scratch belong to a thread: each thread that fits
// positions has its own (allocate_thread_model_state), so fits run side by
// side without sharing anything they write. A thread that does not set up
// its own (the driver's main thread, the tests) uses the ones the driver
// allocates.
#pragma once

// Data of the run.
extern int En;           // number of families
extern int Ep;           // number of covariates p
extern int Epnorm;       // Ep + 1: coefficients of the normal-theory model
extern int Ekmax;        // largest family size, never below 2
extern int* Eki;         // [1..En] family sizes
extern double** EY;      // [1..En][1..Ekmax] trait values
extern double** EX;      // [1..En][1..Ekmax*Ep] covariate c of member j at (j-1)*Ep + c
extern int** Eid;        // [1..En][1..Ekmax] individual identifiers
extern int EL;           // number of distinct trait values
extern double* EuniqY;   // [1..Ekmax*En] distinct trait values, increasing
// [1..En][1..Ekmax] index of each member's value in EuniqY, or its broken rank
// when ties are broken. One table for the run, but a pointer per thread: a
// worker that fits several breaks of the ties points it at each in turn.
extern thread_local constinit int** ElocY;

// Pair matrices of the position being fitted, one per thread.
extern thread_local constinit double** ESigmaM; // [1..En][1..Ekmax^2] IBD proportions, row-major, stride Eki[i]
extern thread_local constinit double** ESigmaP; // [1..En][1..Ekmax^2] second pair coefficient, same packing

// Current parameters, natural scale, of the thread's most recent evaluation.
extern thread_local constinit double* Ebeta;    // [1..Ep+1]
extern thread_local constinit double Es2m;
extern thread_local constinit double Es2p;
extern thread_local constinit double Es2eij;    // residual variance of the normal-theory model
extern thread_local constinit double* Elambda;  // [1..Ekmax*En] jumps of the transformation
extern thread_local constinit double* ELambda;  // [1..Ekmax*En] cumulative jumps

// Per-family scratch, rewritten for each family in turn.
extern thread_local constinit double** EXi;        // [1..Ekmax][1..Ep+1]
extern thread_local constinit double** ESigmai;    // [1..Ekmax][1..Ekmax]
extern thread_local constinit double** EinvSigmai; // [1..Ekmax][1..Ekmax]
extern thread_local constinit double** ESigmaMi;   // [1..Ekmax][1..Ekmax]
extern thread_local constinit double** ESigmaPi;   // [1..Ekmax][1..Ekmax]

// Pooled data of all individuals, sorted by trait value.
extern int En0;          // number of individuals
extern double* EY0;      // [1..Ekmax*En]
extern double** EX0;     // [1..Ekmax*En][1..Ep], first covariate rescaled
extern int* ElocY0;      // [1..Ekmax*En] dense ranks of EY0

// Gives the calling thread its own current parameters and scratch, sized by
// the data of the run (which must be read by then); the pair matrices are
// the caller's to point at. Released by release_thread_model_state before
// the thread ends.
void allocate_thread_model_state();
void release_thread_model_state();
