// Simulated genotypes: dropped along the inheritance that gives the scan
// files' IBD, with the recombination of Haldane's map between markers, MZ
// twins as one genome, and pedigree files that the pedigree reader takes;
// tvcsim's scan files stay the same bytes with genotypes and without.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "io/line_reader.h"
#include "pedigree/pedigree.h"
#include "simulation/genotypes.h"
#include "simulation/scan_data.h"
#include "support/process.h"

namespace {

constexpr double kStandardErrors = 4.0;

ScanDataOptions genotype_options()
{
    ScanDataOptions o;
    o.genotypes = true;
    o.families = 2000;
    o.end_cm = 40.0;
    o.step_cm = 10.0;
    o.locus_cm = 25.0;
    o.marker_spacing_cm = 2.5;  // three markers between neighbouring grid points
    return o;
}

struct Simulated {
    ScanData data;
    SimulatedGenotypes genotypes;
};

Simulated simulate(const ScanDataOptions& o)
{
    std::string error;
    EXPECT_TRUE(check_scan_options(o, error)) << error;
    Simulated s;
    simulate_scan_data(o, &s.data);
    drop_genes(o, s.data, &s.genotypes);
    return s;
}

// Each sib's alleles are its parents' alleles on the chromosomes it took;
// at a marker on a grid point those choices give the scan files' IBD; and
// between markers 2.5 cM apart, on the grid or between its points, a choice
// switches with the Haldane recombination fraction (a draw that ignored the
// next point of the walk would switch far more often before it). The
// founders' alleles are equifrequent.
TEST(Genotypes, DroppedAlongTheInheritanceOfTheIbd)
{
    ScanDataOptions o = genotype_options();
    Simulated s = simulate(o);
    const std::vector<double>& markers = s.genotypes.markers_cm;
    ASSERT_EQ(markers.size(), 17u);
    long switches = 0, intervals = 0;
    std::vector<long> counts(o.alleles + 1, 0);
    for (int f = 0; f < o.families; f++) {
        const std::vector<int>& sibs = s.data.family_members[f];
        const auto& family = s.genotypes.alleles[f];
        for (std::size_t c = 0; c < family[0].size(); c++) {
            counts[family[0][c]]++;
            counts[family[1][c]]++;
        }
        for (std::size_t a = 0; a < sibs.size(); a++) {
            const auto& pat = s.genotypes.paternal[sibs[a]];
            const auto& mat = s.genotypes.maternal[sibs[a]];
            for (std::size_t m = 0; m < markers.size(); m++) {
                ASSERT_EQ(family[2 + a][2 * m], family[0][2 * m + pat[m]]) << "family " << f;
                ASSERT_EQ(family[2 + a][2 * m + 1], family[1][2 * m + mat[m]]) << "family " << f;
                if (m > 0) {
                    switches += (pat[m] != pat[m - 1]) + (mat[m] != mat[m - 1]);
                    intervals += 2;
                }
            }
            for (std::size_t b = a + 1; b < sibs.size(); b++) {
                for (std::size_t k = 0; k < s.data.positions_cm.size(); k++) {
                    std::size_t m = k * 4;  // grid point k is marker 4k
                    ASSERT_EQ(markers[m], s.data.positions_cm[k]);
                    double pi = 0.5 * ((pat[m] == s.genotypes.paternal[sibs[b]][m]) +
                                       (mat[m] == s.genotypes.maternal[sibs[b]][m]));
                    std::size_t n = sibs.size();
                    ASSERT_EQ(pi, s.data.ibd[k][f][a * n + b]) << "family " << f << ", position " << k;
                }
            }
        }
    }
    double theta = haldane_theta(2.5);
    double share = static_cast<double>(switches) / intervals;
    EXPECT_NEAR(share, theta, kStandardErrors * std::sqrt(theta * (1 - theta) / intervals)) << intervals;
    long founder_alleles = 0;
    for (int k = 1; k <= o.alleles; k++)
        founder_alleles += counts[k];
    EXPECT_EQ(counts[0], 0) << "typed parents have every genotype";
    for (int k = 1; k <= o.alleles; k++) {
        double p = 1.0 / o.alleles;
        EXPECT_NEAR(static_cast<double>(counts[k]) / founder_alleles, p,
                    kStandardErrors * std::sqrt(p * (1 - p) / founder_alleles))
            << "allele " << k;
    }
}

// The genotypes come from a stream of their own: the scan data are the same
// with and without them, and the files tvcsim writes without --genotypes are
// the files it writes with it, beside data.ped, data.dat and data.map.
TEST(Genotypes, TheScanFilesStayTheSame)
{
    TempDir dir;
    const std::vector<std::string> args = {"--families", "40", "--grid", "0:30:10", "--locus", "20", "--seed", "5"};
    std::vector<std::string> plain = {TVCSIM_BINARY}, with = {TVCSIM_BINARY, "--genotypes"};
    plain.insert(plain.end(), args.begin(), args.end());
    with.insert(with.end(), args.begin(), args.end());
    plain.push_back(dir.file("plain"));
    with.push_back(dir.file("with"));
    RunResult a = run_program(plain), b = run_program(with);
    ASSERT_EQ(a.exit_status, 0) << a.err;
    ASSERT_EQ(b.exit_status, 0) << b.err;
    EXPECT_EQ(b.out, a.out + "tvcsim: data.ped, data.dat, data.map: 4 markers of 6 alleles every 10 cM, parents typed\n");
    for (const char* name : {"pheno_info.txt", "pheno.txt", "mibd.txt", "map.txt", "ibd_001.txt.gz", "ibd_004.txt.gz"})
        EXPECT_EQ(read_file(dir.file(std::string("plain/") + name)), read_file(dir.file(std::string("with/") + name)))
            << name;
    EXPECT_FALSE(file_exists(dir.file("plain/data.ped")));
    EXPECT_EQ(read_file(dir.file("with/data.map")),
              "CHROMOSOME MARKER POSITION\n1 D1M001 0\n1 D1M002 10\n1 D1M003 20\n1 D1M004 30\n");

    // Options of the genotypes alone are a bad command line.
    RunResult c = run_program({TVCSIM_BINARY, "--alleles", "2", dir.file("other")});
    EXPECT_EQ(c.exit_status, 2);
    EXPECT_EQ(c.err, "tvcsim: --alleles needs --genotypes (tvcsim --help lists the options)\n");
    RunResult d = run_program({TVCSIM_BINARY, "--genotypes", "--parents", "some", dir.file("other")});
    EXPECT_EQ(d.exit_status, 2);
    EXPECT_EQ(d.err, "tvcsim: --parents takes typed, untyped or absent, not \"some\" (tvcsim --help lists the options)\n");
    EXPECT_FALSE(file_exists(dir.file("other")));
}

// The pedigree files read back through the pedigree reader: the sibs
// scanned with their identifiers of the scan files, the parents without
// phenotypes, untyped parents without genotypes, the missing share of typed
// genotypes, and MZ twins from the zygosity field with twice the kinship 1,
// the same genotypes where both are typed, and IBD 1 with kinship 1 in the
// pair files.
TEST(Genotypes, PedigreeFilesReadBackWithTwinsAndMissingGenotypes)
{
    ScanDataOptions o = genotype_options();
    o.families = 400;
    o.mz_share = 0.3;
    o.missing_genotypes = 0.1;
    o.parents = ParentsInFiles::untyped;
    Simulated s = simulate(o);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(write_pedigree_files(o, s.data, s.genotypes, dir.path, error)) << error;
    ASSERT_TRUE(write_scan_files(o, s.data, dir.path, error)) << error;

    DatFile dat;
    ASSERT_TRUE(read_dat(dir.file("data.dat"), &dat, error)) << error;
    PedColumns columns;
    ASSERT_TRUE(find_quantitative(dat, "trait", "--trait", &columns.trait, error)) << error;
    for (const char* covariate : {"sex", "age"}) {
        int column = 0;
        ASSERT_TRUE(find_quantitative(dat, covariate, "--covariates", &column, error)) << error;
        columns.covariates.push_back(column);
    }
    columns.markers = true;
    columns.twins = true;
    Pedigree ped;
    ASSERT_TRUE(read_ped(dir.file("data.ped"), dat, columns, &ped, error)) << error;
    ASSERT_EQ(ped.markers.size(), s.genotypes.markers_cm.size());
    ASSERT_EQ(ped.families.size(), static_cast<std::size_t>(o.families));
    EXPECT_EQ(ped.scanned_total, static_cast<int>(s.data.people.size()));

    long typed = 0, missing = 0, twin_pairs = 0;
    std::set<std::string> twin_lines;  // the twins' lines the pair files must hold
    for (int f = 0; f < o.families; f++) {
        const PedFamily& family = ped.families[f];
        const std::vector<int>& sibs = s.data.family_members[f];
        ASSERT_EQ(family.people.size(), 2 + sibs.size());
        for (std::size_t i = 0; i < family.people.size(); i++) {
            const Person& p = family.people[i];
            for (int allele : p.alleles) {
                if (i < 2) {
                    EXPECT_EQ(allele, 0) << "untyped parent " << p.id;
                } else {
                    typed++;
                    missing += allele == 0;
                }
            }
        }
        for (std::size_t a = 0; a < sibs.size(); a++) {
            const Person& p = family.people[2 + a];
            EXPECT_EQ(p.id, std::to_string(s.data.people[sibs[a]].id));
            EXPECT_EQ(p.scan_id, s.data.people[sibs[a]].id);
            // The trait and covariates as pheno.txt holds them.
            const Individual& sib = s.data.people[sibs[a]];
            EXPECT_EQ(p.trait, std::stod(format_trait(o, sib.trait))) << p.id;
            ASSERT_EQ(p.covariates.size(), 2u);
            EXPECT_EQ(p.covariates[0], sib.sex) << p.id;
            EXPECT_NEAR(p.covariates[1], sib.age, 5e-7) << p.id;
            int twin = s.data.people[sibs[a]].twin;
            EXPECT_EQ(p.twin >= 0, twin >= 0) << p.id;
            if (twin < 0 || twin < sibs[a])
                continue;
            twin_pairs++;
            const Person& q = family.people[3 + a];
            EXPECT_EQ(family.twice_kinship[pair_index(a, a + 1)], 1.0);
            for (std::size_t m = 0; m < ped.markers.size(); m++) {
                if (p.alleles[2 * m] != 0 && q.alleles[2 * m] != 0) {
                    EXPECT_EQ(ped.markers[m].labels[p.alleles[2 * m] - 1], ped.markers[m].labels[q.alleles[2 * m] - 1]);
                    EXPECT_EQ(ped.markers[m].labels[p.alleles[2 * m + 1] - 1],
                              ped.markers[m].labels[q.alleles[2 * m + 1] - 1]);
                }
            }
            twin_lines.insert(std::to_string(s.data.people[sibs[a]].id) + " " + std::to_string(s.data.people[twin].id) +
                              " 1 1");
        }
    }
    for (std::size_t k = 1; k <= s.data.positions_cm.size(); k++) {
        LineReader reader;
        std::string name = dir.file("ibd_00" + std::to_string(k) + ".txt.gz"), line;
        ASSERT_TRUE(open_lines(name, &reader, error)) << error;
        std::size_t found = 0;
        while (next_line(&reader, line, error))
            found += twin_lines.count(line);
        EXPECT_EQ(found, twin_lines.size()) << name;
    }
    double p = o.missing_genotypes;
    EXPECT_NEAR(static_cast<double>(missing) / typed, p, kStandardErrors * std::sqrt(p * (1 - p) / (typed / 2.0)));
    EXPECT_NEAR(static_cast<double>(twin_pairs) / o.families, o.mz_share,
                kStandardErrors * std::sqrt(o.mz_share * (1 - o.mz_share) / o.families));
}

}  // namespace
