// The files of a null replicate: the phenotype file with whole families'
// records moved, and an information file that names it.
#pragma once

#include <string>
#include <vector>

#include "input/phenotype_input.h"

// Every record of the phenotype file as its tokens, individual after
// individual in file order; info must have been checked by read_phenotypes.
bool read_record_tokens(const PhenotypeInfo& info, std::vector<std::vector<std::string>>& records,
                        std::string& error);

// The phenotype file in which family f (0-based) holds the records of family
// source[f], member by member, each record's identifier column left as
// family f's own: the identifiers tie a slot to its IBD, the rest moves.
// Tokens are written as read, one record a line.
std::string permuted_phenotypes(const PhenotypeInfo& info, const std::vector<std::vector<std::string>>& records,
                                const std::vector<int>& source);

// The information file of info with the phenotype file name replaced.
std::string information_text(const PhenotypeInfo& info, const std::string& pheno_path);
