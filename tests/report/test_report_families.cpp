// End-to-end tests of tvcreport --per-family: the table of the largest shares
// at each peak, byte for byte, the plot of the shares read back, and every
// fault of a per-family file refused with one line and nothing written.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/family_shares_report.h"
#include "support/process.h"

namespace {

// Label 1 peaks at position 2, label 2 at position 1; one covariate, two
// distinct trait values.
const char* const kLrt1 =
    "1 1 1.000000 0.5 0.2 0.8 \n"
    "1 2 13.815511 0.5 1.0 0.5 \n"
    "1 3 2.000000 0.5 0.3 0.7 \n";
const char* const kTrans1 = "0 0 1.000000 2.000000 \n1 1 0.0 1.0 \n1 2 0.0 1.1 \n1 3 0.0 1.2 \n";
const char* const kLrt2 = "2 1 9.210340 0.4 0.6 0.4 \n2 2 3.000000 0.4 0.2 0.8 \n";
const char* const kTrans2 = "0 0 1.000000 2.000000 \n2 1 0.0 1.0 \n2 2 0.0 0.9 \n";

// Three families (of 2, 1 and 3 members) at every position. At the peaks the
// shares add up to the LRT: 10 + 4 − 0.184489 and 1 + 8.21034 + 0; elsewhere
// they are not looked at.
std::string family_rows(int label, int position, double a, double b, double c)
{
    const int sizes[] = {2, 1, 3};
    const double shares[] = {a, b, c};
    std::string rows;
    for (int i = 0; i < 3; i++) {
        char row[200];
        double null_li = -5.0 - i;
        std::snprintf(row, sizeof row, "%d\t%d\t%d\t%d\t%.10f\t%.10f\t%.10f\n", label, position, i + 1, sizes[i],
                      null_li, null_li + 0.5 * shares[i], shares[i]);
        rows += row;
    }
    return rows;
}

std::string per_family_file()
{
    return std::string("LABEL\tPOSITION\tFAMILY\tSIZE\tNULL_LOGLIK\tFULL_LOGLIK\tSHARE\n") +
           family_rows(1, 1, 0.5, 0.5, 0.0) + family_rows(1, 2, 10.0, 4.0, -0.184489) +
           family_rows(1, 3, 1.0, 1.0, 0.0) + family_rows(2, 1, 1.0, 8.21034, 0.0) + family_rows(2, 2, 1.0, 1.0, 1.0);
}

void write_fixture(const TempDir& dir, const std::string& per_family)
{
    write_file(dir.file("lrt1.txt"), kLrt1);
    write_file(dir.file("trans1.txt"), kTrans1);
    write_file(dir.file("lrt2.txt"), kLrt2);
    write_file(dir.file("trans2.txt"), kTrans2);
    write_file(dir.file("families.tsv"), per_family);
}

std::vector<std::string> report_args(const TempDir& dir)
{
    return {TVCREPORT_BINARY,       "--per-family",         dir.file("families.tsv"), dir.file("lrt1.txt"),
            dir.file("trans1.txt"), dir.file("lrt2.txt"), dir.file("trans2.txt"),   dir.file("r")};
}

}  // namespace

// Largest share first; percentages of the peak's LRT.
TEST(ReportFamilies, TableOfTheLargestSharesAtEachPeak)
{
    TempDir dir;
    write_fixture(dir, per_family_file());
    RunResult r = run_program(report_args(dir));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("r.families.tsv")),
              "LABEL\tPOS\tLRT\tRANK\tFAMILY\tSIZE\tSHARE\tPERCENT_OF_LRT\n"
              "1\t2\t13.815511\t1\t1\t2\t10.000000\t72.38\n"
              "1\t2\t13.815511\t2\t2\t1\t4.000000\t28.95\n"
              "1\t2\t13.815511\t3\t3\t3\t-0.184489\t-1.34\n"
              "2\t1\t9.210340\t1\t2\t1\t8.210340\t89.14\n"
              "2\t1\t9.210340\t2\t1\t2\t1.000000\t10.86\n"
              "2\t1\t9.210340\t3\t3\t3\t0.000000\t0.00\n");
    std::string prefix = dir.file("r");
    EXPECT_NE(r.out.find("Families with the largest shares of each peak: " + prefix +
                         ".families.tsv\nEvery family's share at the highest peak: " + prefix + ".families.png, " +
                         prefix + ".families.svg\n"),
              std::string::npos)
        << r.out;

    // One file per scan serves as well.
    std::string all = per_family_file();
    std::size_t second = all.find("2\t1\t1\t");
    std::string header = all.substr(0, all.find('\n') + 1);
    write_file(dir.file("label1.tsv"), all.substr(0, second));
    write_file(dir.file("label2.tsv"), header + all.substr(second));
    std::vector<std::string> args = report_args(dir);
    args[2] = dir.file("label1.tsv");
    args.insert(args.begin() + 3, {"--per-family", dir.file("label2.tsv")});
    args.back() = dir.file("split");
    RunResult split = run_program(args);
    ASSERT_EQ(split.exit_status, 0) << split.err;
    EXPECT_EQ(read_file(dir.file("split.families.tsv")), read_file(dir.file("r.families.tsv")));

    // The plot at label 1 position 2: the bars of 10 and 4 in the share
    // colour, the one of −0.18 in the other.
    cairo_surface_t* png = cairo_image_surface_create_from_png(dir.file("r.families.png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), kSharePlotWidth);
    EXPECT_EQ(cairo_image_surface_get_height(png), kSharePlotHeight);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    long blue = 0, orange = 0;
    for (int y = 0; y < kSharePlotHeight; y++) {
        const std::uint32_t* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < kSharePlotWidth / 2; x++) {
            int red = (row[x] >> 16) & 0xff, b = row[x] & 0xff;
            blue += b > 150 && b - red > 100 ? 1 : 0;
            orange += red > 180 && red - b > 150 ? 1 : 0;
        }
    }
    cairo_surface_destroy(png);
    // Bars of 10 and 4 against one of 0.18 of the same width.
    EXPECT_GT(blue, 20 * orange) << blue << " " << orange;
    EXPECT_GT(orange, 0);
}

// With the data set's ids.tsv the families keep their numbers and gain their
// pedigree identifiers, in a column at the end.
TEST(ReportFamilies, PedigreeIdentifiersFromTheIdentifierFile)
{
    TempDir dir;
    write_fixture(dir, per_family_file());
    // Six individuals: family F7 of 2, F2 of 1, F10 of 3, in the order of
    // the phenotype file.
    write_file(dir.file("ids.tsv"), "ID\tFAMILY\tINDIVIDUAL\n1\tF7\t3\n2\tF7\t4\n3\tF2\t1\n4\tF10\t5\n5\tF10\t6\n"
                                    "6\tF10\t7\n");
    std::vector<std::string> args = report_args(dir);
    args.insert(args.begin() + 1, {"--ids", dir.file("ids.tsv"), "--html"});
    RunResult r = run_program(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("r.families.tsv")),
              "LABEL\tPOS\tLRT\tRANK\tFAMILY\tSIZE\tSHARE\tPERCENT_OF_LRT\tPEDIGREE_FAMILY\n"
              "1\t2\t13.815511\t1\t1\t2\t10.000000\t72.38\tF7\n"
              "1\t2\t13.815511\t2\t2\t1\t4.000000\t28.95\tF2\n"
              "1\t2\t13.815511\t3\t3\t3\t-0.184489\t-1.34\tF10\n"
              "2\t1\t9.210340\t1\t2\t1\t8.210340\t89.14\tF2\n"
              "2\t1\t9.210340\t2\t1\t2\t1.000000\t10.86\tF7\n"
              "2\t1\t9.210340\t3\t3\t3\t0.000000\t0.00\tF10\n");
    EXPECT_NE(read_file(dir.file("r.html")).find("<td>F10</td>"), std::string::npos);

    // Identifiers of another data set are refused, as are broken files.
    struct Case {
        const char* ids;
        std::string err;  // after "tvcreport: {dir}/ids.tsv"
    };
    const Case cases[] = {
        {"ID\tFAMILY\n1\tF7\n2\tF2\n", " names 2 families, but the per-family rows of label 1 position 2 hold 3: "
                                         "not the identifiers of these scans"},
        {"ID\tFAMILY\n1\tF7\n2\tF2\n3\tF7\n", " line 4: the members of family \"F7\" are not together; they began "
                                                "on line 2"},
        {"ID\tFAMILY\n1\tF7\n3\tF2\n", " line 3: expected identifier 2 and 2 fields, as the header has"},
        {"ID\tPEDIGREE\n1\tF7\n", ": the first line must be a header with the columns ID and FAMILY"},
    };
    for (const Case& c : cases) {
        write_file(dir.file("ids.tsv"), c.ids);
        args.back() = dir.file("bad");
        RunResult bad = run_program(args);
        EXPECT_EQ(bad.exit_status, 1) << c.ids;
        EXPECT_EQ(bad.err, "tvcreport: " + dir.file("ids.tsv") + c.err + "\n");
        EXPECT_FALSE(file_exists(dir.file("bad.tsv")));
    }
}

TEST(ReportFamilies, FaultsOfThePerFamilyFile)
{
    std::string good = per_family_file();
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // after "tvcreport: " and the file's path
    };
    const Case cases[] = {
        {"another header", replaced("SHARE\n", "SHARES\n"),
         " line 1: the header is not that of a tvcscan per-family file "
         "(LABEL POSITION FAMILY SIZE NULL_LOGLIK FULL_LOGLIK SHARE, tab-separated)"},
        {"a field short", replaced("\t0.5000000000\n", "\n"), " line 2: 6 tab-separated fields, not 7"},
        {"a share that is no number", replaced("4.0000000000\n", "4,0\n"),
         " line 6: SHARE is \"4,0\", not a number"},
        {"a family out of order", replaced("1\t2\t2\t1\t", "1\t2\t5\t1\t"),
         " line 6: family 5 of label 1 position 2 where family 2 comes next"},
        {"shares of another scan", replaced("10.0000000000\n", "10.0000100000\n"),
         ": the shares at label 1 position 2 add up to 13.815521, not to its LRT 13.815511: not a per-family file "
         "of these scans"},
        {"a peak missing", good.substr(0, good.find("2\t1\t1\t")),
         " holds no rows for label 2 position 1, a peak of the scans"},
        {"empty", "", " is empty, not a tvcscan per-family file"},
        // Damaged files are refused at the first bytes past any row's length,
        // not read whole.
        {"a field without end", replaced("4.0000000000\n", std::string(3 << 20, '4') + "\n"),
         " line 6: a field is longer than 512 bytes (it starts \"" + std::string(40, '4') + "...\")"},
        {"a line without end", good + std::string(3 << 20, ' ') + "1\n",
         " line 17: the line is longer than 3591 bytes (it starts \"" + std::string(40, ' ') + "...\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_fixture(dir, c.text);
        RunResult r = run_program(report_args(dir));
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "tvcreport: " + dir.file("families.tsv") + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists(dir.file("r.tsv")));
        EXPECT_FALSE(file_exists(dir.file("r.families.tsv")));
    }
}

// The report's own table of families may not overwrite the file it is made from.
TEST(ReportFamilies, PerFamilyFileIsNoOutput)
{
    TempDir dir;
    write_fixture(dir, per_family_file());
    std::vector<std::string> args = report_args(dir);
    args.back() = dir.file("families");
    write_file(dir.file("families.families.tsv"), per_family_file());
    args[2] = dir.file("families.families.tsv");
    RunResult r = run_program(args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("the per-family file " + dir.file("families.families.tsv")), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file("families.families.tsv")), per_family_file());
    EXPECT_FALSE(file_exists(dir.file("families.tsv.tsv")));
    EXPECT_FALSE(file_exists(dir.file("families.families.png")));
}

TEST(ReportFamilies, OptionWithoutItsFile)
{
    RunResult r = run_program({TVCREPORT_BINARY, "--per-family"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "tvcreport: --per-family needs a value (tvcreport --help lists the options)\n");
}

// The slack on the sum is what the written decimals allow, no more.
TEST(ReportFamilies, ShareSumTolerance)
{
    EXPECT_DOUBLE_EQ(share_sum_tolerance(0), 1e-6);
    EXPECT_DOUBLE_EQ(share_sum_tolerance(10000), 2e-6);
}
