// tvcimport without an IBD table: the engine's IBD from the genotypes of a
// tvcsim data set against the true IBD of its pair files, the same data set
// as through tvcibd's table, the three commands from genotypes to a peak at
// the simulated locus, and inconsistent genotypes listed beside the folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "io/line_reader.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& path)
{
    LineReader reader;
    std::string error, line;
    std::vector<std::string> lines;
    EXPECT_TRUE(open_lines(path, &reader, error)) << error;
    while (next_line(&reader, line, error))
        lines.push_back(line);
    EXPECT_EQ(error, "");
    return lines;
}

struct PairLine {
    int id1 = 0, id2 = 0;
    double ibd = 0.0, kinship = 0.0;
};

PairLine pair_line(const std::string& line)
{
    PairLine p;
    std::istringstream in(line);
    in >> p.id1 >> p.id2 >> p.ibd >> p.kinship;
    return p;
}

// The data set folders a and b hold the same files (so many of them), byte
// for byte.
void expect_same_data_sets(const std::string& a, const std::string& b, std::size_t files)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(a))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), files);
    for (const std::string& name : names)
        EXPECT_EQ(read_file(a + "/" + name), read_file(b + "/" + name)) << name;
}

// tvcsim's data set with genotypes in dir/sim: both parents typed, six
// alleles every 5 cM on the grid of 0 to 100 cM, a strong locus at 40 cM,
// and a share of sibships with MZ twins.
void simulate(const TempDir& dir)
{
    RunResult sim = run_program({TVCSIM_BINARY, "--families", "200", "--grid", "0:100:5", "--locus", "40", "--a", "3",
                                 "--seed", "11", "--mz-share", "0.1", "--genotypes", "--marker-spacing", "5",
                                 dir.file("sim")});
    ASSERT_EQ(sim.exit_status, 0) << sim.err;
}

std::vector<std::string> import_args(const TempDir& dir, const std::string& folder)
{
    return {TVCIMPORT_BINARY, "--ped", dir.file("sim/data.ped"), "--dat", dir.file("sim/data.dat"), "--map",
            dir.file("sim/data.map"), "--trait", "trait", "--covariates", "sex,age", dir.file(folder)};
}

// The engine's IBD at the markers lies within 0.05 of the true IBD for most
// sib pairs and positions; the pair values of MZ twins and everyone's
// kinship are exact. An import through tvcibd's table is the
// same data set, byte for byte.
TEST(EngineImport, IbdOfTheGenotypesAgainstTheTrueIbdAndTvcibdsTable)
{
    TempDir dir;
    simulate(dir);
    RunResult r = run_program(import_args(dir, "engine"));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    long close = 0, pairs = 0;
    for (int k = 1; k <= 21; k++) {
        char name[32];
        std::snprintf(name, sizeof name, "ibd_%03d.txt.gz", k);
        std::vector<std::string> truth = lines_of(dir.file(std::string("sim/") + name));
        std::vector<std::string> engine = lines_of(dir.file(std::string("engine/") + name));
        ASSERT_EQ(engine.size(), truth.size()) << name;
        for (std::size_t i = 0; i < truth.size(); i++) {
            PairLine t = pair_line(truth[i]), e = pair_line(engine[i]);
            ASSERT_EQ(e.id1, t.id1) << name << " line " << i + 1;
            ASSERT_EQ(e.id2, t.id2) << name << " line " << i + 1;
            EXPECT_EQ(e.kinship, t.kinship) << name << ": " << engine[i] << " against " << truth[i];
            if (t.id1 == t.id2 || t.kinship == 1.0) {
                EXPECT_EQ(e.ibd, 1.0) << name << ": " << engine[i];
                continue;
            }
            pairs++;
            close += std::fabs(e.ibd - t.ibd) <= 0.05;
        }
    }
    // Six alleles every 5 cM leave some meioses uncertain: 92-94% of the sib
    // pairs' values lie within 0.05 of the truth over seeds 1-5 (the rest
    // mostly about a quarter off, one meiosis unsure), against about half
    // for the prior alone.
    EXPECT_GE(static_cast<double>(close), 0.90 * pairs) << close << " of " << pairs;

    RunResult table = run_program({TVCIBD_BINARY, "--ped", dir.file("sim/data.ped"), "--dat", dir.file("sim/data.dat"),
                                   "--map", dir.file("sim/data.map"), dir.file("ibd.txt.gz")});
    ASSERT_EQ(table.exit_status, 0) << table.err;
    std::vector<std::string> args = import_args(dir, "table");
    args.insert(args.end() - 1, {"--ibd", dir.file("ibd.txt.gz")});
    RunResult through = run_program(args);
    ASSERT_EQ(through.exit_status, 0) << through.err;
    expect_same_data_sets(dir.file("engine"), dir.file("table"), 21u + 6u);
}

// tvcsim's parents absent from the study are lines with nothing known, not
// even the sex, so its files are a pedigree tvcimport reads; the data set
// is the one of untyped parents (whose sex nothing reads), byte for byte.
TEST(EngineImport, TvcsimsAbsentParentsImportAsUntypedOnes)
{
    TempDir dir;
    std::vector<std::string> ped;
    for (const char* parents : {"untyped", "absent"}) {
        RunResult sim = run_program({TVCSIM_BINARY, "--families", "30", "--grid", "0:20:10", "--locus", "10", "--seed", "3",
                                     "--mz-share", "0.2", "--genotypes", "--parents", parents,
                                     dir.file(std::string("sim_") + parents)});
        ASSERT_EQ(sim.exit_status, 0) << sim.err;
        ped.push_back(read_file(dir.file(std::string("sim_") + parents + "/data.ped")));
        RunResult r = run_program({TVCIMPORT_BINARY, "--ped", dir.file(std::string("sim_") + parents + "/data.ped"),
                                   "--dat", dir.file(std::string("sim_") + parents + "/data.dat"), "--map",
                                   dir.file(std::string("sim_") + parents + "/data.map"), "--trait", "trait",
                                   "--covariates", "sex,age", dir.file(parents)});
        ASSERT_EQ(r.exit_status, 0) << parents << ": " << r.err;
        EXPECT_EQ(r.err, "") << parents;
    }
    // Each parent's line as for untyped parents, but sex 0.
    std::string expected;
    std::istringstream lines(ped[0]);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string family, id;
        words >> family >> id;
        if (id[0] == 'F' || id[0] == 'M') {
            std::size_t sex = family.size() + id.size() + 6;
            ASSERT_EQ(line.substr(sex - 5, 5), " 0 0 ") << line;
            line[sex] = '0';
        }
        expected += line + "\n";
    }
    EXPECT_EQ(ped[1], expected);
    EXPECT_EQ(ped[1].substr(0, 16), "1 F1 0 0 0 x x x");
    expect_same_data_sets(dir.file("untyped"), dir.file("absent"), 3u + 6u);
}

// From genotypes to a genome scan's peak in three commands: tvcimport
// (engine), tvcscan in the folder, tvcreport on its map; the peak lies
// within 10 cM of the simulated locus.
TEST(EngineImport, ThreeCommandsFromGenotypesFindTheLocus)
{
    TempDir dir;
    simulate(dir);
    ASSERT_EQ(run_program(import_args(dir, "data")).exit_status, 0);
    RunResult scan = run_program({TVCSCAN_BINARY, "pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"}, dir.file("data"));
    ASSERT_EQ(scan.exit_status, 0) << scan.err;
    RunResult report = run_program({TVCREPORT_BINARY, "--map", "map.txt", "lrt.txt", "trans.txt", "report"}, dir.file("data"));
    ASSERT_EQ(report.exit_status, 0) << report.err;
    std::vector<std::string> rows = lines_of(dir.file("data/report.tsv"));
    double best_lod = -1.0, best_cm = 0.0;
    for (std::size_t i = 1; i < rows.size(); i++) {
        std::istringstream in(rows[i]);
        std::string label, position, cm, lrt, lod;
        in >> label >> position >> cm >> lrt >> lod;
        if (std::stod(lod) > best_lod) {
            best_lod = std::stod(lod);
            best_cm = std::stod(cm);
        }
    }
    EXPECT_GT(best_lod, 3.0);
    EXPECT_NEAR(best_cm, 40.0, 10.0) << report.out;
}

// A child with an allele of neither parent: the inconsistency is listed in
// FOLDER.errors.tsv and no folder is written; with --wipe-inconsistent the
// family's genotypes at that marker are set missing and the import goes on;
// a clean import removes the list.
TEST(EngineImport, InconsistentGenotypesAreListedBesideTheFolder)
{
    TempDir dir;
    write_file(dir.file("t.dat"), "T q\nM m1\nM m2\n");
    write_file(dir.file("t.map"), "1 m1 0\n1 m2 10\n");
    std::string ped;
    for (int f = 1; f <= 3; f++) {
        std::string id = std::to_string(f);
        ped += id + " fa 0 0 1 x 1 2 1 2\n" + id + " mo 0 0 2 x 3 4 3 4\n" + id + " c1 fa mo 1 1.5 1 3 1 3\n" + id +
               " c2 fa mo 2 2." + id + " 2 4 " + (f == 2 ? "5 5" : "2 4") + "\n";
    }
    write_file(dir.file("t.ped"), ped);
    std::vector<std::string> args = {TVCIMPORT_BINARY, "--ped", dir.file("t.ped"), "--dat", dir.file("t.dat"), "--map",
                                     dir.file("t.map"), "--trait", "q", dir.file("out")};
    RunResult r = run_program(args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tvcimport: 1 genotype inconsistency (a family's genotypes at a marker that no inheritance "
                     "allows), listed in " + dir.file("out") + ".errors.tsv; nothing written to " + dir.file("out") +
                         " (--wipe-inconsistent sets them missing)\n");
    EXPECT_FALSE(fs::exists(dir.file("out")));
    std::vector<std::string> list = lines_of(dir.file("out.errors.tsv"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].substr(0, 5), "2\tm2\t");

    args.insert(args.end() - 1, "--wipe-inconsistent");
    r = run_program(args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("1 genotype inconsistency"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir.file("out/mibd.txt")));

    // The genotype mended and the folder removed, a clean import into it
    // takes the list of the earlier run away, and says so.
    fs::remove_all(dir.file("out"));
    std::size_t at = ped.find("5 5");
    ped.replace(at, 3, "2 4");
    write_file(dir.file("t.ped"), ped);
    args.erase(args.end() - 2);
    r = run_program(args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "tvcimport: no genotype inconsistencies; " + dir.file("out") +
                         ".errors.tsv of an earlier run removed\n");
    EXPECT_FALSE(fs::exists(dir.file("out.errors.tsv")));
    EXPECT_TRUE(fs::exists(dir.file("out/mibd.txt")));

    // An input under the list's name is refused before it could be replaced
    // or removed.
    fs::remove_all(dir.file("out"));
    fs::rename(dir.file("t.ped"), dir.file("out.errors.tsv"));
    args[2] = dir.file("out.errors.tsv");
    r = run_program(args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tvcimport: Fail to write the output file for the list of genotype inconsistencies " +
                         dir.file("out") + ".errors.tsv: it is the pedigree " + dir.file("out.errors.tsv") +
                         ", an input of this run\n");
    EXPECT_EQ(read_file(dir.file("out.errors.tsv")), ped);
    EXPECT_FALSE(fs::exists(dir.file("out")));
}

}  // namespace
