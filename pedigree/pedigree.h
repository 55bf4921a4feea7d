// Pedigree files of linkage programs: the .dat file that names the fields,
// the .ped file of families, and twice the kinship coefficients that the
// pedigree's parent links give.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

enum class FieldCode { affection, trait, covariate, marker, skipped, zygosity };

struct DatField {
    FieldCode code = FieldCode::skipped;
    std::string name;
    long long line = 0;   // line of the .dat file
    int column = 0;       // first column of the field in a .ped line, from 1
};

// The .ped column of the sex (1 and 2 for the two sexes, 0 when unknown).
constexpr int kSexColumn = 5;
// The covariate name that stands for the pedigree's own sex column.
constexpr const char* kSexCovariate = "sex";

struct DatFile {
    std::string path;
    std::vector<DatField> fields;
    int ped_columns = 5;  // family, individual, father, mother, sex and the fields
};

// Reads a .dat file: one field a line, a code and a name, up to a line with
// the code E or the end of the file. False with the error line in error.
bool read_dat(const std::string& path, DatFile* dat, std::string& error);

// The .ped column of the quantitative field (a T or C line) named name,
// which option names for the error line. False with the error line in error.
bool find_quantitative(const DatFile& dat, const std::string& name, const std::string& option,
                       int* column, std::string& error);

// As find_quantitative, but the name sex, when no field of dat has it, is the
// pedigree's sex column.
bool find_covariate(const DatFile& dat, const std::string& name, const std::string& option, int* column,
                    std::string& error);

struct Person {
    std::string id;
    std::string father_id;  // "0" when the parent is not known
    std::string mother_id;
    int father = -1;        // index within the family, -1 when not known
    int mother = -1;
    long long line = 0;     // line of the .ped file
    int sex = 0;            // 1 or 2 from the sex column, 0 when unknown or anything else
    bool scanned = false;   // trait and every covariate present
    double trait = 0.0;
    std::vector<double> covariates;
    int scan_id = 0;        // tvcscan identifier, 1..N, when scanned
    // With PedColumns::markers: two allele indices a marker, marker m of
    // Pedigree::markers at 2m and 2m + 1, each 1.. into its labels or 0
    // when missing.
    std::vector<int> alleles;
    // With PedColumns::twins: the people index of the first member (in .ped
    // order) of this member's set of MZ twins, itself for that first one;
    // -1 when not a twin.
    int twin = -1;
};

struct PedFamily {
    std::string id;
    std::vector<Person> people;                  // in .ped order
    std::unordered_map<std::string, int> index;  // individual identifier to people index
    std::vector<int> scanned;                    // people indices of the scanned members
    // Twice the kinship coefficient of scanned members a <= b (indices into
    // scanned) at pair_index(a, b).
    std::vector<double> twice_kinship;
};

// A marker of the .dat file and the allele labels its .ped columns hold.
struct PedMarker {
    std::string name;
    long long dat_line = 0;
    int column = 0;                   // first of its two .ped columns
    std::vector<std::string> labels;  // allele index i at labels[i - 1], in order of first appearance
    std::unordered_map<std::string, int> label_index;  // label to allele index
};

struct Pedigree {
    std::string path;
    std::vector<PedMarker> markers;   // with PedColumns::markers, in .dat order
    std::vector<PedFamily> families;  // in order of first appearance
    std::unordered_map<std::string, int> family_index;
    int scanned_total = 0;
    std::size_t covariate_count = 0;
    // Trait and covariate values that each missing code of the columns
    // marked, in the order of the codes, and unknown sexes of a sex covariate.
    std::vector<long long> missing_counts;
    long long unknown_sex = 0;
};

// Slot of the pair a <= b of a family's scanned members in its pair arrays,
// which hold pair_count(k) slots for k members.
inline std::size_t pair_index(std::size_t a, std::size_t b)
{
    return b * (b + 1) / 2 + a;
}
inline std::size_t pair_count(std::size_t k)
{
    return k * (k + 1) / 2;
}

// The missing-value codes of the common linkage packages: x, X, ., NA and
// -99.999.
std::vector<std::string> usual_missing_codes();

struct PedColumns {
    int trait = 0;  // 0: no trait read, and nobody is scanned
    std::vector<int> covariates;  // kSexColumn for the pedigree's sex
    // Tokens that mark a missing value; a code that is a number also marks
    // every other spelling of that number ("-99.9990" beside "-99.999").
    std::vector<std::string> missing = usual_missing_codes();
    bool markers = false;  // read the alleles of the M fields
    bool twins = false;    // read the Z field: MZ twins
};

// Reads the .ped file whose fields dat describes: members, parents within
// their family, the trait and covariates of columns, tvcscan identifiers
// 1..N for the scanned members in .ped order; then checks that nobody is
// their own ancestor and fills each family's twice_kinship. With
// columns.markers also the alleles (labels; 0, x, X and . missing; one
// allele of a genotype missing and the other not is an error), with
// columns.twins also the MZ twin sets (members of a family with the same Z
// value other than 0 or missing; they must have the same parents and, where
// both are known, the same sex). False
// with the error line in error.
bool read_ped(const std::string& path, const DatFile& dat, const PedColumns& columns, Pedigree* ped,
              std::string& error);

// Indices of the family's members with every parent before its children;
// false when someone is their own ancestor, with one of them in *culprit.
bool parents_first_order(const PedFamily& family, std::vector<int>* order, int* culprit);

// Twice the kinship coefficient of every pair of the family's members,
// people.size() squared values row by row, from an order with parents first.
void twice_kinship_matrix(const PedFamily& family, const std::vector<int>& order, std::vector<double>* matrix);
