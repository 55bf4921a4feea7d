// End-to-end tests of whole scans through the real binary: the shape of every
// output stream, the boundary cases of the fits, failing writes, the inputs
// left byte for byte as they were found, and golden outputs kept in the
// repository.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scan_fixture.h"

namespace {

namespace fs = std::filesystem;

// The run's three streams in the form that tvcscan writes them: each
// position is a piece of console text without a line break, each file line
// ends in a blank before its line break.
TEST(Scan, OutputsHaveTheirExactShape)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    struct Case {
        int covariates;
        int distinct;  // distinct trait values of small_families()
    };
    for (const Case& c : {Case{2, 9}, Case{0, 9}}) {
        SCOPED_TRACE("covariates " + std::to_string(c.covariates));
        TempDir dir;
        DataSet d = small_families();
        d.covariates = c.covariates;
        write_data_set(dir, d);
        RunResult r = run_scan(dir);
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        EXPECT_EQ(without_tie_diagnostic(r.err, kSmallFamiliesTies), "");

        const int p = c.covariates;
        // Two line breaks in all: after the summary line and after the time.
        ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
        std::vector<std::string> console = split_lines(r.out);
        ASSERT_EQ(console[0].rfind("meany=", 0), 0u);
        std::size_t sd_at = console[0].find(" sdy=");
        ASSERT_NE(sd_at, std::string::npos);
        EXPECT_TRUE(is_fixed(console[0].substr(6, sd_at - 6))) << console[0];
        EXPECT_TRUE(is_fixed(console[0].substr(sd_at + 5))) << console[0];
        std::size_t end_at = console[1].find("END!");
        ASSERT_NE(end_at, std::string::npos);
        EXPECT_EQ(without_time(console[1].substr(end_at)), "END!Time = N(s)");
        std::string pieces_text = console[1].substr(0, end_at);
        std::vector<std::string> tokens = split_fields(pieces_text);
        ASSERT_EQ(tokens.size(), 3u * (5 + p)) << pieces_text;
        std::string rebuilt;
        for (int pos = 1; pos <= 3; pos++) {
            std::string piece;
            for (int i = 0; i < 5 + p; i++)
                piece += tokens[(pos - 1) * (5 + p) + i] + " ";
            EXPECT_TRUE(is_record(piece, {"7", std::to_string(pos)}, 1 + p + 2)) << piece;
            rebuilt += piece;
        }
        EXPECT_EQ(rebuilt, pieces_text);

        std::vector<std::string> trans = split_lines(read_file(dir.file("trans.txt")));
        ASSERT_EQ(trans.size(), 4u);
        EXPECT_EQ(trans[0], "0 0 0.500000 1.000000 2.000000 2.500000 3.000000 3.500000 4.000000 "
                            "4.500000 5.000000 ");
        for (int pos = 1; pos <= 3; pos++)
            EXPECT_TRUE(is_record(trans[pos], {"7", std::to_string(pos)}, c.distinct)) << trans[pos];

        std::vector<std::string> lrt = split_lines(read_file(dir.file("lrt.txt")));
        ASSERT_EQ(lrt.size(), 3u);
        for (int pos = 1; pos <= 3; pos++) {
            EXPECT_TRUE(is_record(lrt[pos - 1], {"7", std::to_string(pos)}, 1 + p + 2)) << lrt[pos - 1];
        }

        // The console and the LRT file report the same fit: the LRT and β
        // agree, the variances on the log and the natural scale.
        std::vector<std::string> pieces = split_fields(split_lines(r.out)[1]);
        for (int pos = 0; pos < 3; pos++) {
            std::vector<std::string> f = split_fields(lrt[pos]);
            for (int i = 0; i < 3 + p; i++)
                EXPECT_EQ(pieces[pos * (5 + p) + i], f[i]);
            for (int v = 0; v < 2; v++) {
                double log_value = std::stod(pieces[pos * (5 + p) + 3 + p + v]);
                EXPECT_NEAR(std::exp(log_value), std::stod(f[3 + p + v]), 1e-5);
            }
        }

        // The transformation is non-decreasing over the distinct values.
        for (int pos = 1; pos <= 3; pos++) {
            std::vector<std::string> f = split_fields(trans[pos]);
            for (std::size_t i = 3; i < f.size(); i++)
                EXPECT_LE(std::stod(f[i - 1]), std::stod(f[i])) << trans[pos];
        }
    }
}

// A scan whose first position lies after its last fits nothing and touches
// no IBD file.
TEST(Scan, FirstPositionAfterLastRunsNoPosition)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    DataSet d = small_families();
    d.first = 5;
    d.last = 4;
    write_data_set(dir, d);
    // The mibd file lists no name, but one pair file lies beside it.
    write_file(dir.file("pos5.ibd"), "1 1 1 1\n");
    RunResult r = run_scan(dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(without_time(r.out), "meany=2.708333 sdy=1.421560\nEND!Time = N(s)\n");
    EXPECT_EQ(read_file(dir.file("trans.txt")),
              "0 0 0.500000 1.000000 2.000000 2.500000 3.000000 3.500000 4.000000 4.500000 5.000000 \n");
    EXPECT_EQ(read_file(dir.file("lrt.txt")), "");
    EXPECT_EQ(read_file(dir.file("pos5.ibd")), "1 1 1 1\n");
}

// The smallest data set there can be: the summary line with the sample
// standard deviation, and a whole scan of one sib pair.
TEST(Scan, TwoIndividualsGiveTheSummaryLineAndAScan)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    DataSet d;
    d.families = {{{1, 1.0, 0, 40}, {2, 3.0, 1, 55}}};
    d.covariates = 0;
    d.last = 1;
    write_data_set(dir, d);
    RunResult r = run_scan(dir);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "meany=2.000000 sdy=1.414214\n");
    std::vector<std::string> trans = split_lines(read_file(dir.file("trans.txt")));
    ASSERT_EQ(trans.size(), 2u);
    EXPECT_EQ(trans[0], "0 0 1.000000 3.000000 ");
    EXPECT_TRUE(is_record(trans[1], {"7", "1"}, 2)) << trans[1];
}

// Pair files are read where they lie: after the run the folder holds every
// input byte for byte as before and nothing new beside the two results, and
// a decompressed copy left beside a listed file is never read in its place.
TEST(Scan, InputsStayByteIdenticalAndStaleCopiesAreIgnored)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir clean, stale;
    for (const TempDir* dir : {&clean, &stale})
        write_data_set(*dir, small_families());
    // Stale copies with other values, as a killed older run could leave them.
    for (int pos = 1; pos <= 3; pos++)
        write_file(stale.file("pos" + std::to_string(pos) + ".ibd"), "1 1 1 1\n2 3 1 0.5\n");
    const std::string before = folder_contents(stale.path);
    RunResult solo = run_scan(clean);
    ASSERT_EQ(solo.exit_status, 0) << solo.out << solo.err;
    RunResult r = run_scan(stale);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(without_time(r.out), without_time(solo.out));
    EXPECT_EQ(read_file(stale.file("lrt.txt")), read_file(clean.file("lrt.txt")));
    EXPECT_EQ(read_file(stale.file("trans.txt")), read_file(clean.file("trans.txt")));
    fs::remove(stale.file("lrt.txt"));
    fs::remove(stale.file("trans.txt"));
    EXPECT_EQ(folder_contents(stale.path), before);
}

// An output file that cannot take the results is a failed run, not a
// success: one line naming the file and exit status 1.
TEST(Scan, FailedWriteOfAnOutputFileIsAFailure)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    if (!file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this machine";
    struct Case {
        const char* trans;
        const char* lrt;
        const char* message;
    };
    const Case cases[] = {
        {"/dev/full", "lrt.txt", "Fail to write the output file for estimated transformations /dev/full: "},
        {"trans.txt", "/dev/full",
         "Fail to write the output file for LRT, regression and variance parameter estimates /dev/full: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        write_data_set(dir, small_families());
        RunResult r = run_scan(dir, c.trans, c.lrt);
        EXPECT_EQ(r.exit_status, 1);
        std::vector<std::string> lines = split_lines(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind(c.message, 0), 0u) << lines.back();
        EXPECT_EQ(r.out.find("END!"), std::string::npos) << r.out;
        // The message stands on a line of its own after the position texts.
        EXPECT_EQ(lines.size(), 3u) << r.out;
    }
}

// Faults found at the scan set-up end the run before either output file is
// created or emptied.
TEST(Scan, SetUpFaultsLeaveTheOutputFilesAlone)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    struct Case {
        const char* what;
        const char* mibd;  // header replacing the written one; null: mibd.txt is a folder
        const char* out;   // the whole console text
    };
    const Case cases[] = {
        {"an identifier beyond the map", "7 1 3 11\n",
         "meany=2.708333 sdy=1.421560\npheno.txt: record 12 (family 5, member 2): the individual identifier 12 "
         "lies outside the individual map, 1..11 by the map size in mibd.txt\n"},
        {"a mibd path that cannot be read", nullptr,
         "meany=2.708333 sdy=1.421560\nFail to read the mibd file mibd.txt!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> names = write_data_set(dir, small_families());
        if (c.mibd != nullptr) {
            std::string listed;
            for (const std::string& name : names)
                listed += name + "\n";
            write_file(dir.file("mibd.txt"), c.mibd + listed);
        } else {
            fs::remove(dir.file("mibd.txt"));
            fs::create_directory(dir.file("mibd.txt"));
        }
        write_file(dir.file("trans.txt"), "kept\n");
        RunResult r = run_scan(dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(read_file(dir.file("trans.txt")), "kept\n");
        EXPECT_FALSE(file_exists(dir.file("lrt.txt")));
    }
}

// The position counter may run up to the largest int: one position is
// fitted and the run ends there.
TEST(Scan, LastPositionAtTheLargestInt)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    std::vector<std::string> names = write_data_set(dir, small_families());
    write_file(dir.file("mibd.txt"), "7 2147483647 2147483647 12\n" + names[0] + "\n");
    RunResult r = run_scan(dir);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    std::vector<std::string> lrt = split_lines(read_file(dir.file("lrt.txt")));
    ASSERT_EQ(lrt.size(), 1u);
    EXPECT_TRUE(is_record(lrt[0], {"7", "2147483647"}, 5)) << lrt[0];
}

// A position whose pair file is missing ends the run with the decompressed
// name; what earlier positions wrote stays written, and the message stands on
// its own line after their console text.
TEST(Scan, MissingPairFileEndsTheRunAfterEarlierPositions)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    std::vector<std::string> names = write_data_set(dir, small_families());
    std::remove(dir.file(names[1]).c_str());
    RunResult r = run_scan(dir);
    EXPECT_EQ(r.exit_status, 1);
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(is_record(lines[1], {"7", "1"}, 5)) << lines[1];
    EXPECT_EQ(lines[2], "Fail to read the mibd file pos2.ibd!");
    EXPECT_EQ(without_tie_diagnostic(r.err, kSmallFamiliesTies),
              "tvcscan: IBD pair file pos2.ibd.gz (listed for position 2 in mibd.txt) cannot be opened: "
              "No such file or directory\n");
    EXPECT_EQ(split_lines(read_file(dir.file("trans.txt"))).size(), 2u);
    EXPECT_EQ(split_lines(read_file(dir.file("lrt.txt"))).size(), 1u);
}

// A fit at the boundary: the full fit drives log s2m to the floor, where the
// objective holds it at exactly −40 (s2m = exp(−40) prints as 0), and the
// LRT, a hair below zero, is written as it is.
TEST(Scan, BoundaryFitShowsTheFloorAndANegativeLrt)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    install_kept_data(std::string(TVCSCAN_TEST_DATA) + "/boundary", dir);
    RunResult r = run_program({TVCSCAN_BINARY, "pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"}, dir.path);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    std::vector<std::string> pieces = split_fields(split_lines(r.out)[1]);
    // label, position, LRT, β1, β2, log s2m, log s2p per position.
    EXPECT_EQ(pieces[5], "-40.000000") << r.out;
    EXPECT_EQ(pieces[2], "-0.000000") << r.out;
    std::vector<std::string> first = split_fields(split_lines(read_file(dir.file("lrt.txt")))[0]);
    EXPECT_EQ(first[2], "-0.000000");
    EXPECT_EQ(first[5], "0.000000");
}

// A data set whose full fit's first trial step makes Σ_i indefinite (the
// objective NaN) scans to the end: every position written, exit 0, and no
// flood of singular-matrix lines (at most one per fit).
TEST(Scan, FitThatMeetsValuesThatAreNotFiniteScansToTheEnd)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    install_kept_data(std::string(TVCSCAN_TEST_DATA) + "/nonfinite", dir);
    RunResult r = run_program({TVCSCAN_BINARY, "pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"}, dir.path);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(without_null_summary(r.err), "");
    std::vector<std::string> console = split_lines(r.out);
    int singular = 0;
    for (const std::string& line : console)
        if (line == "Singular matrix in routine LUDCMP!!!")
            singular++;
    EXPECT_LE(singular, 2) << r.out.substr(0, 2000);
    ASSERT_GE(console.size(), 2u) << r.out.substr(0, 2000);
    EXPECT_TRUE(is_record(console.back().substr(0, console.back().find("END!")), {"1", "10"}, 5))
        << console.back();
    std::vector<std::string> lrt = split_lines(read_file(dir.file("lrt.txt")));
    ASSERT_EQ(lrt.size(), 1u);
    EXPECT_TRUE(is_record(lrt[0], {"1", "10"}, 5)) << lrt[0];
    // A finite LRT, and estimates inside the parameter space.
    std::vector<std::string> fields = split_fields(lrt[0]);
    for (const std::string& f : fields)
        EXPECT_TRUE(std::isfinite(std::stod(f))) << lrt[0];
    EXPECT_GT(std::stod(fields[2]), 0.0) << lrt[0];
    EXPECT_GE(std::stod(fields[5]), 0.0) << lrt[0];
    EXPECT_GE(std::stod(fields[6]), 0.0) << lrt[0];
    EXPECT_EQ(split_lines(read_file(dir.file("trans.txt"))).size(), 2u);
}

// 100 sibships whose dense fit's line search once stepped the log variances
// to 60-95, where a family's Σ_i had lost its unit diagonal to rounding and
// the objective, finite, lay far below the true minimum (LRT 2.8e21). An
// independent fit of the model gives LRT 0.328097, β = (0.500417, 0.021103),
// s2m 0.139679 and s2p 0.640163; both minimisers find it.
TEST(Scan, FitStaysWhereTheArithmeticHolds)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    for (const char* minimizer : {"dense", "lbfgs"}) {
        TempDir dir;
        install_kept_data(std::string(TVCSCAN_TEST_DATA) + "/runaway_fit", dir);
        RunResult r = run_program(
            {TVCSCAN_BINARY, "--minimizer", minimizer, "pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"}, dir.path);
        ASSERT_EQ(r.exit_status, 0) << minimizer << r.err;
        std::vector<std::string> lrt = split_lines(read_file(dir.file("lrt.txt")));
        ASSERT_EQ(lrt.size(), 1u);
        std::vector<std::string> f = split_fields(lrt[0]);
        ASSERT_EQ(f.size(), 7u) << lrt[0];
        const double expected[] = {0.328097, 0.500417, 0.021103, 0.139679, 0.640163};
        const double tolerance[] = {1e-4, 1e-3, 1e-3, 1e-3, 1e-3};
        for (int j = 0; j < 5; j++)
            EXPECT_NEAR(std::stod(f[2 + j]), expected[j], tolerance[j]) << minimizer << ": " << lrt[0];
    }
}

// Data sets whose full likelihood over log s2m has a minimum of its own
// above the null value, behind a ridge, and falls from the ridge to the null
// value as s2m goes to 0. The full fit of one minimiser from the usual start
// ended in that minimum and wrote a negative LRT, every local check passed;
// it is fitted again from the null estimates, saying so, and writes LRT 0
// with s2m at its floor, as the other minimiser's fit does.
TEST(Scan, FullFitAboveTheNullValueIsFittedAgainFromTheNullEstimates)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    struct Case {
        const char* data;
        const char* caught;  // the minimiser whose full fit ends above the null value
        const char* position;
    } cases[] = {
        // tvcsim --seed 130 --families 10 --sizes 2,3,4,5,6,7,8 --singles 0.2,
        // position 2: s2m 3.17, s2p 0.25, LRT -0.200226.
        {"small_families", "limited-memory", "1 2"},
        // tvcsim --seed 229 --families 20 --a 3 --b 0, position 2: s2m 0.73,
        // s2p 0.89, LRT -0.035110.
        {"strong_locus", "dense", "1 2"},
    };
    for (const Case& c : cases) {
        std::vector<double> written[2];
        for (int limited : {0, 1}) {
            const std::string minimizer = limited ? "limited-memory" : "dense";
            SCOPED_TRACE(std::string(c.data) + ", " + minimizer);
            TempDir dir;
            install_kept_data(std::string(TVCSCAN_TEST_DATA) + "/above_null/" + c.data, dir);
            RunResult r = run_program({TVCSCAN_BINARY, "--no-null-summary", "--minimizer", limited ? "lbfgs" : "dense",
                                       "pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"},
                                      dir.path);
            ASSERT_EQ(r.exit_status, 0) << r.err;
            const std::string again = "tvcscan: " + std::string(c.position) + ": the full fit (" + minimizer +
                                      " minimiser) ended with a value above the null value; fitted again from the "
                                      "null estimates\n";
            EXPECT_EQ(r.err, minimizer == c.caught ? again : "");
            std::vector<std::string> lrt = split_lines(read_file(dir.file("lrt.txt")));
            ASSERT_EQ(lrt.size(), 1u);
            std::vector<std::string> f = split_fields(lrt[0]);
            ASSERT_EQ(f.size(), 7u) << lrt[0];
            for (std::size_t j = 2; j < f.size(); j++)
                written[limited].push_back(std::stod(f[j]));
            EXPECT_EQ(f[5], "0.000000") << lrt[0];
            EXPECT_NEAR(written[limited][0], 0.0, 1e-6) << lrt[0];
        }
        for (std::size_t j = 0; j < written[0].size(); j++)
            EXPECT_NEAR(written[1][j], written[0][j], 1e-5) << c.data << ", value " << j;
    }
}

// Position 2 of this data set has a family whose IBD matrix is not positive
// semi-definite (two members share both alleles with a third, one with the
// other): its Σ_i is singular at a finite s2m, towards which the likelihood
// rises without bound. Each minimiser's full fit ends there, ill conditioned,
// and the other one's too: the position's lines hold NA, the console and
// standard error say why, every other position is written, and the run
// exits 1, with any number of workers.
TEST(Scan, PositionThatNeitherMinimiserFitsIsWrittenAsNaAndTheRunFails)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    for (const char* minimizer : {"dense", "lbfgs"}) {
        const std::string first = std::string(minimizer) == "dense" ? "dense" : "limited-memory";
        const std::string second = std::string(minimizer) == "dense" ? "limited-memory" : "dense";
        std::string sequential;
        for (const char* threads : {"1", "3"}) {
            SCOPED_TRACE(std::string(minimizer) + " --threads " + threads);
            TempDir dir;
            install_kept_data(std::string(TVCSCAN_TEST_DATA) + "/unfittable", dir);
            RunResult r = run_program({TVCSCAN_BINARY, "--threads", threads, "--minimizer", minimizer,
                                       "pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"},
                                      dir.path);
            EXPECT_EQ(r.exit_status, 1);
            const std::string refit = "tvcscan: 7 2: the full fit (" + first +
                                      " minimiser) ended with an ill-conditioned family covariance matrix; fitted "
                                      "again with the " + second + " minimiser\n";
            EXPECT_EQ(without_null_summary(r.err), refit + "tvcscan: 7 2: the " + second +
                                 " minimiser failed too (the full fit ended with an ill-conditioned family "
                                 "covariance matrix): no estimates, the position's lines hold NA\n"
                                 "tvcscan: 1 position(s) without estimates (their lines hold NA): the scan is "
                                 "incomplete\n");
            EXPECT_NE(r.out.find(refit + "7 2 NA NA NA 7 3 "), std::string::npos) << r.out;
            std::vector<std::string> lrt = split_lines(read_file(dir.file("lrt.txt")));
            std::vector<std::string> trans = split_lines(read_file(dir.file("trans.txt")));
            ASSERT_EQ(lrt.size(), 4u);
            ASSERT_EQ(trans.size(), 5u);
            EXPECT_EQ(lrt[1], "7 2 NA NA NA ");
            const int values = static_cast<int>(split_fields(trans[0]).size()) - 2;
            std::string na_values;
            for (int l = 1; l <= values; l++)
                na_values += "NA ";
            EXPECT_EQ(trans[2], "7 2 " + na_values);
            for (int k : {0, 2, 3}) {
                EXPECT_TRUE(is_record(lrt[k], {"7", std::to_string(k + 1)}, 3)) << lrt[k];
                EXPECT_TRUE(is_record(trans[k + 1], {"7", std::to_string(k + 1)}, values)) << trans[k + 1];
            }
            const std::string streams = r.out.substr(0, r.out.find("END!")) + read_file(dir.file("lrt.txt")) +
                                        read_file(dir.file("trans.txt"));
            if (sequential.empty())
                sequential = streams;
            else
                EXPECT_EQ(streams, sequential);
        }
    }
}

// The golden data with the age covariate (column 3) in other units: times
// 10⁻³ to 10⁶, or shifted. Either minimiser gives the LRTs and variances of
// the age as read, β of age divided by the factor and β of sex as it was,
// and the same transformation, raised by shift·β for a shift (the model has
// no intercept: the transformation takes it); nothing is fitted again. Age
// times 1,000 once left both fits where they started.
TEST(Scan, CovariateUnitsChangeNoEstimate)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    struct Case {
        double factor;
        double shift;
    } cases[] = {{1e-3, 0}, {0.1, 0}, {365.25, 0}, {1e3, 0}, {1e6, 0}, {1, -40}, {1, 1e4}, {1, 1e6}};
    TempDir dir;
    install_kept_data(std::string(TVCSCAN_TEST_DATA) + "/golden/input", dir);
    const std::vector<std::string> records = split_lines(read_file(dir.file("pheno.txt")));
    const std::string info = read_file(dir.file("pheno_info.txt"));
    auto numbers = [](const std::string& path) {
        std::vector<std::vector<double>> rows;
        for (const std::string& line : split_lines(read_file(path))) {
            rows.emplace_back();
            for (const std::string& f : split_fields(line))
                rows.back().push_back(std::stod(f));
        }
        return rows;
    };
    for (const char* minimizer : {"dense", "lbfgs"}) {
        RunResult r = run_program({TVCSCAN_BINARY, "--no-null-summary", "--minimizer", minimizer, "pheno_info.txt",
                                   "mibd.txt", "trans.txt", "lrt.txt"},
                                  dir.path);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const auto lrt = numbers(dir.file("lrt.txt"));
        const auto trans = numbers(dir.file("trans.txt"));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(minimizer) + " factor " + std::to_string(c.factor) + " shift " +
                         std::to_string(c.shift));
            std::string pheno;
            for (const std::string& line : records) {
                std::vector<std::string> f = split_fields(line);
                char age[64];
                std::snprintf(age, sizeof age, "%.17g", std::stod(f[2]) * c.factor + c.shift);
                pheno += f[0] + " " + f[1] + " " + age + " " + f[3] + "\n";
            }
            write_file(dir.file("units.txt"), pheno);
            write_file(dir.file("units_info.txt"), "units.txt" + info.substr(info.find('\n')));
            RunResult u = run_program({TVCSCAN_BINARY, "--no-null-summary", "--minimizer", minimizer,
                                       "units_info.txt", "mibd.txt", "units_trans.txt", "units_lrt.txt"},
                                      dir.path);
            ASSERT_EQ(u.exit_status, 0) << u.err;
            EXPECT_EQ(u.err, r.err);  // the tie diagnostic alone, and its residual the same
            const auto ulrt = numbers(dir.file("units_lrt.txt"));
            const auto utrans = numbers(dir.file("units_trans.txt"));
            ASSERT_EQ(ulrt.size(), lrt.size());
            ASSERT_EQ(utrans.size(), trans.size());
            for (std::size_t k = 0; k < lrt.size(); k++) {
                // label, position, LRT, β sex, β age, s2m, s2p
                EXPECT_NEAR(ulrt[k][2], lrt[k][2], 1e-4) << k;
                EXPECT_NEAR(ulrt[k][3], lrt[k][3], 1e-4) << k;
                const double age = lrt[k][4] / c.factor;
                EXPECT_NEAR(ulrt[k][4], age, 1e-6 + 1e-4 * std::fabs(age)) << k;
                EXPECT_NEAR(ulrt[k][5], lrt[k][5], 1e-4) << k;
                EXPECT_NEAR(ulrt[k][6], lrt[k][6], 1e-4) << k;
                const double raised = c.shift * lrt[k][4];
                for (std::size_t l = 2; l < trans[k + 1].size(); l++)
                    EXPECT_NEAR(utrans[k + 1][l], trans[k + 1][l] + raised, 1e-4 * (1.0 + std::fabs(raised))) << k;
            }
        }
    }
}

// The limited-memory minimiser on a whole scan: the outputs have their usual
// shape, the LRTs are the dense minimiser's to 1e-4, and workers give the
// bytes of one worker. Beside the golden input and data whose optimum has
// both variance components at 0 (boundary), one position each of two
// simulations (strong locus without polygenic variance; the default
// variances) where a fit with 10 pairs once drifted down the flat side of
// log s2p to its floor, an LRT 0.001 and 0.007 below the dense one, although
// the objective still fell as s2p grew from 0: the dense fit's s2p (0.028,
// 0.029) is reached too.
TEST(Scan, LimitedMemoryMinimiserScansAsTheDenseOneDoes)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    for (const char* input : {"golden/input", "boundary", "flat_side/strong_locus", "flat_side/polygenic"}) {
        SCOPED_TRACE(input);
        TempDir dir;
        install_kept_data(std::string(TVCSCAN_TEST_DATA) + "/" + input, dir);
        const std::vector<std::string> paths = {"pheno_info.txt", "mibd.txt"};
        auto scan = [&](std::vector<std::string> options, const std::string& tag) {
            std::vector<std::string> argv = {TVCSCAN_BINARY};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.insert(argv.end(), paths.begin(), paths.end());
            argv.push_back("trans_" + tag + ".txt");
            argv.push_back("lrt_" + tag + ".txt");
            return run_program(argv, dir.path);
        };
        RunResult dense = scan({"--threads", "1"}, "dense");
        RunResult one = scan({"--threads", "1", "--minimizer", "lbfgs"}, "one");
        RunResult two = scan({"--threads", "2", "--minimizer", "lbfgs", "--lbfgs-memory", "10"}, "two");
        ASSERT_EQ(dense.exit_status, 0) << dense.err;
        ASSERT_EQ(one.exit_status, 0) << one.err;
        ASSERT_EQ(two.exit_status, 0) << two.err;
        EXPECT_EQ(one.err, two.err);
        EXPECT_EQ(without_time(one.out), without_time(two.out));
        EXPECT_EQ(read_file(dir.file("lrt_one.txt")), read_file(dir.file("lrt_two.txt")));
        EXPECT_EQ(read_file(dir.file("trans_one.txt")), read_file(dir.file("trans_two.txt")));
        std::vector<std::string> d = split_lines(read_file(dir.file("lrt_dense.txt")));
        std::vector<std::string> l = split_lines(read_file(dir.file("lrt_one.txt")));
        ASSERT_EQ(d.size(), l.size());
        ASSERT_FALSE(d.empty());
        for (std::size_t k = 0; k < d.size(); k++) {
            std::vector<std::string> fd = split_fields(d[k]), fl = split_fields(l[k]);
            ASSERT_EQ(fd.size(), fl.size()) << l[k];
            EXPECT_EQ(fd[0], fl[0]);
            EXPECT_EQ(fd[1], fl[1]);
            EXPECT_NEAR(std::stod(fl[2]), std::stod(fd[2]), 1e-4) << "dense " << d[k] << "\nlbfgs " << l[k];
            // The variance components, s2m and s2p, the last two fields.
            for (std::size_t f = fd.size() - 2; f < fd.size(); f++)
                EXPECT_NEAR(std::stod(fl[f]), std::stod(fd[f]), 1e-3) << "dense " << d[k] << "\nlbfgs " << l[k];
        }
        EXPECT_EQ(split_lines(read_file(dir.file("trans_one.txt"))).size(),
                  split_lines(read_file(dir.file("trans_dense.txt"))).size());
    }
}

// Any change of a result shows here: the three streams of one small scan
// with a locus, ties and two covariates, byte for byte, however many workers
// fit the positions.
TEST(Scan, GoldenRunMatchesKeptOutputs)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    const std::string kept = std::string(TVCSCAN_TEST_DATA) + "/golden";
    const std::vector<std::vector<std::string>> thread_options = {
        {}, {"--threads", "1"}, {"--threads", "2"}, {"--threads", "16"}};
    for (const auto& threads : thread_options) {
        SCOPED_TRACE(threads.empty() ? "default threads" : "--threads " + threads[1]);
        TempDir dir;
        install_kept_data(kept + "/input", dir);
        std::vector<std::string> argv = {TVCSCAN_BINARY};
        argv.insert(argv.end(), threads.begin(), threads.end());
        argv.insert(argv.end(), {"pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"});
        RunResult r = run_program(argv, dir.path);
        EXPECT_EQ(r.exit_status, 0);
        // 56 members, 29 distinct values in the header of trans.txt.
        EXPECT_EQ(without_null_summary(r.err),
                  "tvcscan: warning: the trait has 29 distinct values among 56 individuals (up to 7 share one); the "
                  "fit compresses such ties (mean squared standardised residual 0.846 at the null fit, about 0.920 "
                  "for an untied trait of this size)\n"
                  "tvcscan: with ties like these the scan is conservative and loses power, most at strict "
                  "thresholds. --ties break would give tied values distinct ranks in a random order (from --seed) "
                  "and scan those; in simulations that kept the 5% level and the power\n");
        EXPECT_EQ(without_time(r.out), without_time(read_file(kept + "/expected/console.txt")));
        EXPECT_EQ(read_file(dir.file("trans.txt")), read_file(kept + "/expected/trans.txt"));
        EXPECT_EQ(read_file(dir.file("lrt.txt")), read_file(kept + "/expected/lrt.txt"));
    }
}

// What a run wrote: its console (without the time), error stream, status and
// both result files.
struct ScanStreams {
    std::string out;
    std::string err;
    int status = -1;
    std::string trans;
    std::string lrt;
};

ScanStreams scan_with_threads(const DataSet& d, int threads, void (*spoil)(const TempDir&) = nullptr)
{
    TempDir dir;
    write_data_set(dir, d);
    if (spoil != nullptr)
        spoil(dir);
    RunResult r = run_program({TVCSCAN_BINARY, "--threads", std::to_string(threads), "info.txt", "mibd.txt",
                               "trans.txt", "lrt.txt"},
                              dir.path);
    return {without_time(r.out), r.err, r.exit_status, read_file(dir.file("trans.txt")),
            read_file(dir.file("lrt.txt"))};
}

void expect_same_streams(const ScanStreams& got, const ScanStreams& sequential)
{
    EXPECT_EQ(got.status, sequential.status);
    EXPECT_EQ(got.out, sequential.out);
    EXPECT_EQ(got.err, sequential.err);
    EXPECT_EQ(got.trans, sequential.trans);
    EXPECT_EQ(got.lrt, sequential.lrt);
}

// The second pair coefficient of the sibs of family 2 at position 3 differs
// from the ½ of every other position.
double second_changing_at_3(int pos, int f, int, int)
{
    return pos == 3 && f == 2 ? 0.25 : 0.5;
}

// Runs the scan of folder's info.txt and mibd.txt, and each of its positions
// alone (through a mibd file that lists that position only), and expects
// every position of the whole scan, with one and with three workers, as its
// own scan shows it.
void expect_positions_as_alone(const std::string& folder, const std::string& info)
{
    std::istringstream mibd(read_file(folder + "/mibd.txt"));
    int label = 0, first = 0, last = 0, map_size = 0;
    mibd >> label >> first >> last >> map_size;
    ASSERT_LT(first, last);
    std::string console, trans_header, trans, lrt;
    for (int pos = first; pos <= last; pos++) {
        std::string name;
        mibd >> name;
        const std::string k = std::to_string(pos);
        write_file(folder + "/mibd_" + k + ".txt", std::to_string(label) + " " + k + " " + k + " " +
                                                       std::to_string(map_size) + "\n" + name + "\n");
        RunResult one = run_program(
            {TVCSCAN_BINARY, info, "mibd_" + k + ".txt", "trans_" + k + ".txt", "lrt_" + k + ".txt"}, folder);
        ASSERT_EQ(one.exit_status, 0) << one.out << one.err;
        // The summary line once, then each position's piece.
        std::size_t line_end = one.out.find('\n');
        std::size_t end_at = one.out.find("END!");
        ASSERT_TRUE(line_end != std::string::npos && end_at != std::string::npos) << one.out;
        if (pos == first)
            console = one.out.substr(0, line_end + 1);
        console += one.out.substr(line_end + 1, end_at - line_end - 1);
        std::string one_trans = read_file(folder + "/trans_" + k + ".txt");
        std::size_t header_end = one_trans.find('\n') + 1;
        trans_header = one_trans.substr(0, header_end);
        trans += one_trans.substr(header_end);
        lrt += read_file(folder + "/lrt_" + k + ".txt");
    }
    console += "END!Time = N(s)\n";
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        RunResult whole =
            run_program({TVCSCAN_BINARY, "--threads", threads, info, "mibd.txt", "trans.txt", "lrt.txt"}, folder);
        EXPECT_EQ(whole.exit_status, 0) << whole.err;
        EXPECT_EQ(without_time(whole.out), console);
        EXPECT_EQ(read_file(folder + "/trans.txt"), trans_header + trans);
        EXPECT_EQ(read_file(folder + "/lrt.txt"), lrt);
    }
}

// A null fit taken over from an earlier position must give what that
// position's own fit gives: each position of a scan comes out as in a scan of
// that position alone. In the simulated data set the null fit of the first
// position serves the others (only M changes, and s2p stays far from 0);
// in the small families s2p goes to 0, where exp(−40)·M shows in Σ, and P
// changes at position 3: every position fits its own.
TEST(Scan, EveryPositionAsInAScanOfItAlone)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    {
        SCOPED_TRACE("simulated sibships");
        TempDir dir;
        const std::string folder = dir.file("data");
        RunResult sim = run_program({TVCSIM_BINARY, "--families", "40", "--grid", "0:30:10", "--locus", "10",
                                     "--seed", "5", folder});
        ASSERT_EQ(sim.exit_status, 0) << sim.err;
        expect_positions_as_alone(folder, "pheno_info.txt");
    }
    {
        SCOPED_TRACE("small families, P changes at position 3");
        TempDir dir;
        DataSet d = small_families();
        d.first = 1;
        d.last = 4;
        d.second = second_changing_at_3;
        write_data_set(dir, d);
        expect_positions_as_alone(dir.path, "info.txt");
    }
}

// A second pair coefficient so large that Σ overflows at one position, from
// which the minimiser never converges.
double overflowing_second(int pos, int f, int a, int b)
{
    return pos == 5 && f == 4 && a == 1 && b == 2 ? 1e300 : 0.5;
}

void remove_fifth_pair_file(const TempDir& dir)
{
    std::remove(dir.file("pos5.ibd.gz").c_str());
}

// Many positions fitted by several workers come out as one worker writes
// them; so does a run that fails in the middle, whether a pair file is
// missing or the kit gives up inside a fit while later positions are being
// fitted: every earlier position, the same message, the same status, nothing
// of the later positions.
TEST(Scan, WorkersWriteExactlyWhatOneWorkerWrites)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    struct Case {
        const char* name;
        double (*second)(int, int, int, int);
        void (*spoil)(const TempDir&);
        int status;
    };
    const Case cases[] = {
        {"complete scan", nullptr, nullptr, 0},
        {"missing pair file", nullptr, remove_fifth_pair_file, 1},
        {"fatal error of the kit", overflowing_second, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataSet d = small_families();
        d.last = 9;
        d.second = c.second;
        ScanStreams sequential = scan_with_threads(d, 1, c.spoil);
        ASSERT_EQ(sequential.status, c.status) << sequential.err;
        std::vector<std::string> lrt = split_lines(sequential.lrt);
        if (c.status == 0) {
            EXPECT_EQ(lrt.size(), 9u);
        } else {
            // Positions 1 to 4, and nothing of 5 to 9.
            ASSERT_EQ(lrt.size(), 4u) << sequential.lrt;
            EXPECT_TRUE(is_record(lrt[3], {"7", "4"}, 5)) << lrt[3];
        }
        if (c.spoil != nullptr) {
            EXPECT_NE(sequential.out.find("Fail to read the mibd file pos5.ibd!\n"), std::string::npos);
        }
        if (c.second != nullptr) {
            EXPECT_EQ(without_tie_diagnostic(sequential.err, kSmallFamiliesTies),
                      "Numerical Recipes run-time error...\nToo many iterations in DFPMIN\n"
                      "...now exiting to system...\n");
        }
        for (int threads : {3, 16}) {
            SCOPED_TRACE("--threads " + std::to_string(threads));
            expect_same_streams(scan_with_threads(d, threads, c.spoil), sequential);
        }
    }
}

}  // namespace

// While the scan's first null fit runs, the waiting workers' cores take
// blocks of its families: the streams stay those of one worker, with more
// workers than positions too. Enough families that the fits take helpers.
TEST(Scan, FirstNullFitOverIdleWorkersGivesTheSequentialBytes)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    const std::string folder = dir.file("data");
    RunResult sim = run_program({TVCSIM_BINARY, "--families", "200", "--grid", "0:20:10", "--locus", "10",
                                 "--seed", "3", folder});
    ASSERT_EQ(sim.exit_status, 0) << sim.err;
    auto scan = [&](const std::string& threads) {
        RunResult r = run_program({TVCSCAN_BINARY, "--threads", threads, "pheno_info.txt", "mibd.txt",
                                   "trans_" + threads + ".txt", "lrt_" + threads + ".txt"},
                                  folder);
        return ScanStreams{without_time(r.out), r.err, r.exit_status,
                           read_file(folder + "/trans_" + threads + ".txt"),
                           read_file(folder + "/lrt_" + threads + ".txt")};
    };
    ScanStreams sequential = scan("1");
    ASSERT_EQ(sequential.status, 0) << sequential.err;
    EXPECT_EQ(split_lines(sequential.lrt).size(), 3u);
    for (const char* threads : {"2", "3", "8"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        expect_same_streams(scan(threads), sequential);
    }
}
