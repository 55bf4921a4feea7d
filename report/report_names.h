// What the study calls the things a report shows: the trait, the covariates,
// the chromosomes behind the scan labels and the pedigree's families, from
// the command line and the files an import writes beside its data set.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ReportNames {
    std::string trait;                       // empty: not named
    std::vector<std::string> covariates;     // empty, or one name per covariate
    std::map<int, std::string> chromosomes;  // scan label → the map's chromosome name
    std::vector<std::string> families;       // [k − 1]: family k's identifier; empty: not named
    std::string names_path;                  // the first names file, for messages
    std::string ids_path;
};

// Reads a names file (lines FIELD INDEX NAME under that header: "trait 1
// NAME", "covariate I NAME", "chromosome LABEL NAME") into names. Several
// files (one a chromosome) may name the same trait and covariates; a name
// that differs from one read before is an error, unless it is the trait's
// and the trait is named already (keep_trait: by the command line). False
// with one line naming the file and line.
bool read_names_file(const std::string& path, ReportNames* names, std::string& error, bool keep_trait = false);

// Reads an identifier file (a header with the columns ID and FAMILY, then
// one line per scanned individual in identifier order 1, 2, …): family k is
// the k-th family in the order of the lines. False with one line naming the
// file and line.
bool read_family_ids(const std::string& path, ReportNames* names, std::string& error);

// "Chromosome 7" for a label that a chromosome named 7 or chr7 gave (the
// name as the map has it after a leading "chr"), "Label 7" otherwise; and
// the same in running text ("chromosome 7", "label 7").
std::string label_title(const ReportNames& names, int label);
std::string label_words(const ReportNames& names, int label);
// The chromosome's name alone ("7", "X"), or the label's number without one.
std::string label_short(const ReportNames& names, int label);

// Family k by its identifier when the families are named, else "family k".
std::string family_words(const ReportNames& names, int family);
