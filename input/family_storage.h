// The memory of a run's family data, counted from the sizes the phenotype
// information file gives in the way the storage is laid out (index-ranged
// arrays hold indices 0..upper), and checked before it is allocated.
#pragma once

#include <string>

// A matrix of rows 1..r and columns 1..c of elements of e bytes.
double matrix_bytes(double r, double c, double e);

// One position's pair matrices, both of them.
double pair_bytes(double families, double kmax);

// Bytes of the family data and the model storage of the whole run: the
// phenotype arrays, the pair matrices, the trait table and the pooled data.
double family_storage_bytes(long families, long kmax, long covariates);

// Checks that the family storage fits; on failure the line names the
// information file and the sizes it gives.
bool check_family_memory(const std::string& info_path, long families, long kmax, long covariates,
                         std::string& error);
