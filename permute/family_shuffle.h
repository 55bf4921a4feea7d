// Random permutations of whole families among families of one structure.
#pragma once

#include <vector>

// For a seed in 0..kMaxScanSeed, source[f] is the family whose records go to
// family f (0-based), a uniform random permutation within each structure
// drawn with ran2; the same seed always gives the same permutation. A
// family whose structure no other family has keeps its own records.
std::vector<int> shuffle_families(const std::vector<int>& structure_of, int structures, long seed);

// Families whose structure no other family shares.
int families_alone(const std::vector<int>& structure_of, int structures);
