// Multipoint IBD from marker genotypes: the Lander-Green hidden Markov
// model over each family's inheritance vectors, run forwards and backwards
// along one chromosome, gives at every position the probabilities that
// each pair of members shares 0, 1 or 2 alleles identical by descent.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ibd/allele_frequencies.h"
#include "ibd/ibd_positions.h"
#include "pedigree/pedigree.h"

struct IbdOptions {
    int max_bits = 20;               // families needing more bits are refused
    bool wipe_inconsistent = false;  // impossible genotypes set missing instead of ending the run
    int threads = 1;                 // families in parallel; the results do not depend on it
};

// Genotypes of a family at a marker that no inheritance vector allows.
struct Inconsistency {
    int family = 0;               // Pedigree::families index
    int marker = 0;               // index into ChromosomeMarkers::marker
    std::vector<int> members;     // people indices, in .ped order
    bool twins = false;           // MZ twins with different genotypes
};

// One family's probabilities: for position p of ChromosomeMarkers::positions
// and pair q, P0, P1 and P2 at p[3 (p · pairs + q) + k]. Pairs run over the
// members in .ped order, (0, 0), (0, 1), ..., (0, n - 1), (1, 1), ...,
// self pairs included.
struct FamilyIbd {
    int family = 0;
    std::vector<double> p;
    std::string text;  // free for an IbdFormat to fill
};

// The members of pair q of a family of n, as FamilyIbd orders them.
std::vector<std::pair<int, int>> family_pairs(int n);

// Receives each family's result in family order, on the calling thread;
// false with a reason in error stops the run.
using IbdSink = std::function<bool(const FamilyIbd& result, std::string& error)>;

// Called on the worker that ran a family, before its result waits to be
// handed on: may turn it into text (and free p), so that writing a table
// keeps pace with the workers. Must not touch anything shared.
using IbdFormat = std::function<void(FamilyIbd* result)>;

// Bytes one worker needs for a family: its forward vectors at every
// marker, the vectors of a step and the family's result.
double family_ibd_bytes(int bits, std::size_t markers, std::size_t positions, std::size_t members);

// Runs every family of ped. Before any work, a family beyond
// options.max_bits or beyond usable memory fails the run with one line in
// error naming family, bits and need; the workers started are as many as
// options.threads and memory allow. Inconsistencies go to *found in family
// and marker order; with options.wipe_inconsistent the family's genotypes
// at that marker count as missing, otherwise no result is passed on once
// one is found (those passed before must be discarded) and the run goes on
// only to list the rest; the return is then true with *found not empty.
bool run_ibd(const Pedigree& ped, const ChromosomeMarkers& markers, const AlleleFrequencies& freq,
             const IbdOptions& options, const IbdFormat& format, const IbdSink& sink,
             std::vector<Inconsistency>* found, std::string& error);

// One family's run, as run_ibd does it, for tests and callers of their own:
// true with the result unless the family needs more than options.max_bits
// or has inconsistencies that are not wiped (they are added to *found
// either way).
bool family_ibd(const Pedigree& ped, int family, const ChromosomeMarkers& markers, const AlleleFrequencies& freq,
                const IbdOptions& options, FamilyIbd* result, std::vector<Inconsistency>* found);
