// A family's inheritance model: the members who carry genotypes, the
// meioses whose bits make an inheritance vector, the founder alleles a
// vector hands to each member, the probability of the genotypes at one
// marker given each vector, and the map distance between two positions as
// a transform of a distribution over vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pedigree/marker_map.h"
#include "pedigree/pedigree.h"

// Members of a family as the inheritance model sees them. MZ twins are one
// node; a parent missing beside a known one is a founder node of its own
// that carries no genotype.
struct FamilyModel {
    int nodes = 0;
    std::vector<int> node_of;     // people index to node
    std::vector<int> father;      // by node; -1 for a founder
    std::vector<int> mother;
    std::vector<int> order;       // nodes, parents before children
    std::vector<int> founder_of;  // by node: founder number 0.., or -1
    int founders = 0;             // founder alleles 2f and 2f + 1 belong to founder f
    // The bit of each meiosis in a vector: node i's paternal meiosis at
    // 2i, its maternal one at 2i + 1; -1 for a founder and for the meiosis
    // fixed at 0, the first from each founder (its two alleles are
    // interchangeable, so a vector stands for itself with all of that
    // founder's meioses flipped).
    std::vector<int> bit_of;
    int bits = 0;
    // Per founder with a fixed meiosis: the founder's other meioses as a
    // mask, all of which flip when the fixed one recombines.
    std::vector<std::uint32_t> founder_masks;
};

// The model of a family; a family needing more than max_bits is refused
// with its bit count in *bits (the model is then not filled).
bool build_family_model(const PedFamily& family, int max_bits, FamilyModel* model, int* bits);

// Bits a family needs: 2 a non-founder node, less one a founder with a child.
int family_bits(const PedFamily& family);

// The founder alleles every node carries under vector v, paternal at 2i,
// maternal at 2i + 1.
void carried_alleles(const FamilyModel& model, std::uint32_t v, std::uint16_t* carried);

// A node's genotype at a marker: allele indices 1.. into the frequencies.
struct TypedNode {
    int node = 0;
    int a = 0;
    int b = 0;
};

// Scratch space of the emission, sized for a model.
struct EmissionScratch {
    std::vector<std::uint16_t> carried;
    std::vector<int> degree_start;
    std::vector<int> incident;
    std::vector<int> label;
    std::vector<int> stamp;
    std::vector<int> component;
    std::vector<int> stack;
    int clock = 0;
};
void size_scratch(const FamilyModel& model, EmissionScratch* scratch);

// Probability of the typed nodes' genotypes given a vector whose carried
// alleles (as carried_alleles gives them) are carried: a sum over the
// labellings of founder alleles consistent with every genotype of the
// products of the labels' frequencies (freq[a - 1] for allele a), one
// component of the founder-allele graph at a time.
double emission_at(const FamilyModel& model, const std::vector<TypedNode>& typed, const double* freq,
                   const std::uint16_t* carried, EmissionScratch* scratch);

// The same for every vector into e (2^bits values); table, when not null,
// holds every vector's carried alleles one after the other.
void emission(const FamilyModel& model, const std::vector<TypedNode>& typed, const double* freq,
              const std::uint16_t* table, EmissionScratch* scratch, double* e);

// x (2^bits values) carried over a recombination fraction theta: every
// meiosis independently keeps its bit with 1 - theta and flips it with
// theta, one bit at a time, and each founder's other meioses flip together
// with theta when its fixed one recombines.
void transition(const FamilyModel& model, double theta, double* x);
