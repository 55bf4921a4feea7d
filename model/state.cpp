// Definitions of the shared model state.
#include "model/state.h"

#include "numerics/arrays.h"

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
thread_local constinit int** ElocY = nullptr;

thread_local constinit double** ESigmaM = nullptr;
thread_local constinit double** ESigmaP = nullptr;

thread_local constinit double* Ebeta = nullptr;
thread_local constinit double Es2m = 0.0;
thread_local constinit double Es2p = 0.0;
thread_local constinit double Es2eij = 0.0;
thread_local constinit double* Elambda = nullptr;
thread_local constinit double* ELambda = nullptr;

thread_local constinit double** EXi = nullptr;
thread_local constinit double** ESigmai = nullptr;
thread_local constinit double** EinvSigmai = nullptr;
thread_local constinit double** ESigmaMi = nullptr;
thread_local constinit double** ESigmaPi = nullptr;

int En0 = 0;
double* EY0 = nullptr;
double** EX0 = nullptr;
int* ElocY0 = nullptr;

void allocate_thread_model_state()
{
    const long kn = static_cast<long>(Ekmax) * En;
    Ebeta = dvector(1, Ep + 1);
    Elambda = dvector(1, kn);
    ELambda = dvector(1, kn);
    EXi = dmatrix(1, Ekmax, 1, Ep + 1);
    ESigmai = dmatrix(1, Ekmax, 1, Ekmax);
    EinvSigmai = dmatrix(1, Ekmax, 1, Ekmax);
    ESigmaMi = dmatrix(1, Ekmax, 1, Ekmax);
    ESigmaPi = dmatrix(1, Ekmax, 1, Ekmax);
}

void release_thread_model_state()
{
    const long kn = static_cast<long>(Ekmax) * En;
    free_dvector(Ebeta, 1, Ep + 1);
    free_dvector(Elambda, 1, kn);
    free_dvector(ELambda, 1, kn);
    free_dmatrix(EXi, 1, Ekmax, 1, Ep + 1);
    free_dmatrix(ESigmai, 1, Ekmax, 1, Ekmax);
    free_dmatrix(EinvSigmai, 1, Ekmax, 1, Ekmax);
    free_dmatrix(ESigmaMi, 1, Ekmax, 1, Ekmax);
    free_dmatrix(ESigmaPi, 1, Ekmax, 1, Ekmax);
    Ebeta = Elambda = ELambda = nullptr;
    EXi = ESigmai = EinvSigmai = ESigmaMi = ESigmaPi = nullptr;
}
