// The run's data as the readers fill it.
#include "model/state.h"

// Holds the run's counts and array pointers as globals that start as an empty run, and bundles all
// but the two pair matrices into a RunData.
int En = 0;
int Ep = 0;
int Epnorm = 1;
int Ekmax = 2;
int* Eki = nullptr;
double** EY = nullptr;
double** EX = nullptr;
int** Eid = nullptr;
int EL = 0;
double* EuniqY = nullptr;
int** ElocY = nullptr;
int En0 = 0;
double* EY0 = nullptr;
double** EX0 = nullptr;
int* ElocY0 = nullptr;
double** ESigmaM = nullptr;
double** ESigmaP = nullptr;

// Copies counts and pointers as they stand at the call, so a later reallocation or changed count
// does not reach the result, while writes to array elements do.
RunData run_data_from_globals()
{
    RunData d;
    d.En = En;
    d.Ep = Ep;
    d.Epnorm = Epnorm;
    d.Ekmax = Ekmax;
    d.Eki = Eki;
    d.EY = EY;
    d.EX = EX;
    d.Eid = Eid;
    d.EL = EL;
    d.EuniqY = EuniqY;
    d.ElocY = ElocY;
    d.En0 = En0;
    d.EY0 = EY0;
    d.EX0 = EX0;
    d.ElocY0 = ElocY0;
    return d;
}
