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
