// Marker genotypes of a simulated data set, dropped from the parents of each
// sibship along the same inheritance that gives its IBD, and the pedigree
// files (.ped, .dat, .map) that hold them.
#pragma once

#include <string>
#include <vector>

#include "simulation/scan_data.h"

struct SimulatedGenotypes {
    std::vector<double> markers_cm;
    // alleles[f][member]: the alleles as written, two a marker (marker m at
    // 2m and 2m + 1), 1..K or 0 where not typed; members are the father, the
    // mother, then the sibs of family f in order.
    std::vector<std::vector<std::vector<unsigned char>>> alleles;
    // Each sib's choice of the father's and the mother's chromosome (0 or 1)
    // at every marker, by index into people.
    std::vector<std::vector<unsigned char>> paternal, maternal;
};

// Markers from the grid's start every marker_spacing_cm through its end.
std::vector<double> marker_positions(const ScanDataOptions& options);

// The name of marker m (from 0) of count on the chromosome of options.label.
std::string marker_name(const ScanDataOptions& options, int marker, int count);

// Drops the parents' alleles to their children at every marker, from a data
// set that simulate_scan_data made with options.genotypes. The draws come
// from a stream of their own, fixed by the seed, so that the scan files are
// the same with genotypes and without.
void drop_genes(const ScanDataOptions& options, const ScanData& data, SimulatedGenotypes* genotypes);

// Writes data.ped, data.dat and data.map into folder dir. False with a
// one-line reason on failure.
bool write_pedigree_files(const ScanDataOptions& options, const ScanData& data, const SimulatedGenotypes& genotypes,
                          const std::string& dir, std::string& error);
