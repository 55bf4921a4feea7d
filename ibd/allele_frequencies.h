// Allele frequencies of the markers an IBD run uses: counted over the
// genotyped members or founders of the data, or read from a frequency file.
#pragma once

#include <string>
#include <vector>

#include "ibd/ibd_positions.h"
#include "pedigree/pedigree.h"

// By marker of the chromosome's list, the frequency of allele a at [a - 1].
using AlleleFrequencies = std::vector<std::vector<double>>;

// Counts every genotyped member's alleles, or with founders_only those of
// members without parents. False with the error line in error when an
// allele has no count (founders_only: carried by non-founders alone).
bool count_frequencies(const Pedigree& ped, const ChromosomeMarkers& markers, bool founders_only,
                       AlleleFrequencies* freq, std::string& error);

// Reads a frequency file: a line "M name" starts a marker, then either
// "F f1 f2 ..." gives the frequencies of alleles 1, 2, ... in order, or
// lines "A label f" give one allele each; each marker's frequencies are
// normalised to sum 1. Every allele the data hold at a marker used must
// have a positive frequency. False with the error line in error.
bool read_frequency_file(const std::string& path, const Pedigree& ped, const ChromosomeMarkers& markers,
                         AlleleFrequencies* freq, std::string& error);
