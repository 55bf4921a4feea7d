// The run's data as the readers fill it, for the steps that have not yet
// moved to a RunData of their own (model/run_data.h): the set-up reads the
// inputs into these, and the fits take them as the RunData that
// run_data_from_globals gives. The pair matrices are those the set-up
// allocates for a caller that fits on its own thread. Written during the
// set-up only; read-only once the scan starts.
#pragma once

#include "model/run_data.h"

extern int En;
extern int Ep;
extern int Epnorm;
extern int Ekmax;
extern int* Eki;
extern double** EY;
extern double** EX;
extern int** Eid;
extern int EL;
extern double* EuniqY;
extern int** ElocY;
extern int En0;
extern double* EY0;
extern double** EX0;
extern int* ElocY0;
extern double** ESigmaM;
extern double** ESigmaP;

// A RunData that points at the arrays above (their owner stays the set-up).
RunData run_data_from_globals();
