// A simulator of whole genome-scan data sets for tvcscan.
//
// Each sib inherits from each untyped parent one of the parent's two
// chromosomes at every point; along the chromosome the choice switches at
// crossovers, which occur between two points d cM apart with the Haldane
// recombination fraction θ = (1 − e^(−2d/100)) / 2. A sib pair's IBD
// proportion at a point is the share of the two parents from whom both sibs
// took the same chromosome there. The trait follows
//   y = β_sex·sex + β_age·(age − 40)/15 + q + s + g + ε,
// q from four founder alleles with variance a/2 each, s shared by the family
// (variance c), g polygenic with covariance b/2 between sibs, ε residual.
#include "simulation/scan_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "io/gzip_output.h"
#include "simulation/kit_random.h"

namespace {

// Mean and sd of the age-like covariate.
constexpr double kAgeMean = 40.0;
constexpr double kAgeSd = 15.0;

double uniform(long* seed) { return ran2(seed); }
double normal(long* seed) { return gasdev(seed); }

// A sib's chromosome choices from father and mother at every point of a
// sorted list of points, switching with the recombination fraction between
// neighbouring points.
void inherit(const std::vector<double>& points, long* seed, std::vector<int>* paternal,
             std::vector<int>* maternal)
{
    std::size_t n = points.size();
    paternal->assign(n, 0);
    maternal->assign(n, 0);
    for (int parent = 0; parent < 2; parent++) {
        std::vector<int>& choice = parent == 0 ? *paternal : *maternal;
        for (std::size_t k = 0; k < n; k++) {
            if (k == 0) {
                choice[k] = uniform(seed) < 0.5 ? 0 : 1;
            } else {
                double theta = haldane_theta(points[k] - points[k - 1]);
                choice[k] = uniform(seed) < theta ? 1 - choice[k - 1] : choice[k - 1];
            }
        }
    }
}

// Variance of the 0/1 covariate, drawn with probability one half.
constexpr double kSexVariance = 0.25;

double transform_trait(const ScanDataOptions& options, double liability)
{
    // The liability's whole variance, covariate parts included, so that a
    // large covariate effect cannot carry the exponential out of range.
    double total = options.a + options.b + options.c + options.e +
                   options.beta_sex * options.beta_sex * kSexVariance + options.beta_age * options.beta_age;
    double scale = total > 0.0 ? std::sqrt(total) : 1.0;
    switch (options.transform) {
    case TraitTransform::exp:
        return std::exp(liability / scale);
    case TraitTransform::skewed:
        // A log-normal of twice the spread: a long right tail that a
        // normal-theory analysis of the raw trait handles badly.
        return std::exp(2.0 * liability / scale);
    case TraitTransform::none:
        break;
    }
    return liability;
}

}  // namespace

bool check_scan_options(const ScanDataOptions& o, std::string& error)
{
    auto finite = [](double v) { return std::isfinite(v); };
    double largest = o.sizes.empty() ? 0.0 : *std::max_element(o.sizes.begin(), o.sizes.end());
    double positions = std::floor((o.end_cm - o.start_cm) / o.step_cm) + 1.0;
    if (o.families < 1)
        error = "the number of families must be at least 1";
    else if (o.sizes.empty())
        error = "the list of sibship sizes is empty";
    else if (std::any_of(o.sizes.begin(), o.sizes.end(), [](int k) { return k < 2; }))
        error = "sibship sizes must be at least 2 (single-member families come with --singles)";
    else if (!(o.single_share >= 0.0 && o.single_share <= 1.0))
        error = "the share of single-member families must lie in 0..1";
    else if (!finite(o.start_cm) || !finite(o.end_cm) || !finite(o.step_cm))
        error = "the grid's start, end and step must be finite numbers";
    else if (!(o.step_cm > 0.0) || !(o.end_cm >= o.start_cm))
        error = "the grid needs a positive step and an end at or after its start";
    else if ((o.end_cm - o.start_cm) / o.step_cm > 100000.0)
        error = "the grid has more than 100000 positions";
    else if (!(o.ibd_noise >= 0.0 && finite(o.ibd_noise)))
        error = "the IBD noise must be a finite number, not negative";
    else if (!(o.a >= 0.0 && o.b >= 0.0 && o.c >= 0.0 && o.e >= 0.0))
        error = "variances must not be negative";
    else if (!finite(o.a) || !finite(o.b) || !finite(o.c) || !finite(o.e))
        error = "variances must be finite numbers";
    else if (!finite(o.beta_sex) || !finite(o.beta_age))
        error = "covariate effects must be finite numbers";
    else if (o.has_locus && !(o.locus_cm >= o.start_cm && o.locus_cm <= o.end_cm))
        error = "the locus must lie on the chromosome, between its first and last position";
    else if (o.decimals < -1 || o.decimals > 15)
        error = "decimals must lie in 0..15 (or -1 for all digits)";
    else if (o.seed < 0 || o.seed > kMaxScanSeed)
        error = "the seed must lie in 0.." + std::to_string(kMaxScanSeed);
    else if (o.families * positions * largest * largest > kMaxPairCells)
        error = "too large to hold in memory: families x positions x (largest sibship size)^2 exceeds " +
                std::to_string(static_cast<long>(kMaxPairCells)) + " pair values";
    else if (!(o.mz_share >= 0.0 && o.mz_share <= 1.0))
        error = "the share of sibships with MZ twins must lie in 0..1";
    else if (o.genotypes && !(o.marker_spacing_cm > 0.0 && finite(o.marker_spacing_cm)))
        error = "the marker spacing must be a positive number of cM";
    else if (o.genotypes && (o.end_cm - o.start_cm) / o.marker_spacing_cm > 100000.0)
        error = "the map has more than 100000 markers";
    else if (o.genotypes && !(o.alleles >= 2 && o.alleles <= kMaxAlleles))
        error = "markers need 2.." + std::to_string(kMaxAlleles) + " alleles";
    else if (o.genotypes && !(o.missing_genotypes >= 0.0 && o.missing_genotypes <= 1.0))
        error = "the share of missing genotypes must lie in 0..1";
    else if (o.genotypes && o.families * (largest + 2.0) * 2.0 *
                                    (std::floor((o.end_cm - o.start_cm) / o.marker_spacing_cm) + 1.0) >
                                kMaxPairCells)
        error = "too large to hold in memory: families x (largest sibship size + 2) x 2 x markers exceeds " +
                std::to_string(static_cast<long>(kMaxPairCells)) + " alleles";
    else
        return true;
    return false;
}

void simulate_scan_data(const ScanDataOptions& o, ScanData* data)
{
    // A negative value restarts ran2 from seed + 1 and makes gasdev drop the
    // spare deviate an earlier data set of this process may have left, so
    // the seed alone fixes the data; the first deviate only starts the streams.
    long seed = -(o.seed + 1);
    normal(&seed);
    data->positions_cm.clear();
    int count = static_cast<int>(std::floor((o.end_cm - o.start_cm) / o.step_cm + 1e-9)) + 1;
    for (int k = 0; k < count; k++)
        data->positions_cm.push_back(o.start_cm + k * o.step_cm);

    // The inheritance walk covers the grid and the locus.
    std::vector<double> points = data->positions_cm;
    std::size_t locus_index = 0;
    if (o.has_locus) {
        auto at = std::lower_bound(points.begin(), points.end(), o.locus_cm);
        locus_index = static_cast<std::size_t>(at - points.begin());
        points.insert(at, o.locus_cm);
    }

    data->people.clear();
    data->family_members.assign(o.families, {});
    data->ibd.assign(count, std::vector<std::vector<double>>(o.families));
    data->walk_cm.clear();
    data->paternal.clear();
    data->maternal.clear();
    if (o.genotypes)
        data->walk_cm = points;

    std::vector<std::vector<int>> pat, mat;
    for (int f = 0; f < o.families; f++) {
        int k = uniform(&seed) < o.single_share
                    ? 1
                    : o.sizes[std::min(o.sizes.size() - 1,
                                       static_cast<std::size_t>(uniform(&seed) * o.sizes.size()))];
        // MZ twins, the first two sibs, inherit the same chromosomes; the
        // draw is made only when twins are asked for, so that data sets
        // without them keep their draws.
        bool twins = o.mz_share > 0.0 && k >= 2 && uniform(&seed) < o.mz_share;
        pat.assign(k, {});
        mat.assign(k, {});
        for (int m = 0; m < k; m++) {
            if (twins && m == 1) {
                pat[1] = pat[0];
                mat[1] = mat[0];
                continue;
            }
            inherit(points, &seed, &pat[m], &mat[m]);
        }

        // Founder alleles: father 0, 1; mother 2, 3.
        double alleles[4];
        for (double& allele : alleles)
            allele = std::sqrt(0.5 * o.a) * normal(&seed);
        double shared = std::sqrt(o.c) * normal(&seed);
        double polygenic_family = std::sqrt(0.5 * o.b) * normal(&seed);

        double first_g = 0.0;  // the first sib's polygenic value, which an MZ co-twin shares
        for (int m = 0; m < k; m++) {
            Individual person;
            person.id = static_cast<int>(data->people.size()) + 1;
            person.family = f + 1;
            person.sex = uniform(&seed) < 0.5 ? 0.0 : 1.0;
            person.age = kAgeMean + kAgeSd * normal(&seed);
            double q = 0.0;
            if (o.has_locus)
                q = alleles[pat[m][locus_index]] + alleles[2 + mat[m][locus_index]];
            double g = polygenic_family + std::sqrt(0.5 * o.b) * normal(&seed);
            double residual = std::sqrt(o.e) * normal(&seed);
            if (m == 0)
                first_g = g;
            if (twins && m < 2) {
                int first = static_cast<int>(data->people.size()) - m;
                person.twin = m == 0 ? first + 1 : first;
            }
            if (twins && m == 1) {
                // One genome, one birth: sex, age and the polygenic value are the co-twin's.
                const Individual& co_twin = data->people[person.twin];
                person.sex = co_twin.sex;
                person.age = co_twin.age;
                g = first_g;
            }
            person.liability = o.beta_sex * person.sex + o.beta_age * (person.age - kAgeMean) / kAgeSd +
                               q + shared + g + residual;
            person.trait = transform_trait(o, person.liability);
            data->family_members[f].push_back(static_cast<int>(data->people.size()));
            data->people.push_back(person);
            if (o.genotypes) {
                data->paternal.emplace_back(pat[m].begin(), pat[m].end());
                data->maternal.emplace_back(mat[m].begin(), mat[m].end());
            }
        }

        // IBD proportions at the grid positions (the locus is not one of them
        // unless it lies on the grid, where it appears twice in points).
        for (int pos = 0; pos < count; pos++) {
            std::size_t at = static_cast<std::size_t>(pos);
            if (o.has_locus && at >= locus_index)
                at++;
            std::vector<double>& cells = data->ibd[pos][f];
            cells.assign(static_cast<std::size_t>(k * k), 0.0);
            for (int r = 0; r < k; r++) {
                cells[r * k + r] = 1.0;
                for (int s = r + 1; s < k; s++) {
                    double pi = 0.5 * ((pat[r][at] == pat[s][at]) + (mat[r][at] == mat[s][at]));
                    if (o.ibd_noise > 0.0)
                        pi = std::clamp(pi + o.ibd_noise * normal(&seed), 0.0, 1.0);
                    if (twins && r == 0 && s == 1)
                        pi = 1.0;  // the noise is drawn all the same, so that the other pairs keep theirs
                    cells[r * k + s] = pi;
                    cells[s * k + r] = pi;
                }
            }
        }
    }
}

std::string format_trait(const ScanDataOptions& o, double trait)
{
    char buf[64];
    if (o.decimals >= 0)
        std::snprintf(buf, sizeof buf, "%.*f", o.decimals, trait);
    else
        std::snprintf(buf, sizeof buf, "%.17g", trait);
    // A small negative value rounded to zero reads back as the same value as
    // zero; "-0" would count as a distinct trait value of its own.
    if (buf[0] == '-' && std::strtod(buf, nullptr) == 0.0)
        return buf + 1;
    return buf;
}

bool write_text(const std::string& path, const std::string& text, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        error = "cannot create " + path;
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

bool write_scan_files(const ScanDataOptions& o, const ScanData& data, const std::string& dir,
                      std::string& error)
{
    const int nfam = static_cast<int>(data.family_members.size());
    std::string info = "pheno.txt\n" + std::to_string(nfam) + "\n";
    for (int f = 0; f < nfam; f++)
        info += std::to_string(data.family_members[f].size()) + (f + 1 < nfam ? " " : "\n");
    // Columns: identifier, 0/1 covariate, age, trait.
    info += "4 4 2 2 3 1\n";
    if (!write_text(dir + "/pheno_info.txt", info, error))
        return false;

    std::string pheno;
    char buf[128];
    for (const Individual& person : data.people) {
        std::snprintf(buf, sizeof buf, "%d %g %.6f ", person.id, person.sex, person.age);
        pheno += buf;
        pheno += format_trait(o, person.trait);
        pheno += "\n";
    }
    if (!write_text(dir + "/pheno.txt", pheno, error))
        return false;

    const int count = static_cast<int>(data.positions_cm.size());
    std::string mibd = std::to_string(o.label) + " 1 " + std::to_string(count) + " " +
                       std::to_string(data.people.size()) + "\n";
    for (int pos = 0; pos < count; pos++) {
        std::snprintf(buf, sizeof buf, "ibd_%03d.txt", pos + 1);
        std::string name = buf;
        mibd += name + ".gz\n";
        std::string pairs;
        for (int f = 0; f < nfam; f++) {
            const std::vector<int>& members = data.family_members[f];
            int k = static_cast<int>(members.size());
            for (int r = 0; r < k; r++) {
                for (int s = r; s < k; s++) {
                    // Twice the kinship: 1 for oneself and for an MZ co-twin, ½ for a sib.
                    bool one_genome = r == s || data.people[members[r]].twin == members[s];
                    std::snprintf(buf, sizeof buf, "%d %d %.6g %g\n", data.people[members[r]].id,
                                  data.people[members[s]].id, data.ibd[pos][f][r * k + s],
                                  one_genome ? 1.0 : 0.5);
                    pairs += buf;
                }
            }
        }
        // No name and no time in the gzip header, so that the same seed gives
        // the same bytes.
        if (!write_gzip_file(dir + "/" + name + ".gz", pairs, error))
            return false;
    }
    // Where each position lies, for tvcreport: label, position counter, cM.
    std::string map;
    for (int pos = 0; pos < count; pos++) {
        std::snprintf(buf, sizeof buf, "%d %d %.10g\n", o.label, pos + 1, data.positions_cm[pos]);
        map += buf;
    }
    if (!write_text(dir + "/map.txt", map, error))
        return false;
    return write_text(dir + "/mibd.txt", mibd, error);
}
