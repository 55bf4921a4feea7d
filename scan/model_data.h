// The model's data for a scan, set up from the phenotype information file in
// one go: the families, the trait value table and its ties, the model
// storage, the pooled data and the covariates' units.
#pragma once

#include <cstdio>
#include <string>

#include "input/trait_table.h"
#include "model/fit_workspace.h"
#include "model/run_data.h"
#include "scan/covariate_units.h"
#include "scan/tie_scan.h"

// What the set-up is asked for.
struct ModelRequest {
    std::string info_path;
    // How tied trait values enter the model, as the command line gives them.
    TieHandling ties = TieHandling::keep;
    long seed = 1;
    int tie_breaks = 1;
    // Where the trait summary line of the values as read goes; null: nowhere.
    FILE* summary = nullptr;
    // A working vector and a workspace for fits on the calling thread;
    // without them the calling thread fits nothing (the scan's workers have
    // their own).
    bool working_vector = true;
};

struct ModelData {
    // The phenotype file's name as the information file gives it.
    std::string pheno_path;
    // The run's data, for the fits' workspaces (model/fit_workspace.h).
    RunData run;
    TieScan ties;
    CovariateUnits units;
    // For fits on the calling thread: a position's pair matrices (zero until
    // read), and when asked for the working vector, [1..Ekmax*En + Ep + 2],
    // and a workspace of the run's data at those pair matrices.
    PairMatrices pairs;
    double* x = nullptr;
    FitWorkspace* workspace = nullptr;

    ModelData() = default;
    // Frees everything the set-up allocated (release_model_data).
    ~ModelData();
    ModelData(const ModelData&) = delete;
    ModelData& operator=(const ModelData&) = delete;
};

// Reads the phenotypes and sets up everything a fit needs, in this order:
// the trait value table, the trait summary line ("meany=… sdy=…"), the ties
// as asked, the model storage, the pooled data and the covariates' units,
// all in data.
// The storage lives as long as data. On failure returns false with one line
// in error that names the file, the place and the fault; an allocation that
// fails ends the process (numerics/fatal_error.h).
bool set_up_model_data(const ModelRequest& request, ModelData* data, std::string& error);

// Frees what set_up_model_data allocated, also after a set-up that failed
// part way, and leaves data empty; nothing may fit on it any more.
void release_model_data(ModelData* data);
