// One family's pass along a chromosome: forward vectors at the markers,
// then backwards to the probabilities at every position, in a worker's
// storage that the next family reuses.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "ibd/ibd_engine.h"
#include "ibd/inheritance.h"

struct IbdWorker {
    FamilyModel model;
    EmissionScratch scratch;
    std::vector<std::vector<TypedNode>> typed;  // by marker
    std::vector<double> alpha;                  // forward vector at each marker, 2^bits each
    std::vector<double> e, beta, gamma, left, right;
    std::vector<std::uint16_t> carried;
    std::vector<double> sums;                   // P0, P1, P2 sums of each pair of nodes
    // Beyond what a family must have, kept when spare_bytes allow: every
    // vector's carried alleles, and the emissions at every marker for the
    // backward pass (recomputed otherwise, to the same bits).
    double spare_bytes = 0.0;
    std::vector<std::uint16_t> table;
    std::vector<double> emissions;
};

// Runs family f in worker w; inconsistencies are added to *found. With
// listing_only set (read before the backward pass) only the forward pass
// runs, to find inconsistencies. True with the result filled when the
// family has no inconsistency left standing.
bool run_family(IbdWorker* w, const Pedigree& ped, int f, const ChromosomeMarkers& markers,
                const AlleleFrequencies& freq, const IbdOptions& options, const std::atomic<bool>* listing_only,
                FamilyIbd* result, std::vector<Inconsistency>* found);
