// The model's data for a scan, set up from the phenotype information file.
#include "scan/model_data.h"

#include "input/phenotype_input.h"
#include "numerics/arrays.h"

bool set_up_model_data(const ModelRequest& request, ModelData* data, std::string& error)
{
    RunData& run = data->run;
    if (!read_phenotypes(request.info_path.c_str(), run, data->pheno_path, error))
        return false;
    data_managment(run.En, run.Eki, run.EY, &run.EL, run.EuniqY, run.ElocY);
    if (request.summary != nullptr) {
        double mean = 0.0, sd = 0.0;
        trait_summary(run, &mean, &sd);
        std::fprintf(request.summary, "meany=%f sdy=%f\n", mean, sd);
    }
    // The summary line is on the values as read; with broken ties the model
    // sees each individual's broken rank from here on.
    prepare_ties(request.ties, request.seed, request.tie_breaks, run, &data->ties);

    data->x = allocate_model_storage(run, &data->pairs);
    if (!request.working_vector) {
        free_dvector(data->x, 1, static_cast<long>(run.Ekmax) * run.En + run.Ep + 2);
        data->x = nullptr;
    }
    build_pooled_data(run);
    // Covariates far from a few units are fitted centred and scaled; the
    // outputs are for the covariates as read.
    data->units = standardise_covariates(run);
    if (request.working_vector) {
        data->workspace = new_fit_workspace(run);
        data->workspace->ESigmaM = data->pairs.m;
        data->workspace->ESigmaP = data->pairs.p;
    }
    return true;
}

void release_model_data(ModelData* data)
{
    RunData& run = data->run;
    const long kn = static_cast<long>(run.Ekmax) * run.En;
    const long kk = static_cast<long>(run.Ekmax) * run.Ekmax;
    delete_fit_workspace(data->workspace);
    data->workspace = nullptr;
    free_dvector(data->x, 1, kn + run.Ep + 2);
    data->x = nullptr;
    free_dmatrix(data->pairs.m, 1, run.En, 1, kk);
    free_dmatrix(data->pairs.p, 1, run.En, 1, kk);
    data->pairs = PairMatrices{};
    free_ivector(run.ElocY0, 1, kn);
    free_dvector(run.EY0, 1, kn);
    free_dmatrix(run.EX0, 1, kn, 1, run.Ep);
    run.ElocY0 = nullptr;
    run.EY0 = nullptr;
    run.EX0 = nullptr;
    run.En0 = 0;
    // With broken ties the run's table is the first break's; the table as
    // read is the phenotypes' own, released with them.
    TieScan& ties = data->ties;
    if (ties.tables != nullptr) {
        for (int k = 0; k < ties.breaks; k++)
            free_imatrix(ties.tables[k], 1, run.En, 1, run.Ekmax);
        delete[] ties.tables;
        ties.tables = nullptr;
        run.ElocY = ties.read_loc;
    }
    release_phenotypes(run);
}

ModelData::~ModelData()
{
    release_model_data(this);
}
