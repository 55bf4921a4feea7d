// IBD tables of the common IBD programs: a header FAMILY ID1 ID2 MARKER P0
// P1 P2, then a row per pair of relatives and position, family by family and
// within a family position by position; read in one pass into the IBD
// proportions of the scanned members' pairs.
#pragma once

#include <string>
#include <vector>

#include "pedigree/marker_map.h"
#include "pedigree/pedigree.h"

// Largest amount by which P0 + P1 + P2 may miss 1, for the rounding of the
// probabilities as the IBD programs write them.
constexpr double kProbabilitySumTolerance = 1e-3;

struct TablePosition {
    std::string marker;  // the MARKER text
    double cm = 0.0;
};

struct PairTable {
    std::vector<TablePosition> positions;  // in the order of the table
    // ibd[f]: IBD proportions P1/2 + P2 of the scanned pairs of pedigree
    // family f, position by position, pair_count(k) values a position in
    // pair_index order. Self pairs without a row are 1.
    std::vector<std::vector<double>> ibd;
};

// Reads the table at path for the families of ped. Without a map, MARKER is
// the position in cM and every row is read; with one, MARKER is a marker
// name of the map and only the rows of markers on chromosome label are read.
// False with the error line in error.
bool read_ibd_table(const std::string& path, const Pedigree& ped, const MarkerMap* map, int label,
                    PairTable* table, std::string& error);
