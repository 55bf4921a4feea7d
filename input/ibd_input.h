// IBD input per position: the mibd file, the individual map and the reading
// of one position's gzip-compressed pair file into the pair matrices.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "io/output_paths.h"
#include "io/text_input.h"
#include "model/run_data.h"

struct MibdHeader {
    int label = 0;     // scan label, written at the start of every result line
    int first = 0;     // first position
    int last = 0;      // last position, inclusive
    int map_size = 0;  // the map covers identifiers 1..map_size
};

// Opens the mibd file and reads its header. On failure returns false with
// the line to print in error.
bool open_mibd(const char* path, FILE** mibd, MibdHeader* header, std::string& error);

// Every individual of the phenotype data must have an identifier in
// 1..map_size. Returns false with a line in error naming the record of the
// phenotype file pheno_name otherwise.
bool check_identifiers(const RunData& run, int map_size, const std::string& pheno_name, const char* mibd_path,
                       std::string& error);

// The identifier map: map[id][1] the family of identifier id (0 if none),
// map[id][2] its member index. The identifiers must have passed
// check_identifiers.
int** build_individual_map(const RunData& run, int map_size);

// What loading one position's pairs found, and its scratch, kept from one
// position to the next so that the scratch is allocated once.
struct PairLoad {
    long missing_pairs = 0;        // within-family pairs without a record, taken as 0
    std::vector<long> written;     // per cell, the record that set it (0: none)
    std::vector<long> cell_start;  // offset of each family's cells in written
};

// Reads the pair records of one IBD pair file from reader into the pair
// matrices sigma_m and sigma_p of run's families (laid out as a workspace's
// ESigmaM and ESigmaP), which start from 0. A record's values must be finite, the IBD proportion in [0, 1] and
// the second coefficient not negative, a self pair's proportion 1; a pair
// given twice must be given the
// same values; every member needs its self pair. On a fault returns false
// with it in problem (to follow the file's name), or with problem empty when
// the reader's source failed.
bool read_pair_records(const RunData& run, TokenReader& reader, int** map, int map_size, double** sigma_m,
                       double** sigma_p, PairLoad* load, std::string& problem);

// Reads the name listed for position from the mibd file.
bool read_listed_name(FILE* mibd, const char* mibd_path, int position, std::string& listed,
                      std::string& error);

// Reads the names of all positions, header.first to header.last, from the
// mibd file.
bool read_listed_names(FILE* mibd, const char* mibd_path, const MibdHeader& header,
                       std::vector<std::string>& names, std::string& error);

// A scan's positions and where their pairs come from: the mibd file with its
// header, the name listed for each position and the individual map.
struct ScanPairs {
    std::string mibd_path;
    FILE* mibd = nullptr;
    MibdHeader header;
    std::vector<std::string> listed;  // position first + k at k
    int** map = nullptr;              // built by the caller (build_individual_map)
};

// Opens the mibd file, checks the phenotype data's identifiers against its
// map (pheno_name names their file) and reads every listed name, so that the
// pair files are known before any output is touched. The map is left to the
// caller, for when its memory is known to fit. False with the line to print
// in error.
bool open_scan_pairs(const RunData& run, const std::string& mibd_path, const std::string& pheno_name,
                     ScanPairs* pairs, std::string& error);

// How a message names the pair file listed for position.
std::string pair_file_place(const std::string& listed, int position, const char* mibd_path);

// The data set's files, which no output may replace: the information file,
// the phenotype file, the mibd file and the pair file listed for each
// position first, first + 1, ... of the header.
std::vector<RunInput> data_set_inputs(const std::string& info_path, const std::string& pheno_path,
                                      const std::string& mibd_path, const MibdHeader& header,
                                      const std::vector<std::string>& listed);

// Reads the gzip-compressed pair file listed into sigma_m and sigma_p; the
// file is opened read-only and nothing is written beside it. On failure
// returns false with the line to print in error and, for a file that cannot
// be opened or read, why in cause (empty otherwise).
bool load_pair_file(const RunData& run, const std::string& listed, const char* mibd_path, int position, int** map,
                    int map_size, double** sigma_m, double** sigma_p, PairLoad* load,
                    std::string& error, std::string& cause);

// Reads the next listed name and its pair file into sigma_m and sigma_p.
bool load_position_pairs(const RunData& run, FILE* mibd, const char* mibd_path, int position, int** map, int map_size,
                         double** sigma_m, double** sigma_p, PairLoad* load, std::string& error, std::string& cause);

// The line for standard error, once per run, when pairs had no record.
std::string missing_pairs_summary(long pairs, long positions);
