// The result files of one or several scans, read and checked against each
// other, and the map that places their positions in cM.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One position of a scan: its line of the LRT file and of the
// transformation file.
struct ScanPosition {
    int label = 0;
    int position = 0;
    double lrt = 0.0;
    std::vector<double> beta;
    double s2m = 0.0;
    double s2p = 0.0;
    std::vector<double> log_lambda;  // log Λ at the scan's distinct trait values
    std::size_t scan = 0;            // index into ScanResults::scans
    long long lrt_line = 0;          // line of the LRT file, for messages
    double cm = 0.0;                 // place on the map; set only with a map
};

// One scan's pair of result files.
struct ScanFiles {
    std::string lrt_path;
    std::string transformation_path;
    std::vector<double> trait_values;  // header of the transformation file
};

struct ScanResults {
    std::vector<ScanFiles> scans;
    std::vector<ScanPosition> positions;  // scan after scan, in file order
    int covariates = -1;                  // -1 until the first scan is read
    bool has_map = false;
};

// Reads one scan's LRT and transformation files and appends its positions.
// Both files must be complete and agree line by line; a scan must hold the
// same covariates as those read before and no position of theirs. False
// with one line naming the file and line otherwise.
bool read_scan(const std::string& lrt_path, const std::string& transformation_path, ScanResults* results,
               std::string& error);

// What the mibd file of a scan says of its positions: the scan label and
// the positions first..last.
struct MibdRange {
    std::string path;
    int label = 0;
    int first = 0;
    int last = 0;
};

// Reads the header of the mibd file at path: four integers, the scan label,
// the first and the last position and the map size. False with one line.
bool read_mibd_range(const std::string& path, MibdRange* range, std::string& error);

// The scans must hold every position that range lists and no other of its
// label: a scan that stopped early holds fewer. False with one line naming
// the LRT file and the first position missing, or the line of one too many.
bool check_scan_positions(const ScanResults& results, const MibdRange& range, std::string& error);

struct MapPlace {
    double cm = 0.0;
    std::string path;
    long long line = 0;
};

// (label, position) → place in cM, from one or several map files.
using ScanMap = std::map<std::pair<int, int>, MapPlace>;

// Reads a map file of lines "label position cM" into map; a position listed
// twice, in one file or in two, is an error.
bool read_map(const std::string& path, ScanMap* map, std::string& error);

// Along each label, position after position, the cM must not decrease: a
// map that goes back would give support intervals that run backwards. False
// with the line naming the first place where it goes back.
bool check_map_order(const ScanMap& map, std::string& error);

// Sets cm of every position from map; an error names the first position the
// map lacks.
bool place_on_map(const ScanMap& map, ScanResults* results, std::string& error);
