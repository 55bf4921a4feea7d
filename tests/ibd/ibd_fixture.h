// Small pedigrees with marker genotypes for the IBD engine's tests: written
// as .ped/.dat text, read back with the program's reader, and the markers
// placed on one chromosome.
#pragma once

#include <string>
#include <vector>

#include "ibd/ibd_engine.h"
#include "pedigree/marker_map.h"
#include "pedigree/pedigree.h"

struct FixtureMember {
    std::string id;
    std::string father = "0";
    std::string mother = "0";
    std::string zygosity = "0";
    // Two allele labels a marker ("0 0" missing), as the .ped holds them.
    std::vector<std::string> genotypes;
};

struct Fixture {
    Pedigree ped;
    ChromosomeMarkers markers;
    AlleleFrequencies freq;
};

// Reads family "f" of members with markers m1, m2, ... at cm on chromosome
// 1 and the grid; frequencies counted from the data unless given by
// label ("1", "2", ...) as freq_by_number, normalised over the alleles the
// data hold. Fails the test on a read error.
void build_fixture(const std::vector<FixtureMember>& members, const std::vector<double>& cm, double grid,
                   const std::vector<double>& freq_by_number, Fixture* fixture);

// Members' genotypes drawn at random for k alleles: founders' alleles by
// freq, children's by Mendel, a second MZ twin the first's; members not in
// typed are left missing.
void draw_genotypes(std::vector<FixtureMember>* members, std::size_t markers, const std::vector<double>& freq,
                    const std::vector<std::string>& untyped, unsigned seed);
