// IBD tables of the common IBD programs: a header FAMILY ID1 ID2 MARKER P0
// P1 P2, then a row per pair of relatives and position, family by family and
// within a family position by position (a genome-wide table holds a block of
// such rows per chromosome); read in one pass into the IBD proportions of the
// scanned members' pairs.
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

// The chromosomes of a map in the order that genome-wide tables hold them:
// whole-number labels ascending, then the others in the order the map first
// names them; only those that hold one of the named markers (the .dat's)
// when the map has any of them.
struct MapChromosome {
    std::string name;  // as the map writes it
    bool label_known = false;
    int label = 0;
};
std::vector<MapChromosome> map_chromosomes(const MarkerMap& map, const std::vector<std::string>& markers);

// Reads the table at path for the families of ped. Without a map, MARKER is
// the position in cM and every row is read. With one, a MARKER that is a
// marker name of the map selects the rows of the markers on chromosome
// label; a MARKER that names no marker and is a number is a position in cM
// on chromosome label. A table whose families' rows begin again holds one
// block of rows per chromosome, in the order of chromosomes (see
// map_chromosomes); the positions of chromosome label are then read from
// its block. False with the error line in error.
bool read_ibd_table(const std::string& path, const Pedigree& ped, const MarkerMap* map, int label,
                    const std::vector<MapChromosome>& chromosomes, PairTable* table, std::string& error);
