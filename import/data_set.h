// Writing an imported pedigree and IBD table as a tvcscan data set, into a
// folder of its own that appears whole or not at all.
#pragma once

#include <string>
#include <vector>

#include "import/ibd_table.h"
#include "pedigree/pedigree.h"

// The file names of a data set.
constexpr const char* kInfoName = "pheno_info.txt";
constexpr const char* kPhenoName = "pheno.txt";
constexpr const char* kMibdName = "mibd.txt";
constexpr const char* kMapName = "map.txt";
constexpr const char* kIdsName = "ids.tsv";
constexpr const char* kNamesName = "names.tsv";

// What the data set's columns and label are called where they came from:
// names.tsv, lines FIELD INDEX NAME under that header, tab-separated, for
// the report to name them ("trait 1 QT", "covariate 1 AGE", and with a map
// "chromosome 7 chr7" for the scan label).
struct DataSetNames {
    std::string trait;
    std::vector<std::string> covariates;
    std::string chromosome;  // the map's name of the label's chromosome; empty without a map
};

std::string names_text(const DataSetNames& names, int label);

// The folder without trailing slashes, so that a name beside it can be formed.
std::string trimmed_folder(const std::string& folder);

// Writes text into a new file at path. False with a one-line reason.
bool write_text_file(const std::string& path, const std::string& text, std::string& error);

// The map file's lines "label position cM" of the table's positions.
std::string map_text(const PairTable& table, int label);

// The name of the pair file of position (from 1) of count positions.
std::string pair_file_name(int position, int count);

// True when folder is free to be written: it does not exist or is an empty
// folder. Otherwise false with the reason in error.
bool output_folder_free(const std::string& folder, std::string& error);

// A folder beside the output folder that receives the files; removed with
// its contents unless publish_staging renamed it into place.
struct StagingFolder {
    StagingFolder() = default;
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    std::string path;
};

bool make_staging(const std::string& folder, StagingFolder* staging, std::string& error);

// Renames the staging folder to folder, which must not exist or be empty.
bool publish_staging(StagingFolder* staging, const std::string& folder, std::string& error);

// Writes the phenotype information file, the phenotype file, the mibd file,
// one gzip pair file per position, the map file, ids.tsv and names.tsv
// into dir.
bool write_data_set(const std::string& dir, const Pedigree& ped, const PairTable& table, int label,
                    const DataSetNames& names, std::string& error);
