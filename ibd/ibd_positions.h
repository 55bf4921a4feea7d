// The markers of one chromosome that an IBD run uses, in map order, and
// the positions it reports: every marker and, with a grid, the points
// between them.
#pragma once

#include <string>
#include <vector>

#include "pedigree/marker_map.h"
#include "pedigree/pedigree.h"

// A reported position: at a marker, or between two.
struct IbdPosition {
    double cm = 0.0;
    int marker = -1;  // at marker `marker` of the chromosome's list, or -1
    int right = -1;   // for a position between markers: the marker after it
};

struct ChromosomeMarkers {
    std::string chromosome;
    std::vector<int> marker;   // Pedigree::markers indices, in map order
    std::vector<double> cm;
    std::vector<IbdPosition> positions;  // by position
};

// Positions reported apart: at least this far apart in cM, as a position
// written with three decimals shows them.
constexpr double kPositionResolution = 0.001;

// The markers of ped on the chromosome (empty: the only one map holds)
// into markers, by position (the map's line breaking ties), and the
// positions: each marker and, when grid > 0, every grid cM from the first
// marker through the last, one position for markers and points that
// kPositionResolution cannot tell apart (a marker's before a point's).
// Markers of ped absent from map go into *absent. False with the error
// line in error.
bool select_markers(const Pedigree& ped, const std::string& dat_path, const MarkerMap& map,
                    const std::string& chromosome, double grid, ChromosomeMarkers* markers,
                    std::vector<std::string>* absent, std::string& error);
