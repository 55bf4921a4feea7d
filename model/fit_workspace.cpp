// Allocation of a fit's workspace and of the run's data.
#include "model/fit_workspace.h"

#include "numerics/arrays.h"

// Pairs creation with release for a run's data and for the workspace that fits it. A workspace
// keeps a pointer to its run and takes its array bounds from it again on release, so the run must
// outlive it with Ekmax, En and Ep unchanged.
RunData* new_run_data()
{
    return new RunData;
}

void delete_run_data(RunData* run)
{
    if (run == nullptr)
        return;
    // Widened before multiplying, so the product cannot overflow int.
    const long kn = static_cast<long>(run->Ekmax) * run->En;
    free_ivector(run->Eki, 1, run->En);
    free_dmatrix(run->EY, 1, run->En, 1, run->Ekmax);
    // Each row packs a family's covariates member by member: with Ekmax 4 and Ep 3 it has 12
    // entries, member 2's at 4..6.
    free_dmatrix(run->EX, 1, run->En, 1, static_cast<long>(run->Ekmax) * run->Ep);
    free_imatrix(run->Eid, 1, run->En, 1, run->Ekmax);
    free_dvector(run->EuniqY, 1, kn);
    free_imatrix(run->ElocY, 1, run->En, 1, run->Ekmax);
    free_dvector(run->EY0, 1, kn);
    free_dmatrix(run->EX0, 1, kn, 1, run->Ep);
    free_ivector(run->ElocY0, 1, kn);
    delete run;
}

FitWorkspace* new_fit_workspace(const RunData& run)
{
    auto* w = new FitWorkspace;
    const long kn = static_cast<long>(run.Ekmax) * run.En;
    w->run = &run;
    w->ElocY = run.ElocY;
    // One entry beyond Ep leaves room for the normal-theory model's intercept.
    w->Ebeta = dvector(1, run.Ep + 1);
    w->Elambda = dvector(1, kn);
    w->ELambda = dvector(1, kn);
    w->EXi = dmatrix(1, run.Ekmax, 1, run.Ep + 1);
    w->ESigmai = dmatrix(1, run.Ekmax, 1, run.Ekmax);
    w->EinvSigmai = dmatrix(1, run.Ekmax, 1, run.Ekmax);
    w->ESigmaMi = dmatrix(1, run.Ekmax, 1, run.Ekmax);
    w->ESigmaPi = dmatrix(1, run.Ekmax, 1, run.Ekmax);
    return w;
}

void delete_fit_workspace(FitWorkspace* w)
{
    if (w == nullptr)
        return;
    const RunData& run = *w->run;
    const long kn = static_cast<long>(run.Ekmax) * run.En;
    free_dvector(w->Ebeta, 1, run.Ep + 1);
    free_dvector(w->Elambda, 1, kn);
    free_dvector(w->ELambda, 1, kn);
    free_dmatrix(w->EXi, 1, run.Ekmax, 1, run.Ep + 1);
    free_dmatrix(w->ESigmai, 1, run.Ekmax, 1, run.Ekmax);
    free_dmatrix(w->EinvSigmai, 1, run.Ekmax, 1, run.Ekmax);
    free_dmatrix(w->ESigmaMi, 1, run.Ekmax, 1, run.Ekmax);
    free_dmatrix(w->ESigmaPi, 1, run.Ekmax, 1, run.Ekmax);
    // ElocY, ESigmaM and ESigmaP are borrowed, so they are not freed here.
    delete w;
}
