// IBD input per position: the mibd file, the individual map and the loading of
// one position's gzip-compressed pair file into ESigmaM and ESigmaP.
#pragma once

#include <cstdio>
#include <string>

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
bool check_identifiers(int map_size, const std::string& pheno_name, const char* mibd_path,
                       std::string& error);

// The identifier map: map[id][1] the family of identifier id (0 if none),
// map[id][2] its member index. The identifiers must have passed
// check_identifiers.
int** build_individual_map(int map_size);

// Reads the next listed name from the mibd file, decompresses that file,
// stores its pair records and compresses it again. On failure returns false
// with the line to print in error; a malformed pair file is reported only
// after it has been compressed again.
bool load_position_pairs(FILE* mibd, const char* mibd_path, int position,
                         int** map, int map_size, std::string& error);
