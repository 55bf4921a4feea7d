// Marker maps of linkage programs: the chromosome and the position in cM of
// each named marker.
#pragma once

#include <string>
#include <unordered_map>

struct MapMarker {
    std::string chromosome;
    // The chromosome as a scan label: its name as a whole number, after a
    // leading "chr" in any case; not known for names such as X.
    bool label_known = false;
    int label = 0;
    double cm = 0.0;
    long long line = 0;
};

struct MarkerMap {
    std::string path;
    std::unordered_map<std::string, MapMarker> markers;
};

// Reads a map of lines CHROMOSOME MARKER POSITION (the position in cM;
// further fields, such as sex-specific positions, are not read). A first
// line whose position is not a number is a header. False with the error
// line in error.
bool read_marker_map(const std::string& path, MarkerMap* map, std::string& error);

// Recombination fraction of a distance in cM under Haldane's map function:
// (1 - exp(-2|d|/100)) / 2.
double haldane_theta(double distance_cm);
