// What an IBD run needs beside the pedigree: the chromosome's markers and
// positions and the allele frequencies, from the options every program that
// computes IBD takes alike.
#pragma once

#include <string>
#include <vector>

#include "ibd/allele_frequencies.h"
#include "ibd/ibd_positions.h"
#include "pedigree/marker_map.h"
#include "pedigree/pedigree.h"

struct IbdSources {
    std::string chromosome;       // empty: the only one the map holds
    double grid = 0.0;            // 0: markers only
    bool founder_frequencies = false;
    std::string freq_path;        // empty: counted from the data
};

struct IbdSetup {
    ChromosomeMarkers markers;
    AlleleFrequencies freq;
    std::vector<std::string> absent;  // markers of the .dat not in the map
};

// ped must have been read with PedColumns::markers (and ::twins). False
// with the error line in error.
bool set_up_ibd(const Pedigree& ped, const std::string& dat_path, const MarkerMap& map, const IbdSources& sources,
                IbdSetup* setup, std::string& error);

// The one line that tells of markers left out, e.g. "2 markers of DAT are
// not in MAP and are left out: a, b"; empty when none is.
std::string absent_markers_line(const IbdSetup& setup, const std::string& dat_path, const std::string& map_path);
