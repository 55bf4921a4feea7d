// A simulator of whole genome-scan data sets for tvcscan: sibships with an
// inheritance pattern along one chromosome, a trait with a locus, polygenic,
// family and residual variance, and the files that tvcscan reads.
#pragma once

#include <string>
#include <vector>

#include "pedigree/marker_map.h"  // haldane_theta

enum class TraitTransform { none, exp, skewed };

// The parents of each sibship in the pedigree file: with their genotypes,
// without them, or absent from the study: lines with nothing known, not even
// the sex.
enum class ParentsInFiles { typed, untyped, absent };

struct ScanDataOptions {
    int families = 100;
    std::vector<int> sizes{2, 3, 4};  // sibship sizes, drawn uniformly
    double single_share = 0.0;       // share of single-member families
    double start_cm = 0.0;           // grid of positions in cM
    double end_cm = 100.0;
    double step_cm = 5.0;
    double ibd_noise = 0.0;          // sd of the noise added to IBD proportions
    bool has_locus = true;
    double locus_cm = 50.0;
    double a = 1.0;                  // trait-locus variance
    double b = 0.5;                  // polygenic variance
    double c = 0.2;                  // shared family variance
    double e = 1.0;                  // residual variance
    double beta_sex = 0.5;           // effect of the 0/1 covariate
    double beta_age = 0.3;           // effect per 15 years of the age covariate
    TraitTransform transform = TraitTransform::none;
    int decimals = -1;               // round written trait values (0..15); -1 keeps all digits
    long seed = 1;                   // 0..kMaxScanSeed, each its own data set
    int label = 1;                   // scan label of the mibd file
    double mz_share = 0.0;           // share of sibships whose first two sibs are MZ twins
    // Marker genotypes and the pedigree files that hold them (data.ped,
    // data.dat, data.map), dropped along the inheritance of the scan files.
    bool genotypes = false;
    ParentsInFiles parents = ParentsInFiles::typed;
    double marker_spacing_cm = 10.0;
    int alleles = 6;                 // equifrequent alleles a marker
    double missing_genotypes = 0.0;  // share of typed genotypes left missing
};

// Seeds above this one would wrap around the generator's modulus and repeat
// the data set of a smaller seed.
constexpr long kMaxScanSeed = 2147483561L;
// The whole data set is held in memory: families × positions × (largest
// sibship size)² pair cells of eight bytes each.
constexpr double kMaxPairCells = 5e8;
// Alleles a simulated marker may have; each allele is held in a byte.
constexpr int kMaxAlleles = 99;

struct Individual {
    int id = 0;
    int family = 0;
    double sex = 0.0;       // 0/1 covariate
    double age = 0.0;       // age-like covariate, mean 40, sd 15
    double liability = 0.0; // trait before the transformation
    double trait = 0.0;     // trait as written
    int twin = -1;          // index into people of the MZ co-twin
};

struct ScanData {
    std::vector<double> positions_cm;
    std::vector<Individual> people;              // ids 1..N in order
    std::vector<std::vector<int>> family_members; // indices into people
    // ibd[k][f] holds family f's pair values at position k, row-major with
    // the family's size as stride.
    std::vector<std::vector<std::vector<double>>> ibd;
    // With genotypes: the points of the inheritance walk (the grid and the
    // locus, in order) and each person's choice of the father's and the
    // mother's chromosome (0 or 1) at them, by index into people.
    std::vector<double> walk_cm;
    std::vector<std::vector<unsigned char>> paternal, maternal;
};


// Checks the options; false with a one-line reason otherwise.
bool check_scan_options(const ScanDataOptions& options, std::string& error);

// Simulates a data set from options that check_scan_options accepts; the
// seed fixes it entirely, whatever the process simulated before.
void simulate_scan_data(const ScanDataOptions& options, ScanData* data);

// Writes pheno_info.txt, pheno.txt, mibd.txt, ibd_NNN.txt.gz and map.txt
// (lines "label position cM" for tvcreport) into folder dir, which must exist. False with a one-line reason on failure.
bool write_scan_files(const ScanDataOptions& options, const ScanData& data,
                      const std::string& dir, std::string& error);

// Writes text into the file at path. False with a one-line reason on failure.
bool write_text(const std::string& path, const std::string& text, std::string& error);

// The trait as written, after transformation and rounding.
std::string format_trait(const ScanDataOptions& options, double trait);
