// The marker and zygosity columns of a .ped file: allele labels of each
// genotype and the sets of MZ twins, read for read_ped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pedigree/pedigree.h"

// The markers of dat into ped->markers and the .ped column of its Z field
// into *zygosity_column (0 when it has none). False with the error line in
// error when dat has more than one Z field.
bool prepare_marker_columns(const DatFile& dat, Pedigree* ped, int* zygosity_column, std::string& error);

// The alleles of every marker of a .ped line into person->alleles, new
// labels added to their marker. False with the error line in error.
bool read_marker_alleles(const std::string& path, long long line, const std::vector<std::string_view>& fields,
                         Pedigree* ped, Person* person, std::string& error);

// Whether a zygosity value marks no twin: 0 or a missing value.
bool no_twin(std::string_view zygosity);

// Sets person.twin in family from each member's Z value (zygosity, by
// people index): the members with one value other than no_twin form a set.
// Twins must have the same parents and, where both are known, the same sex.
// False with the error line in error.
bool find_twin_sets(const std::string& path, int zygosity_column, const std::string& zygosity_name,
                    const std::vector<std::string>& zygosity, PedFamily* family, std::string& error);
