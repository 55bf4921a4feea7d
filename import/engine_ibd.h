// The IBD of an import from the pedigree's own marker genotypes: the
// multipoint engine run along one chromosome, its probabilities taken as
// tvcibd writes them, so that an import through tvcibd's table gives the
// same data set to the byte.
#pragma once

#include <string>
#include <vector>

#include "ibd/engine_options.h"
#include "import/ibd_table.h"
#include "pedigree/marker_map.h"
#include "pedigree/pedigree.h"

// Runs the engine with run (its sources.chromosome the chromosome's name in
// the map) over every family of ped (read with its markers and twins) into
// table: the positions in cM as three decimals give them, the
// IBD proportion P1/2 + P2 of each pair of scanned members from P1 and P2
// with six decimals. The genotype inconsistencies found are appended to
// *inconsistencies as lines of tvcibd's list (without its header), and a
// note on markers left out to *note; with inconsistencies that are not
// wiped, the table is not filled. False with the error line in error.
bool engine_pair_table(const Pedigree& ped, const std::string& dat_path, const MarkerMap& map,
                       const std::string& map_path, const IbdEngineOptions& run, PairTable* table,
                       std::string* inconsistencies, std::size_t* inconsistency_count, std::string* note,
                       std::string& error);
