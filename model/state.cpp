// Definitions of the shared model state.
#include "model/state.h"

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
double** ESigmaM = nullptr;
double** ESigmaP = nullptr;

double* Ebeta = nullptr;
double Es2m = 0.0;
double Es2p = 0.0;
double Es2eij = 0.0;
double* Elambda = nullptr;
double* ELambda = nullptr;

double** EXi = nullptr;
double** ESigmai = nullptr;
double** EinvSigmai = nullptr;
double** ESigmaMi = nullptr;
double** ESigmaPi = nullptr;

int En0 = 0;
double* EY0 = nullptr;
double** EX0 = nullptr;
int* ElocY0 = nullptr;
