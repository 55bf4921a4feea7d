// Phenotype input: the phenotype information file and the phenotype file it
// names, read into the family part of the run's data.
#pragma once

#include <string>
#include <vector>

#include "model/run_data.h"

// Everything the information file holds.
struct PhenotypeInfo {
    std::string pheno_path;
    std::vector<int> sizes;       // [0..En-1]
    int columns = 0;              // A
    int trait_column = 0;
    std::vector<int> covariates;  // [0..Ep-1]
    int id_column = 0;
    int kmax = 2;
};

// Reads the information file alone. On failure returns false with one line
// in error that names the file, the place and the fault.
bool read_phenotype_info(const std::string& path, PhenotypeInfo& info, std::string& error);

// Reads both files into run's En, Eki, Ep, Epnorm, Ekmax, EY, EX and Eid and
// allocates its ElocY and EuniqY; pheno_path is the phenotype file's name as
// the information file gives it, for messages about its records. On failure
// returns false with one line (no line break) in error that names the file,
// the place and the fault, and run as it was.
bool read_phenotypes(const char* info_path, RunData& run, std::string& pheno_path, std::string& error);

// Releases what read_phenotypes allocated and leaves run as before the read;
// nothing when there is nothing to release.
void release_phenotypes(RunData& run);
