// Empirical genome-wide values of tvcreport --null-maxima: the threshold rule
// on hand-made lists, and the table, console and refused files end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/genome_wide.h"
#include "support/process.h"
#include "support/show.h"

namespace {

// The limit is the fraction numerator/denominator, and the answer is the smallest listed value
// with no more than that many values strictly above it. For 1, 2, 3, 4 and a limit of 1 it is 3:
// one value lies above 3, but two above 2.
TEST(GenomeWide, SmallestValueExceededAtMostALimit)
{
    struct Case {
        const char* what;
        std::vector<double> values;
        long long numerator, denominator;
        bool found;
        double threshold;
    };
    // Writing 5% of n as n/20 keeps the limit exact, which 0.05 in binary floating point is not.
    // For n = 19 the limit is just below 1, so none may lie above and the answer is the maximum,
    // 19.
    std::vector<double> one_to_20, one_to_40;
    for (int i = 1; i <= 40; i++)
        (i <= 20 ? one_to_20 : one_to_40).push_back(i);
    // The loop put just 21 to 40 in this list; the front insertion completes it to 1 to 40.
    one_to_40.insert(one_to_40.begin(), one_to_20.begin(), one_to_20.end());
    const Case cases[] = {
        {"no values", {}, 1, 1, false, 0.0},
        {"one value, none may exceed", {5.0}, 0, 1, true, 5.0},
        {"one may exceed", {1.0, 2.0, 3.0, 4.0}, 1, 1, true, 3.0},
        {"equals at the top", {3.0, 3.0, 1.0}, 1, 1, true, 3.0},
        {"equals below the limit", {4.0, 3.0, 3.0, 1.0}, 1, 1, true, 3.0},
        {"5% of 20: one above", one_to_20, 20, 20, true, 19.0},
        {"5% of 40: two above", one_to_40, 40, 20, true, 38.0},
        {"5% of 19: none above", {one_to_20.begin(), one_to_20.end() - 1}, 19, 20, true, 19.0},
    };
    for (const Case& c : cases) {
        double t = -1.0;
        bool found = smallest_exceeded_at_most(c.values, c.numerator, c.denominator, &t);
        EXPECT_EQ(found, c.found) << c.what << ": " << show(c.values);
        if (c.found) {
            // Exact comparison is sound because the expected threshold is itself a member of the
            // list, not a computed number.
            EXPECT_EQ(t, c.threshold) << c.what << ": " << show(c.values);
        }
    }
}

// Two scans of two positions each; five replicates whose genome-wide maxima
// are 3, 10, 9.21034 (equal to a scan's LRT, which counts), 15 and 2.
const char* const kLrt1 = "1 1 4.605170 0.1 0.5 0.5 \n1 2 9.210340 0.1 0.5 0.5 \n";
// A LOD is the LRT divided by 2 ln 10, about 4.605170. The four positions of the two scans thus
// have LODs 1, 2, 0.434294 and 3.
const char* const kLrt2 = "2 1 2.000000 0.1 0.5 0.5 \n2 2 13.815511 0.1 0.5 0.5 \n";
const char* const kTrans1 = "0 0 1.0 2.0 \n1 1 -1.0 1.0 \n1 2 -1.0 1.0 \n";
const char* const kTrans2 = "0 0 1.0 2.0 \n2 1 -1.0 1.0 \n2 2 -1.0 1.0 \n";
// Each replicate has a line for both labels, and its genome-wide maximum is the larger LRT of the
// two. In replicate 3 that is label 2 with 9.210340, in replicate 2 label 1 with 10.
const char* const kMaxima =
    "REPLICATE\tLABEL\tLRT\tLOD\n"
    "1\t1\t3.000000\t0.651442\n1\t2\t1.000000\t0.217147\n"
    "2\t1\t10.000000\t2.171472\n2\t2\t0.500000\t0.108574\n"
    "3\t1\t2.000000\t0.434294\n3\t2\t9.210340\t2.000000\n"
    "4\t1\t0.000000\t0.000000\n4\t2\t15.000000\t3.257209\n"
    "5\t1\t1.000000\t0.217147\n5\t2\t2.000000\t0.434294\n";

// Passes full paths, so the error messages carry the folder name and the expected texts have to be
// built with it. The LRT and trans files go in pairs, one pair per scan, and the output prefix
// comes last.
std::vector<std::string> report_command(const TempDir& dir)
{
    return {TVCREPORT_BINARY, "--null-maxima", dir.file("maxima.tsv"), dir.file("lrt1"), dir.file("trans1"),
            dir.file("lrt2"), dir.file("trans2"), dir.file("out")};
}

// Leaves out maxima.tsv on purpose: each test supplies its own, and the missing-file case needs it
// absent.
void write_scans(const TempDir& dir)
{
    write_file(dir.file("lrt1"), kLrt1);
    write_file(dir.file("trans1"), kTrans1);
    write_file(dir.file("lrt2"), kLrt2);
    write_file(dir.file("trans2"), kTrans2);
}

TEST(GenomeWide, TableAndConsoleGainTheEmpiricalValues)
{
    ASSERT_TRUE(file_exists(TVCREPORT_BINARY)) << TVCREPORT_BINARY << " is not built";
    TempDir dir;
    write_scans(dir);
    write_file(dir.file("maxima.tsv"), kMaxima);
    RunResult r = run_program(report_command(dir));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // 5%: at most 0.05 · 5 of the maxima above, so the largest, 15. Suggestive:
    // at most 5 of the ten chromosome peaks above: 2 (15, 10, 9.21, 3 above).
    // GENOMEWIDE_P = (1 + #{maxima >= LRT}) / 6.
    const std::string table = read_file(dir.file("out.tsv"));
    // GENOMEWIDE_P traced: LRT 4.605170 is reached by 10, 9.210340 and 15, so 4/6; 9.210340 also
    // gets 4/6 because equality counts; 2 is reached by all five, so 1; 13.815511 by 15 alone, so
    // 2/6. PVALUE is half the chi-square tail with one degree of freedom: for LRT 2, 0.1573/2 =
    // 0.0786.
    EXPECT_EQ(table,
              "# threshold_5pct 3.257209\n"
              "# threshold_suggestive 0.434294\n"
              "LABEL\tPOS\tCM\tLRT\tLOD\tPVALUE\tBETA_1\tS2M\tS2P\tH2_LOCUS\tH2_POLY\tGENOMEWIDE_P\n"
              "1\t1\tNA\t4.605170\t1.000000\t0.0159378\t0.100000\t0.500000\t0.500000\t0.250000\t0.250000\t0.666667\n"
              "1\t2\tNA\t9.210340\t2.000000\t0.00120326\t0.100000\t0.500000\t0.500000\t0.250000\t0.250000\t0.666667\n"
              "2\t1\tNA\t2.000000\t0.434294\t0.0786496\t0.100000\t0.500000\t0.500000\t0.250000\t0.250000\t1\n"
              "2\t2\tNA\t13.815511\t3.000000\t0.000100832\t0.100000\t0.500000\t0.500000\t0.250000\t0.250000\t0.333333\n");
    // The leading line break in the searched text makes sure the sentence starts a line of its
    // own.
    EXPECT_NE(r.out.find("\nGenome-wide, from 5 null replicates: 5% threshold LOD 3.257, suggestive LOD 0.434\n"),
              std::string::npos)
        << r.out;

    // No replicates: the column and the thresholds are NA.
    write_file(dir.file("maxima.tsv"), "REPLICATE\tLABEL\tLRT\tLOD\n");
    // A file with just the header is valid input, and this second run replaces the table of the
    // first.
    r = run_program(report_command(dir));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string none = read_file(dir.file("out.tsv"));
    // Cutting at the first LABEL leaves the two threshold lines that stand before the column
    // names.
    EXPECT_EQ(none.substr(0, none.find("LABEL")), "# threshold_5pct NA\n# threshold_suggestive NA\n");
    EXPECT_NE(none.find("\t0.000100832\t0.100000\t0.500000\t0.500000\t0.250000\t0.250000\tNA\n"), std::string::npos);
}

// One chromosome whose peak no replicate reached: its genome-wide p is at
// the floor 1/(R + 1), which the console and the page give as a bound, and
// there is no suggestive threshold, which counts peaks of several
// chromosomes.
TEST(GenomeWide, OneChromosomeAndAPeakAboveEveryReplicate)
{
    TempDir dir;
    // The peak's LRT of 20 lies above the largest replicate value, 15, so no maximum reaches it
    // and its p is (1 + 0)/6.
    write_file(dir.file("lrt1"), "1 1 4.605170 0.1 0.5 0.5 \n1 2 20.000000 0.1 0.5 0.5 \n");
    write_file(dir.file("trans1"), kTrans1);
    write_file(dir.file("maxima.tsv"), "REPLICATE\tLABEL\tLRT\tLOD\n1\t1\t3.0\t0.651442\n2\t1\t10.0\t2.171472\n"
                                       "3\t1\t2.0\t0.434294\n4\t1\t15.0\t3.257209\n5\t1\t1.0\t0.217147\n");
    RunResult r = run_program({TVCREPORT_BINARY, "--html", "--null-maxima", dir.file("maxima.tsv"), dir.file("lrt1"),
                               dir.file("trans1"), dir.file("out")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string table = read_file(dir.file("out.tsv"));
    EXPECT_EQ(table.substr(0, table.find("LABEL")), "# threshold_5pct 3.257209\n# threshold_suggestive NA\n");
    // The table keeps the number: 1/6; 4.61 is reached by 10 and 15, 3/6.
    EXPECT_NE(table.find("\t0.5\n1\t2\t"), std::string::npos) << table;
    EXPECT_NE(table.find("\t0.166667\n"), std::string::npos) << table;
    // The support interval ends where the LOD falls 1 below the peak, here to 3.343. Linear
    // interpolation between LOD 1 at position 1 and 4.343 at position 2 gives 1 + 2.343/3.343 =
    // 1.70. On the right the data stop at the peak, hence the remark about the last position.
    EXPECT_EQ(r.out.substr(0, r.out.find("Table:")),
              "label 1: peak at position 2, LOD 4.343, p = 3.87e-06, genome-wide p <= 1/6; 1-LOD support interval "
              "positions 1.70 to 2.00 (reaches the last position)\n"
              "Genome-wide, from 5 null replicates: 5% threshold LOD 3.257, suggestive LOD NA (it counts false peaks "
              "over several chromosomes, and the report has one)\n");
    std::string page = read_file(dir.file("out.html"));
    // The less-than sign is escaped because this is HTML. The page carries both forms: the bound
    // here and, in another cell, the number 0.166667 as in the table.
    EXPECT_NE(page.find("<td>&lt;= 1/6</td>"), std::string::npos);
    EXPECT_NE(page.find("No suggestive threshold: it counts false peaks over several chromosomes"), std::string::npos);
    EXPECT_NE(page.find("<td>0.166667</td>"), std::string::npos);
}

TEST(GenomeWide, BadNullMaximaFileIsOneLineAndNothingIsWritten)
{
    ASSERT_TRUE(file_exists(TVCREPORT_BINARY)) << TVCREPORT_BINARY << " is not built";
    struct Case {
        const char* what;
        const char* maxima;  // null: no file
        const char* err;     // after "tvcreport: {maxima}"
    };
    const Case cases[] = {
        {"missing file", nullptr, nullptr},
        {"no header", "1\t1\t3.0\t0.6\n", ": the first line must be the header REPLICATE LABEL LRT LOD\n"},
        {"not a number", "REPLICATE LABEL LRT LOD\n1 1 x 0\n",
         " line 2: expected a replicate number, a label, a finite LRT and its LOD\n"},
        {"label of no scan", "REPLICATE LABEL LRT LOD\n1 1 1 0.217147\n1 2 1 0.217147\n1 3 1 0.217147\n",
         " line 4: label 3 is not a label of the scans\n"},
        {"label twice", "REPLICATE LABEL LRT LOD\n1 1 1 0.217147\n1 1 2 0.434294\n",
         " line 3: replicate 1 has label 1 a second time\n"},
        {"label missing", "REPLICATE LABEL LRT LOD\n1 1 1 0.217147\n1 2 1 0.217147\n2 2 1 0.217147\n",
         " line 4: replicate 2 has no line for label 1; a genome-wide maximum needs every label\n"},
        // Damaged files: a LOD that is not its LRT's, a last line cut short.
        {"LOD not the LRT's", "REPLICATE LABEL LRT LOD\n1 1 1 0.217147\n1 2 2.000000 0.234294\n",
         " line 3: the LOD \"0.234294\" is not that of the LRT \"2.000000\", whose LOD is 0.434294; the file is "
         "damaged\n"},
        {"LOD and LRT swapped", "REPLICATE LABEL LRT LOD\n1 1 0.217147 1\n1 2 2 0.434294\n",
         " line 2: the LOD \"1\" is not that of the LRT \"0.217147\", whose LOD is 0.047153; the file is damaged\n"},
        {"last line cut mid-number", "REPLICATE LABEL LRT LOD\n1 1 1 0.217147\n1 2 2 0.43",
         " line 3: the last line ends without a line break; the file is cut short\n"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so an output file found afterwards can only come from this
        // run.
        TempDir dir;
        write_scans(dir);
        if (c.maxima != nullptr)
            write_file(dir.file("maxima.tsv"), c.maxima);
        RunResult r = run_program(report_command(dir));
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        // For the missing file the wording is left open, and the message just has to name the
        // path.
        if (c.err != nullptr) {
            EXPECT_EQ(r.err, "tvcreport: " + dir.file("maxima.tsv") + c.err) << c.what;
        } else {
            EXPECT_NE(r.err.find(dir.file("maxima.tsv")), std::string::npos) << c.what << ": " << r.err;
        }
        // The null maxima must be checked before any output is made, so neither the table nor the
        // plot may exist.
        EXPECT_FALSE(file_exists(dir.file("out.tsv"))) << c.what;
        EXPECT_FALSE(file_exists(dir.file("out.lod.png"))) << c.what;
    }
}

}  // namespace
