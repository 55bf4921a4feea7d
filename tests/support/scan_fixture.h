// End-to-end test support for whole scans: a small family data set written
// into a folder, a scan run there, and the pieces of its output streams.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

// A family data set written by the test: members with a trait, two
// covariates and an identifier, and per position the IBD proportion of every
// within-family pair (self pairs are 1).
struct Member {
    int id;
    double trait;
    double cov1;
    double cov2;
};

struct DataSet {
    std::vector<std::vector<Member>> families;
    int covariates = 2;  // 0 or 2
    int first = 1;
    int last = 3;
    // IBD proportion of members a < b of family f at position pos (1-based).
    double (*ibd)(int pos, int f, int a, int b) = nullptr;
    // Second pair coefficient of members a < b; ½ when null.
    double (*second)(int pos, int f, int a, int b) = nullptr;
};

// Writes the information file, the phenotype file, the mibd file and one
// gzip pair file per position into dir; returns the listed names.
std::vector<std::string> write_data_set(const TempDir& dir, const DataSet& d);

// Families of sizes 1 to 4 with tied trait values within and across families.
DataSet small_families();

// small_families() counted by hand: 12 members, the values 0.5, 1, 2, 2.5,
// 3, 3.5, 4, 4.5, 5, with 1, 2.5 and 3 twice.
extern const char* const kSmallFamiliesTies;

// Standard error without the null model's block and without the tie warning
// that a scan of a tied trait with the ties kept may write after its first
// null fit (its two lines); a warning there must have the counts, "L
// distinct values among N individuals (up to G share one)", or the test fails.
std::string without_tie_diagnostic(const std::string& err, const std::string& counts);

// Standard error without the block that summarises the null model after the
// first position ("tvcscan: the null model at …" and its indented lines).
std::string without_null_summary(const std::string& err);

// tvcscan info.txt mibd.txt trans lrt, run in dir.
RunResult run_scan(const TempDir& dir, const std::string& trans = "trans.txt",
                   const std::string& lrt = "lrt.txt");

std::vector<std::string> split_lines(const std::string& text);
std::vector<std::string> split_fields(const std::string& line);

// A number as "%f" writes it: an optional minus, digits, a point and six digits.
bool is_fixed(const std::string& t);

// Text made of the given integers, then n "%f " values, each item followed
// by exactly one blank.
bool is_record(const std::string& text, const std::vector<std::string>& ints, int n);

// "Time = N(s)" with N in whole seconds becomes "Time = N(s)" with a letter N.
std::string without_time(const std::string& console);

// The names in a folder with the bytes of each file, sorted by name.
std::string folder_contents(const std::string& path);
