// Tests of the per-family file: the shape of its rows and header, and whole
// scans with --per-family whose shares add up to the LRT file's LRT, a family
// of one and a position with an LRT of 0 among them, other outputs unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "scan/per_family.h"
#include "scan/position_fit.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> split(const std::string& text, char at)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, at))
        parts.push_back(part);
    return parts;
}

// Five families of 1, 2, 3, 4 and 2 members, one covariate, two positions:
// the first family has a single member.
void write_small_data_set(const TempDir& dir)
{
    const int sizes[] = {1, 2, 3, 4, 2};
    const double traits[] = {2.5, 1.0, 3.0, 2.5, 4.0, 1.0, 3.5, 2.0, 4.5, 3.0, 5.0, 0.5};
    std::ostringstream info, pheno;
    info << "pheno.txt\n5\n1 2 3 4 2\n3 2 1 3 1\n";
    for (int id = 1; id <= 12; id++)
        pheno << id << " " << traits[id - 1] << " " << (id % 3) * 0.5 << "\n";
    write_file(dir.file("info.txt"), info.str());
    write_file(dir.file("pheno.txt"), pheno.str());
    std::string mibd = "3 1 2 12\n";
    for (int pos = 1; pos <= 2; pos++) {
        std::ostringstream pairs;
        int first = 1;
        for (int f = 0; f < 5; f++) {
            for (int a = first; a < first + sizes[f]; a++) {
                pairs << a << " " << a << " 1 1\n";
                for (int b = a + 1; b < first + sizes[f]; b++)
                    pairs << a << " " << b << " " << 0.5 * ((pos + a * b + f) % 3) << " 0.5\n";
            }
            first += sizes[f];
        }
        std::string name = "pos" + std::to_string(pos) + ".txt";
        write_file(dir.file(name), pairs.str());
        gzip_file(dir.file(name));
        mibd += name + ".gz\n";
    }
    write_file(dir.file("mibd.txt"), mibd);
}

}  // namespace

TEST(PerFamily, RowsAndHeader)
{
    EXPECT_STREQ(kPerFamilyHeader, "LABEL\tPOSITION\tFAMILY\tSIZE\tNULL_LOGLIK\tFULL_LOGLIK\tSHARE\n");
    const int size[] = {0, 1, 3};
    const double null_li[] = {0.0, -1.25, -7.0000000000499};
    const double full_li[] = {0.0, -1.0, -6.5};
    const double share[] = {0.0, 0.5, 1.0000000000998};
    std::string text = "kept\n";
    append_per_family_rows(text, 7, -2, 2, size, null_li, full_li, share);
    EXPECT_EQ(text,
              "kept\n"
              "7\t-2\t1\t1\t-1.2500000000\t-1.0000000000\t0.5000000000\n"
              "7\t-2\t2\t3\t-7.0000000000\t-6.5000000000\t1.0000000001\n");

    // Nothing is cut, however wide a number, and a non-finite one shows as such.
    const double huge[] = {0.0, -1e200};
    const double inf[] = {0.0, -INFINITY};
    const double nan[] = {0.0, NAN};
    text.clear();
    append_per_family_rows(text, 1, 1, 1, size, huge, inf, nan);
    ASSERT_EQ(text.substr(0, 8), "1\t1\t1\t1\t");
    std::size_t tab = text.find('\t', 8);
    ASSERT_NE(tab, std::string::npos);
    EXPECT_EQ(std::strtod(text.substr(8, tab - 8).c_str(), nullptr), -1e200) << text;
    EXPECT_EQ(text.substr(tab - 11), ".0000000000\t-inf\tnan\n");
}

// Refused with the result files it was to be created with, which this run
// made and removes again.
TEST(PerFamily, FileThatCannotBeCreated)
{
    TempDir dir;
    ResultFiles files;
    std::string error;
    std::string path = dir.file("missing/per_family.tsv");
    EXPECT_FALSE(open_result_files(dir.file("t.txt").c_str(), dir.file("l.txt").c_str(), path.c_str(), &files, error));
    EXPECT_EQ(error, "Fail to write the output file for per-family contributions " + path + "!");
    EXPECT_FALSE(file_exists(dir.file("t.txt")));
    EXPECT_FALSE(file_exists(dir.file("l.txt")));
}

// Whole scans with --per-family: every other output byte as without it, one
// row per family and position in order, each share twice the difference of
// its contributions, and the shares of a position adding up to the LRT of
// the LRT file to within what the written decimals allow.
TEST(PerFamily, SharesOfEveryPositionAddUpToItsLrt)
{
    ASSERT_TRUE(fs::exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    struct Case {
        const char* what;
        std::string info;
        std::vector<int> sizes;
        int label;
        int positions;
    };
    const Case cases[] = {
        {"families of 1 to 4 members", "info.txt", {1, 2, 3, 4, 2}, 3, 2},
        {"an LRT of 0 at the boundary", "pheno_info.txt", {4, 4, 3, 3, 2, 3, 3, 3, 3, 4, 3, 4, 2, 3, 2}, 1, 3},
        {"the golden data set", "pheno_info.txt",
         {2, 3, 2, 3, 3, 3, 2, 4, 2, 3, 2, 3, 4, 2, 3, 3, 4, 3, 3, 2}, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir plain, dir, one_thread;
        for (const TempDir* d : {&plain, &dir, &one_thread}) {
            if (c.info == "info.txt")
                write_small_data_set(*d);
            else
                install_kept_data(std::string(TVCSCAN_TEST_DATA) +
                                      (std::string(c.what) == "the golden data set" ? "/golden/input" : "/boundary"),
                                  *d);
        }
        RunResult without = run_program({TVCSCAN_BINARY, c.info, "mibd.txt", "trans.txt", "lrt.txt"}, plain.path);
        RunResult with = run_program({TVCSCAN_BINARY, "--threads", "3", "--per-family", "families.tsv", c.info,
                                      "mibd.txt", "trans.txt", "lrt.txt"},
                                     dir.path);
        ASSERT_EQ(with.exit_status, 0) << with.out << with.err;
        // Rows are written in position order whatever the workers.
        RunResult sequential = run_program({TVCSCAN_BINARY, "--threads", "1", "--per-family", "families.tsv",
                                            c.info, "mibd.txt", "trans.txt", "lrt.txt"},
                                           one_thread.path);
        ASSERT_EQ(sequential.exit_status, 0) << sequential.out << sequential.err;
        EXPECT_EQ(read_file(dir.file("families.tsv")), read_file(one_thread.file("families.tsv")));
        EXPECT_EQ(with.out.substr(0, with.out.rfind("Time")), without.out.substr(0, without.out.rfind("Time")));
        EXPECT_EQ(with.err, without.err);
        EXPECT_EQ(read_file(dir.file("trans.txt")), read_file(plain.file("trans.txt")));
        EXPECT_EQ(read_file(dir.file("lrt.txt")), read_file(plain.file("lrt.txt")));

        std::vector<std::string> lrt_lines = split(read_file(dir.file("lrt.txt")), '\n');
        std::vector<std::string> rows = split(read_file(dir.file("families.tsv")), '\n');
        const int n = static_cast<int>(c.sizes.size());
        ASSERT_EQ(rows.size(), 1u + static_cast<std::size_t>(n * c.positions));
        EXPECT_EQ(rows[0] + "\n", kPerFamilyHeader);
        bool saw_zero = false;
        for (int k = 0; k < c.positions; k++) {
            std::vector<std::string> lrt_fields = split(lrt_lines[k], ' ');
            double lrt = std::strtod(lrt_fields[2].c_str(), nullptr);
            saw_zero = saw_zero || lrt_fields[2] == "-0.000000" || lrt_fields[2] == "0.000000";
            double sum = 0.0;
            for (int i = 1; i <= n; i++) {
                const std::string& row = rows[static_cast<std::size_t>(k * n + i)];
                std::vector<std::string> f = split(row, '\t');
                ASSERT_EQ(f.size(), 7u) << row;
                EXPECT_EQ(f[0], std::to_string(c.label)) << row;
                EXPECT_EQ(f[1], lrt_fields[1]) << row;
                EXPECT_EQ(f[2], std::to_string(i)) << row;
                EXPECT_EQ(f[3], std::to_string(c.sizes[static_cast<std::size_t>(i - 1)])) << row;
                double null_li = std::strtod(f[4].c_str(), nullptr);
                double full_li = std::strtod(f[5].c_str(), nullptr);
                double share = std::strtod(f[6].c_str(), nullptr);
                // Three roundings to ten decimals.
                EXPECT_NEAR(share, 2.0 * (full_li - null_li), 2.5e-10) << row;
                sum += share;
            }
            // The LRT file's six decimals, n roundings to ten and the
            // double-precision bound (below 1e-12 for these sizes).
            EXPECT_NEAR(sum, lrt, 5e-7 + n * 5e-11 + 1e-12) << lrt_lines[k];
        }
        if (std::string(c.what) == "an LRT of 0 at the boundary") {
            EXPECT_TRUE(saw_zero);
        }
    }
}

// The per-family file is created with the result files: a fault found at the
// set-up leaves it alone, and one that cannot be created ends the run.
TEST(PerFamily, FileCreatedWithTheResultFiles)
{
    ASSERT_TRUE(fs::exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    write_small_data_set(dir);
    write_file(dir.file("families.tsv"), "kept\n");
    write_file(dir.file("mibd.txt"), "3 1 2 11\npos1.txt.gz\npos2.txt.gz\n");
    RunResult r = run_program(
        {TVCSCAN_BINARY, "--per-family", "families.tsv", "info.txt", "mibd.txt", "trans.txt", "lrt.txt"}, dir.path);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(read_file(dir.file("families.tsv")), "kept\n");

    write_file(dir.file("mibd.txt"), "3 1 2 12\npos1.txt.gz\npos2.txt.gz\n");
    r = run_program({TVCSCAN_BINARY, "--per-family", "no/such/folder.tsv", "info.txt", "mibd.txt", "trans.txt",
                     "lrt.txt"},
                    dir.path);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
              "Fail to write the output file for per-family contributions no/such/folder.tsv!\n");
    // The result files this run created for it are gone again.
    EXPECT_FALSE(fs::exists(dir.file("lrt.txt")));
    EXPECT_FALSE(fs::exists(dir.file("trans.txt")));
}
