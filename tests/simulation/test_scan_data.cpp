// Tests of the genome-scan data simulator: its data against the model it
// simulates, the files it writes, its option checks and the tvcsim program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/scan_data.h"
#include "support/process.h"

namespace {

// Deviations beyond this many standard errors fail; the seeds are fixed, so
// every run draws the same data.
constexpr double kStandardErrors = 4.0;

// Enough sib pairs that a share or a moment is pinned to a few hundredths.
constexpr int kManyFamilies = 100000;

ScanData simulate(const ScanDataOptions& o)
{
    std::string error;
    EXPECT_TRUE(check_scan_options(o, error)) << error;
    ScanData data;
    simulate_scan_data(o, &data);
    return data;
}

// Sib pairs of two-member families, one pair per family, independent of one
// another; no locus unless a test asks for one.
ScanDataOptions pair_options()
{
    ScanDataOptions o;
    o.families = kManyFamilies;
    o.sizes = {2};
    o.has_locus = false;
    return o;
}

double pair_ibd(const ScanData& data, int position, int family)
{
    return data.ibd[position][family][1];  // cell (1, 2) of a 2 × 2 block
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The files a data set consists of: the three text files and the pair files
// that mibd.txt lists.
std::vector<std::string> data_set_files(const std::string& dir)
{
    std::vector<std::string> files = {"pheno_info.txt", "pheno.txt", "mibd.txt"};
    std::vector<std::string> mibd = lines_of(read_file(dir + "/mibd.txt"));
    for (std::size_t i = 1; i < mibd.size(); i++)
        files.push_back(mibd[i]);
    return files;
}

TEST(ScanData, HaldaneMapFunction)
{
    struct Case {
        double cm, theta;
    };
    const Case cases[] = {{0.0, 0.0}, {1.0, 0.5 * (1.0 - std::exp(-0.02))}, {50.0, 0.5 * (1.0 - std::exp(-1.0))},
                          {-50.0, 0.5 * (1.0 - std::exp(-1.0))}, {1e6, 0.5}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(haldane_theta(c.cm), c.theta) << "distance " << c.cm << " cM";
}

TEST(ScanData, SibPairIbdSharesAreAQuarterAHalfAndAQuarter)
{
    ScanDataOptions o = pair_options();
    o.start_cm = o.end_cm = 0.0;  // one position
    ScanData data = simulate(o);
    ASSERT_EQ(data.positions_cm.size(), 1u);

    int count[3] = {0, 0, 0};
    for (int f = 0; f < o.families; f++) {
        double pi = pair_ibd(data, 0, f);
        ASSERT_TRUE(pi == 0.0 || pi == 0.5 || pi == 1.0) << "family " << f << ": " << pi;
        count[static_cast<int>(pi * 2.0)]++;
    }
    const double expected[3] = {0.25, 0.5, 0.25};
    for (int s = 0; s < 3; s++) {
        double share = static_cast<double>(count[s]) / o.families;
        double se = std::sqrt(expected[s] * (1.0 - expected[s]) / o.families);
        EXPECT_NEAR(share, expected[s], kStandardErrors * se) << "share of pairs with IBD " << s * 0.5;
    }
}

TEST(ScanData, PairBlocksAreSymmetricWithOnesOnTheDiagonal)
{
    ScanDataOptions o = pair_options();
    o.families = 50;
    o.sizes = {2, 3, 4};
    o.end_cm = 20.0;
    o.step_cm = 10.0;
    ScanData data = simulate(o);
    for (std::size_t pos = 0; pos < data.positions_cm.size(); pos++) {
        for (int f = 0; f < o.families; f++) {
            int k = static_cast<int>(data.family_members[f].size());
            const std::vector<double>& cells = data.ibd[pos][f];
            ASSERT_EQ(cells.size(), static_cast<std::size_t>(k * k)) << "family " << f;
            for (int r = 0; r < k; r++) {
                EXPECT_EQ(cells[r * k + r], 1.0) << "family " << f << " member " << r;
                for (int s = 0; s < k; s++)
                    EXPECT_EQ(cells[r * k + s], cells[s * k + r]) << "family " << f << " pair " << r << "," << s;
            }
        }
    }
}

TEST(ScanData, IbdCorrelationAlongTheChromosomeFollowsTheHaldaneMap)
{
    // π − ½ = (s_p + s_m)/4 with s = ±1 for "same chromosome from father
    // (mother)"; each s keeps its sign from one point to another with
    // correlation (1 − 2θ)², so corr(π1, π2) = (1 − 2θ)². With the known mean
    // ½ and variance 1/8 of π, r = 8·mean((π1 − ½)(π2 − ½)) estimates it, and
    // the variance of one product is exactly 1/64, so r has standard error
    // 1/√n.
    ScanDataOptions o = pair_options();
    o.start_cm = 0.0;
    o.end_cm = 60.0;
    o.step_cm = 10.0;
    ScanData data = simulate(o);
    const int distances_cm[] = {10, 30, 60};
    for (int d : distances_cm) {
        int other = d / 10;
        ASSERT_DOUBLE_EQ(data.positions_cm[other], d);
        double sum = 0.0;
        for (int f = 0; f < o.families; f++)
            sum += (pair_ibd(data, 0, f) - 0.5) * (pair_ibd(data, other, f) - 0.5);
        double r = 8.0 * sum / o.families;
        double theta = haldane_theta(d);
        double expected = (1.0 - 2.0 * theta) * (1.0 - 2.0 * theta);
        EXPECT_NEAR(r, expected, kStandardErrors / std::sqrt(o.families))
            << "distance " << d << " cM, theta " << theta;
    }
}

TEST(ScanData, ALocusOnAGridPointSharesThatPositionsInheritance)
{
    // With all variance at the locus, two sibs have the same trait exactly
    // when they took the same alleles there, that is when their IBD at the
    // locus's grid point is 1.
    ScanDataOptions o = pair_options();
    o.families = 2000;
    o.end_cm = 40.0;
    o.step_cm = 10.0;
    o.has_locus = true;
    o.locus_cm = 20.0;
    o.a = 4.0;
    o.b = o.c = o.e = 0.0;
    o.beta_sex = o.beta_age = 0.0;
    ScanData data = simulate(o);
    for (int f = 0; f < o.families; f++) {
        const Individual& p1 = data.people[data.family_members[f][0]];
        const Individual& p2 = data.people[data.family_members[f][1]];
        EXPECT_EQ(p1.liability == p2.liability, pair_ibd(data, 2, f) == 1.0)
            << "family " << f << ": liabilities " << p1.liability << ", " << p2.liability << ", IBD "
            << pair_ibd(data, 2, f);
    }
}

struct MomentCase {
    std::string name;
    double sample, expected, se;
};

TEST(ScanData, LiabilityVarianceAndSibCovariancesFollowTheModel)
{
    // y = β_sex·sex + β_age·(age − 40)/15 + q + s + g + ε with var q = a,
    // var s = c, var g = b, var ε = e, sex 0/1 with variance ¼ and a standard
    // normal age term: var y = a + b + c + e + β_sex²/4 + β_age². Sibs whose
    // IBD at the locus is π have cov = a·π + b/2 + c, a·½ + b/2 + c over all
    // pairs. The locus lies on a grid point, so π is known.
    ScanDataOptions o = pair_options();
    o.end_cm = 60.0;
    o.step_cm = 10.0;
    o.has_locus = true;
    o.locus_cm = 30.0;
    o.a = 2.0;
    o.b = 0.6;
    o.c = 0.3;
    o.e = 1.0;
    o.beta_sex = 0.5;
    o.beta_age = 0.3;
    const int locus_position = 3;
    ScanData data = simulate(o);
    ASSERT_DOUBLE_EQ(data.positions_cm[locus_position], o.locus_cm);

    const double tau2 = o.beta_sex * o.beta_sex / 4.0;  // the 0/1 covariate's part
    const double sigma2 = o.a + o.b + o.c + o.e + o.beta_age * o.beta_age;  // the normal parts
    const double variance = sigma2 + tau2;
    // Normal parts plus a symmetric two-point part: μ4 = 3σ⁴ + 6σ²τ² + τ⁴.
    const double mu4 = 3.0 * sigma2 * sigma2 + 6.0 * sigma2 * tau2 + tau2 * tau2;

    // The first sib of each family: independent draws.
    double sum = 0.0, sumsq = 0.0;
    for (int f = 0; f < o.families; f++) {
        double y = data.people[data.family_members[f][0]].liability;
        sum += y;
        sumsq += y * y;
    }
    double n = o.families;
    double mean = sum / n;
    std::vector<MomentCase> cases;
    cases.push_back({"mean", mean, o.beta_sex * 0.5, std::sqrt(variance / n)});
    cases.push_back({"variance", (sumsq - n * mean * mean) / (n - 1.0), variance,
                     std::sqrt((mu4 - variance * variance) / n)});

    // Sib covariance per IBD class at the locus and over all pairs. Given the
    // inheritance the pair is a normal pair plus independent covariate parts,
    // so one product (y1 − μ)(y2 − μ) has variance var² + cov².
    const double pis[4] = {0.0, 0.5, 1.0, -1.0};  // -1: all pairs
    for (double pi : pis) {
        double s1 = 0.0, s2 = 0.0, s12 = 0.0;
        int count = 0;
        for (int f = 0; f < o.families; f++) {
            if (pi >= 0.0 && pair_ibd(data, locus_position, f) != pi)
                continue;
            double y1 = data.people[data.family_members[f][0]].liability;
            double y2 = data.people[data.family_members[f][1]].liability;
            s1 += y1;
            s2 += y2;
            s12 += y1 * y2;
            count++;
        }
        double cov = (s12 - s1 * s2 / count) / (count - 1);
        double expected = o.a * (pi >= 0.0 ? pi : 0.5) + o.b / 2.0 + o.c;
        std::string name = pi >= 0.0 ? "sib covariance at IBD " + std::to_string(pi) : "sib covariance, all pairs";
        cases.push_back({name, cov, expected, std::sqrt((variance * variance + expected * expected) / count)});
    }
    for (const MomentCase& c : cases)
        EXPECT_NEAR(c.sample, c.expected, kStandardErrors * c.se)
            << c.name << ": sample " << c.sample << ", model " << c.expected << ", se " << c.se;
}

TEST(ScanData, TransformationsAreIncreasingAndLeaveTheDrawsAlone)
{
    ScanDataOptions o;
    o.families = 300;
    o.has_locus = false;
    o.beta_age = 200.0;  // a covariate effect far larger than the variances
    ScanData raw = simulate(o);
    std::vector<const Individual*> order;
    for (const Individual& person : raw.people)
        order.push_back(&person);
    std::sort(order.begin(), order.end(),
              [](const Individual* l, const Individual* r) { return l->liability < r->liability; });
    for (std::size_t i = 0; i < raw.people.size(); i++)
        EXPECT_EQ(raw.people[i].trait, raw.people[i].liability) << "untransformed trait of person " << i + 1;

    const TraitTransform transforms[] = {TraitTransform::exp, TraitTransform::skewed};
    for (TraitTransform t : transforms) {
        const char* name = t == TraitTransform::exp ? "exp" : "skewed";
        o.transform = t;
        ScanData data = simulate(o);
        ASSERT_EQ(data.people.size(), raw.people.size()) << name;
        for (std::size_t i = 0; i < data.people.size(); i++) {
            EXPECT_EQ(data.people[i].liability, raw.people[i].liability) << name << ": person " << i + 1;
            EXPECT_TRUE(std::isfinite(data.people[i].trait) && data.people[i].trait > 0.0)
                << name << ": person " << i + 1 << " trait " << data.people[i].trait;
        }
        // In the order of the liabilities the traits increase strictly.
        for (std::size_t i = 1; i < order.size(); i++) {
            const Individual& lo = data.people[order[i - 1]->id - 1];
            const Individual& hi = data.people[order[i]->id - 1];
            EXPECT_LT(lo.trait, hi.trait) << name << ": liabilities " << lo.liability << " < " << hi.liability;
        }
    }
}

TEST(ScanData, FormattedTraitValues)
{
    struct Case {
        int decimals;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, 3.7, "4"},         {2, -1.234, "-1.23"},  {3, 1.23456, "1.235"},
        {0, -0.3, "0"},        {2, -0.001, "0.00"},   // no "-0": it would count as a second zero
        {-1, 0.1, "0.10000000000000001"}, {-1, -0.0, "0"},
    };
    for (const Case& c : cases) {
        ScanDataOptions o;
        o.decimals = c.decimals;
        EXPECT_EQ(format_trait(o, c.value), c.text) << "decimals " << c.decimals << ", value " << c.value;
    }
}

TEST(ScanData, AllDigitsReadBackExactlyAndRoundingMakesTies)
{
    ScanDataOptions o;
    o.families = 200;
    o.has_locus = false;
    ScanData data = simulate(o);
    std::set<std::string> all_digits, rounded;
    ScanDataOptions round = o;
    round.decimals = 0;
    for (const Individual& person : data.people) {
        std::string text = format_trait(o, person.trait);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), person.trait) << text;
        all_digits.insert(text);
        rounded.insert(format_trait(round, person.trait));
    }
    EXPECT_EQ(all_digits.size(), data.people.size()) << "every trait value distinct";
    // The traits spread over about ±5, so whole numbers leave about ten values.
    EXPECT_LT(rounded.size(), 20u);
    EXPECT_GT(rounded.size(), 3u);
}

TEST(ScanData, OptionChecks)
{
    struct Case {
        const char* name;
        std::function<void(ScanDataOptions&)> change;
        const char* error;  // nullptr: accepted
    };
    const double nan = std::nan("");
    const double inf = INFINITY;
    const Case cases[] = {
        {"defaults", [](ScanDataOptions&) {}, nullptr},
        {"no families", [](ScanDataOptions& o) { o.families = 0; }, "number of families"},
        {"no sizes", [](ScanDataOptions& o) { o.sizes.clear(); }, "list of sibship sizes is empty"},
        {"size 1", [](ScanDataOptions& o) { o.sizes = {2, 1}; }, "sibship sizes must be at least 2"},
        {"all singles", [](ScanDataOptions& o) { o.single_share = 1.0; }, nullptr},
        {"negative singles", [](ScanDataOptions& o) { o.single_share = -0.1; }, "single-member"},
        {"singles above 1", [](ScanDataOptions& o) { o.single_share = 1.5; }, "single-member"},
        {"singles NaN", [nan](ScanDataOptions& o) { o.single_share = nan; }, "single-member"},
        {"one position", [](ScanDataOptions& o) { o.start_cm = o.end_cm = o.locus_cm = 7.0; }, nullptr},
        {"zero step", [](ScanDataOptions& o) { o.step_cm = 0.0; }, "positive step"},
        {"end before start", [](ScanDataOptions& o) { o.end_cm = -1.0; }, "positive step"},
        {"infinite end", [inf](ScanDataOptions& o) { o.end_cm = inf; }, "finite"},
        {"start and end infinite", [inf](ScanDataOptions& o) { o.start_cm = o.end_cm = inf; }, "finite"},
        {"NaN step", [nan](ScanDataOptions& o) { o.step_cm = nan; }, "finite"},
        {"too many positions", [](ScanDataOptions& o) { o.step_cm = 1e-4; }, "more than 100000 positions"},
        {"negative IBD noise", [](ScanDataOptions& o) { o.ibd_noise = -0.1; }, "IBD noise"},
        {"negative a", [](ScanDataOptions& o) { o.a = -1.0; }, "not be negative"},
        {"NaN e", [nan](ScanDataOptions& o) { o.e = nan; }, "not be negative"},
        {"infinite b", [inf](ScanDataOptions& o) { o.b = inf; }, "variances must be finite"},
        {"all variances zero", [](ScanDataOptions& o) { o.a = o.b = o.c = o.e = 0.0; }, nullptr},
        {"infinite effect", [inf](ScanDataOptions& o) { o.beta_age = -inf; }, "covariate effects"},
        {"locus off the chromosome", [](ScanDataOptions& o) { o.locus_cm = 101.0; }, "locus must lie"},
        {"no locus, any place", [](ScanDataOptions& o) { o.has_locus = false; o.locus_cm = 500.0; }, nullptr},
        {"16 decimals", [](ScanDataOptions& o) { o.decimals = 16; }, "decimals"},
        {"decimals -2", [](ScanDataOptions& o) { o.decimals = -2; }, "decimals"},
        {"0 decimals", [](ScanDataOptions& o) { o.decimals = 0; }, nullptr},
        {"seed 0", [](ScanDataOptions& o) { o.seed = 0; }, nullptr},
        {"largest seed", [](ScanDataOptions& o) { o.seed = kMaxScanSeed; }, nullptr},
        {"negative seed", [](ScanDataOptions& o) { o.seed = -1; }, "seed must lie"},
        {"seed past the largest", [](ScanDataOptions& o) { o.seed = kMaxScanSeed + 1; }, "seed must lie"},
        {"too large for memory", [](ScanDataOptions& o) { o.families = 1000000; o.sizes = {30}; }, "memory"},
    };
    for (const Case& c : cases) {
        ScanDataOptions o;
        c.change(o);
        std::string error;
        bool ok = check_scan_options(o, error);
        if (c.error == nullptr) {
            EXPECT_TRUE(ok) << c.name << ": refused with \"" << error << "\"";
        } else {
            EXPECT_FALSE(ok) << c.name << ": accepted";
            EXPECT_NE(error.find(c.error), std::string::npos)
                << c.name << ": error \"" << error << "\", expected it to hold \"" << c.error << "\"";
            EXPECT_EQ(error.find('\n'), std::string::npos) << c.name << ": more than one line";
        }
    }
}

TEST(ScanFiles, LayoutThatTheScanReads)
{
    ScanDataOptions o;
    o.families = 4;
    o.sizes = {2, 3};
    o.end_cm = 10.0;
    o.step_cm = 10.0;
    o.locus_cm = 10.0;
    o.label = 7;
    ScanData data = simulate(o);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(write_scan_files(o, data, dir.path, error)) << error;
    const int people = static_cast<int>(data.people.size());

    std::vector<std::string> info = lines_of(read_file(dir.file("pheno_info.txt")));
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[0], "pheno.txt");
    EXPECT_EQ(info[1], "4");
    std::string sizes;
    for (int f = 0; f < o.families; f++)
        sizes += (f ? " " : "") + std::to_string(data.family_members[f].size());
    EXPECT_EQ(info[2], sizes);
    EXPECT_EQ(info[3], "4 4 2 2 3 1");  // id, sex, age, trait; covariates sex and age

    std::vector<std::string> pheno = lines_of(read_file(dir.file("pheno.txt")));
    ASSERT_EQ(static_cast<int>(pheno.size()), people);
    for (int i = 0; i < people; i++) {
        const Individual& p = data.people[i];
        int id = 0;
        double sex = 0.0, age = 0.0, trait = 0.0;
        ASSERT_EQ(std::sscanf(pheno[i].c_str(), "%d %lf %lf %lf", &id, &sex, &age, &trait), 4) << pheno[i];
        EXPECT_EQ(id, i + 1);
        EXPECT_EQ(sex, p.sex);
        EXPECT_NEAR(age, p.age, 1e-6);
        EXPECT_EQ(trait, p.trait);
    }

    std::vector<std::string> mibd = lines_of(read_file(dir.file("mibd.txt")));
    ASSERT_EQ(mibd.size(), 3u);
    EXPECT_EQ(mibd[0], "7 1 2 " + std::to_string(people));
    EXPECT_EQ(mibd[1], "ibd_001.txt.gz");
    EXPECT_EQ(mibd[2], "ibd_002.txt.gz");
    // The map places the two positions of the grid 0:10:10 in cM under the label.
    EXPECT_EQ(read_file(dir.file("map.txt")), "7 1 0\n7 2 10\n");

    // Every pair of every family once, self pairs included, with the IBD
    // proportion and ½ (1 for a self pair) as the second coefficient.
    for (int pos = 0; pos < 2; pos++) {
        std::string name = mibd[1 + pos].substr(0, mibd[1 + pos].size() - 3);
        ASSERT_TRUE(file_exists(dir.file(mibd[1 + pos])));
        RunResult unzip = run_program({"gunzip", "--", dir.file(mibd[1 + pos])});
        ASSERT_EQ(unzip.exit_status, 0) << unzip.err;
        std::vector<std::string> records = lines_of(read_file(dir.file(name)));
        std::size_t expected_records = 0;
        std::size_t line = 0;
        for (int f = 0; f < o.families; f++) {
            const std::vector<int>& members = data.family_members[f];
            int k = static_cast<int>(members.size());
            expected_records += static_cast<std::size_t>(k * (k + 1) / 2);
            for (int r = 0; r < k; r++) {
                for (int s = r; s < k; s++, line++) {
                    ASSERT_LT(line, records.size());
                    int id1 = 0, id2 = 0;
                    double m = 0.0, c = 0.0;
                    ASSERT_EQ(std::sscanf(records[line].c_str(), "%d %d %lf %lf", &id1, &id2, &m, &c), 4);
                    EXPECT_EQ(id1, members[r] + 1) << records[line];
                    EXPECT_EQ(id2, members[s] + 1) << records[line];
                    EXPECT_EQ(m, data.ibd[pos][f][r * k + s]) << records[line];
                    EXPECT_EQ(c, r == s ? 1.0 : 0.5) << records[line];
                }
            }
        }
        EXPECT_EQ(records.size(), expected_records) << name;
    }
}

// Simulates with options o and writes the data set into dir.
void write_data_set(const ScanDataOptions& o, const std::string& dir)
{
    ScanData data = simulate(o);
    std::string error;
    ASSERT_TRUE(write_scan_files(o, data, dir, error)) << error;
}

ScanDataOptions small_options(long seed)
{
    ScanDataOptions o;
    o.families = 25;
    o.end_cm = 30.0;
    o.step_cm = 10.0;
    o.locus_cm = 15.0;
    o.ibd_noise = 0.05;
    o.seed = seed;
    return o;
}

TEST(ScanFiles, TheSeedFixesEveryByte)
{
    // The three data sets are made one after another in this process: what
    // one leaves in the generators must not reach the next.
    TempDir first, again, other;
    write_data_set(small_options(11), first.path);
    write_data_set(small_options(11), again.path);
    write_data_set(small_options(12), other.path);
    std::vector<std::string> files = data_set_files(first.path);
    ASSERT_EQ(files.size(), 3u + 4u);
    EXPECT_EQ(data_set_files(again.path), files);
    int differing = 0;
    for (const std::string& name : files) {
        EXPECT_EQ(read_file(first.file(name)), read_file(again.file(name))) << name << " differs for the same seed";
        if (file_exists(other.file(name)) && read_file(first.file(name)) != read_file(other.file(name)))
            differing++;
    }
    EXPECT_NE(read_file(first.file("pheno.txt")), read_file(other.file("pheno.txt")));
    EXPECT_GE(differing, 5) << "another seed should change pheno.txt and every pair file";
}

TEST(ScanFiles, WritingIntoAMissingFolderFailsWithOneLine)
{
    TempDir dir;
    ScanDataOptions o = small_options(1);
    ScanData data = simulate(o);
    std::string error;
    EXPECT_FALSE(write_scan_files(o, data, dir.file("missing"), error));
    EXPECT_NE(error.find(dir.file("missing")), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

#ifdef TVCSIM_BINARY

TEST(Tvcsim, HelpExitsZero)
{
    // Run in a folder of its own: "-h" once made a data set folder named "-h".
    TempDir dir;
    for (const char* flag : {"--help", "-h"}) {
        RunResult r = run_program({TVCSIM_BINARY, flag}, dir.path);
        EXPECT_EQ(r.exit_status, 0) << flag;
        EXPECT_EQ(r.out.rfind("usage: tvcsim", 0), 0u) << flag << ": " << r.out;
        EXPECT_EQ(r.err, "") << flag;
        EXPECT_FALSE(file_exists(dir.file(flag))) << flag << " was taken for a folder";
    }
}

TEST(Tvcsim, BadCommandLinesGetOneLineAndExitTwo)
{
    TempDir dir;
    const std::string folder = dir.file("out");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "1", folder},
        {"-x", folder},
        {"--families"},
        {"--families", "ten", folder},
        {"--families", "0", folder},
        {"--sizes", "2,,3", folder},
        {"--grid", "0:10", folder},
        {"--grid", "0:10:0", folder},
        {"--transform", "log", folder},
        {"--seed", "-5", folder},
        {"--seed", "99999999999999999999", folder},
        {"--locus", "200", folder},
        {folder, dir.file("second")},
        {folder, "--families", "3"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::vector<std::string> argv = {TVCSIM_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string shown;
        for (const std::string& a : args)
            shown += " " + a;
        RunResult r = run_program(argv, dir.path);
        EXPECT_EQ(r.exit_status, 2) << "tvcsim" << shown;
        EXPECT_EQ(r.out, "") << "tvcsim" << shown;
        EXPECT_EQ(r.err.rfind("tvcsim: ", 0), 0u) << "tvcsim" << shown << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "tvcsim" << shown << ": " << r.err;
        EXPECT_FALSE(file_exists(folder)) << "tvcsim" << shown << " created the folder";
    }
}

TEST(Tvcsim, WritesTheDataSetAndItsSummary)
{
    TempDir dir;
    const std::string folder = dir.file("data");
    RunResult r = run_program({TVCSIM_BINARY, "--families", "30", "--grid", "0:20:10", "--locus", "10", "--decimals",
                               "1", "--seed", "3", folder});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::vector<std::string> pheno = lines_of(read_file(folder + "/pheno.txt"));
    std::set<std::string> distinct;
    for (const std::string& line : pheno)
        distinct.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(r.out, "tvcsim: 30 families, " + std::to_string(pheno.size()) + " individuals, " +
                         std::to_string(distinct.size()) + " distinct trait values, 3 positions, locus at 10 cM (a = 1)\n");
    EXPECT_LT(distinct.size(), pheno.size()) << "one decimal should make ties";

    std::vector<std::string> files = data_set_files(folder);
    ASSERT_EQ(files.size(), 3u + 3u);
    for (const std::string& name : files)
        EXPECT_TRUE(file_exists(folder + "/" + name)) << name;
    EXPECT_EQ(lines_of(read_file(folder + "/mibd.txt"))[0], "1 1 3 " + std::to_string(pheno.size()));

    // The program writes what the library writes for the same options.
    ScanDataOptions o;
    o.families = 30;
    o.end_cm = 20.0;
    o.step_cm = 10.0;
    o.locus_cm = 10.0;
    o.decimals = 1;
    o.seed = 3;
    TempDir library;
    write_data_set(o, library.path);
    for (const std::string& name : files)
        EXPECT_EQ(read_file(folder + "/" + name), read_file(library.file(name))) << name;
}

// Position counter k of a grid starting at 0 cM lies at (k − 1)·step.
constexpr double kGridStepCm = 10.0;
constexpr double kLocusCm = 30.0;
constexpr double kLocusTolerance = 10.0;

TEST(TvcsimAndScan, LargestLrtLiesNearAStrongLocus)
{
    TempDir dir;
    const std::string folder = dir.file("data");
    RunResult sim = run_program({TVCSIM_BINARY, "--families", "150", "--grid", "0:60:10", "--locus", "30", "--a", "3",
                                 "--seed", "17", folder});
    ASSERT_EQ(sim.exit_status, 0) << sim.err;
    RunResult scan = run_program({TVCSCAN_BINARY, "pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"}, folder);
    ASSERT_EQ(scan.exit_status, 0) << scan.out << scan.err;

    std::vector<std::string> lines = lines_of(read_file(folder + "/lrt.txt"));
    ASSERT_EQ(lines.size(), 7u);
    int best = 0;
    double best_lrt = -INFINITY;
    std::string table;
    for (const std::string& line : lines) {
        int label = 0, position = 0;
        double lrt = 0.0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %lf", &label, &position, &lrt), 3) << line;
        table += line + "\n";
        if (lrt > best_lrt) {
            best_lrt = lrt;
            best = position;
        }
    }
    double best_cm = (best - 1) * kGridStepCm;
    EXPECT_NEAR(best_cm, kLocusCm, kLocusTolerance) << "LRT file:\n" << table;
    EXPECT_GT(best_lrt, 10.0) << "a locus of this size should stand out:\n" << table;
}

#endif  // TVCSIM_BINARY

}  // namespace

// A tied trait (one decimal) on which the limited-memory null fit once
// stopped at s2p = 1.3e-6, 3.7 above its minimum, at positions 6 and 7: the
// log-scale gradient there is small, the derivative on the variance's own
// scale is not. Both positions are fitted again with the dense minimiser,
// saying so, and give the dense scan's LRTs.
TEST(TvcsimAndScan, StuckLimitedMemoryNullFitIsFittedAgain)
{
    TempDir dir;
    const std::string folder = dir.file("data");
    RunResult sim = run_program({TVCSIM_BINARY, "--seed", "116", "--grid", "0:100:10", "--transform", "skewed",
                                 "--decimals", "1", folder});
    ASSERT_EQ(sim.exit_status, 0) << sim.err;
    std::vector<double> lrt[2];
    for (int limited : {0, 1}) {
        RunResult scan = run_program({TVCSCAN_BINARY, "--no-null-summary", "--minimizer", limited ? "lbfgs" : "dense",
                                      "pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"},
                                     folder);
        ASSERT_EQ(scan.exit_status, 0) << scan.err;
        const std::string again = ": the null fit (limited-memory minimiser) ended with a variance component near 0 "
                                  "that the likelihood would raise; fitted again with the dense minimiser\n";
        for (int position : {6, 7})
            EXPECT_EQ(scan.err.find("tvcscan: 1 " + std::to_string(position) + again) != std::string::npos,
                      limited == 1)
                << scan.err;
        for (const std::string& line : lines_of(read_file(folder + "/lrt.txt")))
            lrt[limited].push_back(std::stod(line.substr(line.find(' ', line.find(' ') + 1))));
    }
    ASSERT_EQ(lrt[0].size(), 11u);
    ASSERT_EQ(lrt[1].size(), 11u);
    for (std::size_t k = 0; k < 11; k++)
        EXPECT_NEAR(lrt[1][k], lrt[0][k], 1e-4) << "position " << k + 1;
    EXPECT_NEAR(lrt[0][5], 8.558491, 1e-4);
}
