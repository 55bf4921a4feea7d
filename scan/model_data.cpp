// The model's data for a scan, set up from the phenotype information file.
#include "scan/model_data.h"

#include "input/phenotype_input.h"
#include "input/trait_table.h"
#include "model/state.h"
#include "numerics/arrays.h"

bool set_up_model_data(const ModelRequest& request, ModelData* data, std::string& error)
{
    if (!read_phenotypes(request.info_path.c_str(), error))
        return false;
    data_managment(En, Eki, EY, &EL, EuniqY, ElocY);
    if (request.summary != nullptr) {
        double mean = 0.0, sd = 0.0;
        trait_summary(&mean, &sd);
        std::fprintf(request.summary, "meany=%f sdy=%f\n", mean, sd);
    }
    // The summary line is on the values as read; with broken ties the model
    // sees each individual's broken rank from here on.
    prepare_ties(request.ties, request.seed, request.tie_breaks, &data->ties);

    data->x = allocate_model_storage();
    if (!request.working_vector) {
        free_dvector(data->x, 1, static_cast<long>(Ekmax) * En + Ep + 2);
        data->x = nullptr;
    }
    build_pooled_data();
    // Covariates far from a few units are fitted centred and scaled; the
    // outputs are for the covariates as read.
    data->units = standardise_covariates();
    data->run = run_data_from_globals();
    return true;
}
