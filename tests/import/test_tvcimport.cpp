// End-to-end tests of tvcimport: a small hand-made pedigree and an IBD table
// become a data set checked value by value, a scan of it equals a scan of the
// same data written directly in tvcscan's format and is reported on the
// imported map, and every bad input stops the import with one line and
// nothing in the output folder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "io/gzip_output.h"
#include "support/process.h"
#include "support/sanitizer.h"

namespace {

namespace fs = std::filesystem;

const char* const kDat = "T QT\nC AGE\nM D1S1\nA DISEASE\nE\n";

// Two nuclear families with parents without phenotypes, the first with a
// half-sib (6, of father 2); a singleton between them in the file; 14 lacks
// the covariate (NA, one of the usual missing codes), so it is not scanned.
const char* const kPed =
    "F1 1 0 0 1 x x 0 0 0\n"
    "F1 2 0 0 1 x x 0 0 0\n"
    "F1 3 0 0 2 x x 0 0 0\n"
    "F1 4 1 3 1 1.5 30 1 2 1\n"
    "F1 5 1 3 2 2.25 35 1 1 2\n"
    "F1 6 2 3 1 0.75 28 2 2 1\n"
    "F3 21 0 0 2 1.25 40 1 1 1\n"
    "F2 11 0 0 1 x 60 0 0 0\n"
    "F2 12 0 0 2 x 58 0 0 0\n"
    "F2 13 11 12 2 3.5 31 1 2 2\n"
    "F2 14 11 12 1 2.75 NA 1 2 1\n"
    "F2 15 11 12 1 3 29 1 2 1\n";

// Positions in cM, kept as text because they go into the table's MARKER column as they stand and
// the tests find rows by comparing that text. "12.5" and "12.50" would be different rows to
// is_row.
const char* const kMarkers[3] = {"0", "12.5", "25"};

// One pair of a family with its probabilities at the three positions; p[k] belongs to the marker
// with index k and is pasted into the row as three fields. The order of id1 and id2 is free: F1
// has "5" "4" and "6" "5" beside "4" "6", so the import has to match a pair whichever way round it
// is written.
struct TablePair {
    const char* family;
    const char* id1;
    const char* id2;
    const char* p[3];  // P0 P1 P2 at each position
};

// IBD is P1/2 + P2, so this gives 0/2 + 1 = 1 for an individual with itself, and kParent gives 1/2
// + 0 = 0.5 for a parent and child.
const char* const kSelf = "0 0 1";
const char* const kParent = "0 1 0";

// Rows of the IBD table; the singleton F3 has none (its self pair is 1).
const TablePair kPairs[] = {
    {"F1", "1", "1", {kSelf, kSelf, kSelf}},
    {"F1", "2", "2", {kSelf, kSelf, kSelf}},
    {"F1", "3", "3", {kSelf, kSelf, kSelf}},
    {"F1", "4", "4", {kSelf, kSelf, kSelf}},
    {"F1", "5", "5", {kSelf, kSelf, kSelf}},
    {"F1", "6", "6", {kSelf, kSelf, kSelf}},
    {"F1", "1", "4", {kParent, kParent, kParent}},
    {"F1", "1", "5", {kParent, kParent, kParent}},
    {"F1", "3", "4", {kParent, kParent, kParent}},
    {"F1", "3", "5", {kParent, kParent, kParent}},
    {"F1", "3", "6", {kParent, kParent, kParent}},
    {"F1", "2", "6", {kParent, kParent, kParent}},
    {"F1", "5", "4", {"0.25 0.5 0.25", "0 0.5 0.5", "0.5 0.5 0"}},
    {"F1", "4", "6", {"0.5 0.5 0", "1 0 0", "0 1 0"}},
    {"F1", "6", "5", {"0.5 0.5 0", "0.25 0.75 0", "0.5 0.5 0"}},
    {"F2", "11", "11", {kSelf, kSelf, kSelf}},
    {"F2", "12", "12", {kSelf, kSelf, kSelf}},
    {"F2", "13", "13", {kSelf, kSelf, kSelf}},
    {"F2", "14", "14", {kSelf, kSelf, kSelf}},
    {"F2", "15", "15", {kSelf, kSelf, kSelf}},
    {"F2", "11", "13", {kParent, kParent, kParent}},
    {"F2", "12", "13", {kParent, kParent, kParent}},
    {"F2", "11", "15", {kParent, kParent, kParent}},
    {"F2", "12", "15", {kParent, kParent, kParent}},
    {"F2", "13", "14", {"0.25 0.5 0.25", "0.25 0.5 0.25", "0.25 0.5 0.25"}},
    // The last sum is 1.0001, within the rounding allowed.
    {"F2", "13", "15", {"0.125 0.375 0.5", "0 0.25 0.75", "0.2501 0.5 0.25"}},
    {"F2", "14", "15", {"0.25 0.5 0.25", "0.25 0.5 0.25", "0.25 0.5 0.25"}},
};

// The rows of family, position by position.
std::string ibd_rows(const char* const markers[3], const std::string& family)
{
    // The position is the outer loop because a family's rows must run along the chromosome, with
    // the rows of one position together. F1 has 15 pairs and F2 has 12, so a call gives 45 or 36
    // rows. An unknown family gives an empty string.
    std::string text;
    for (int k = 0; k < 3; k++)
        for (const TablePair& pair : kPairs)
            if (pair.family == family)
                text += family + " " + pair.id1 + " " + pair.id2 + " " + markers[k] + " " + pair.p[k] + "\n";
    return text;
}

// Seven columns, which the tests index from 0: f[0] is the family, f[1] and f[2] the individuals,
// f[3] the marker, f[4] to f[6] the probabilities. Messages of the program count the same fields
// from 1.
const char* const kHeader = "FAMILY ID1 ID2 MARKER P0 P1 P2\n";

// The table, family by family and within a family position by position.
std::string ibd_table(const char* const markers[3])
{
    return kHeader + ibd_rows(markers, "F1") + ibd_rows(markers, "F2");
}

// What the data set must hold. Identifiers in .ped order over the scanned:
// 4, 5, 6 of F1 are 1, 2, 3; 21 of F3 is 4; 13, 15 of F2 are 5, 6. Pair
// values IBD = P1/2 + P2 and twice the kinship: 1/2 for the sibs, 1/4 for
// the half-sibs.
const char* const kExpectedInfo = "pheno.txt\n3\n3 1 2\n3 2 1 3 1\n";
// Identifier, trait, covariate. Individual 14 is missing here because of its NA covariate, and the
// parents because their trait is x; the identifiers run on without a gap where they were left out.
const char* const kExpectedPheno = "1 1.5 30\n2 2.25 35\n3 0.75 28\n4 1.25 40\n5 3.5 31\n6 3 29\n";
// The line starts with the chromosome's label and ends with the 3 positions and 6 individuals; the
// pair files follow in the order of the positions. A test of another chromosome reuses this text
// with just its first character changed.
const char* const kExpectedMibd = "1 1 3 6\nibd_001.txt.gz\nibd_002.txt.gz\nibd_003.txt.gz\n";
// Label, number of the position from 1, and cM. The numbers match the order of the pair files in
// mibd.txt.
const char* const kExpectedMap = "1 1 0\n1 2 12.5\n1 3 25\n";
// The way back from the data set's identifiers to family and individual, needed because individual
// names may repeat between families.
const char* const kExpectedIds =
    "ID\tFAMILY\tINDIVIDUAL\n1\tF1\t4\n2\tF1\t5\n3\tF1\t6\n4\tF3\t21\n5\tF2\t13\n6\tF2\t15\n";
// Identifier pair, IBD, twice the kinship. Table row "5 4" at the first position becomes pair 1 2
// with 0.5/2 + 0.25 = 0.5, and "13 15" becomes 5 6 with 0.375/2 + 0.5 = 0.6875. At the third
// position 13 and 15 have probabilities adding up to 1.0001, yet the value is exactly 0.5: the sum
// is tolerated and not scaled away. Pairs across families are not listed, and pair 4 4 of the
// singleton appears though the table has no row for it.
const char* const kExpectedPairs[3] = {
    "1 1 1 1\n1 2 0.5 0.5\n1 3 0.25 0.25\n2 2 1 1\n2 3 0.25 0.25\n3 3 1 1\n4 4 1 1\n5 5 1 1\n5 6 0.6875 0.5\n6 6 1 1\n",
    "1 1 1 1\n1 2 0.75 0.5\n1 3 0 0.25\n2 2 1 1\n2 3 0.375 0.25\n3 3 1 1\n4 4 1 1\n5 5 1 1\n5 6 0.875 0.5\n6 6 1 1\n",
    "1 1 1 1\n1 2 0.25 0.5\n1 3 0.5 0.25\n2 2 1 1\n2 3 0.25 0.25\n3 3 1 1\n4 4 1 1\n5 5 1 1\n5 6 0.5 0.5\n6 6 1 1\n",
};

// Returns the decompressed content for comparison with an expected text. A file that cannot be
// opened gives a message in place of the content, so the comparison that called it fails and shows
// the path.
std::string gunzip(const std::string& path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr)
        return "<cannot open " + path + ">";
    std::string text;
    char buf[4096];
    int n;
    // gzread returns the number of bytes, 0 at the end and -1 on an error, so the loop ends on
    // both and append gets a positive count.
    while ((n = gzread(f, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    gzclose(f);
    return text;
}

// Names of the direct entries, without descending into subfolders. They are sorted because
// directory_iterator gives them in no defined order, and the tests compare whole lists.
std::vector<std::string> folder_entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The input files and the command line of one import, run in a folder.
struct Import {
    // The defaults of these members form an import that succeeds, so a test changes just the part
    // it is about and whatever then differs comes from that change.
    std::string dat = kDat;
    std::string ped = kPed;
    std::string ibd = ibd_table(kMarkers);
    std::string map;  // written and passed with --map when not empty
    // Tests overwrite values by index: 5 is the IBD table, 7 the trait and 9 the covariates.
    // Further options are appended at the end, so a new option belongs after these or the indices
    // must be changed with it.
    std::vector<std::string> args = {"--ped", "t.ped", "--dat", "t.dat", "--ibd", "t.ibd", "--trait", "QT",
                                     "--covariates", "AGE"};
    // Relative to the folder the program runs in; run_import passes it as the last argument.
    std::string folder = "out";
};

// Writes the inputs into dir and runs tvcimport with dir as its working folder. The names on the
// command line are therefore relative, and messages can be expected to say "t.ped" or "t.ibd"
// without the path of the temporary folder.
RunResult run_import(const TempDir& dir, const Import& in)
{
    write_file(dir.file("t.dat"), in.dat);
    write_file(dir.file("t.ped"), in.ped);
    write_file(dir.file("t.ibd"), in.ibd);
    std::vector<std::string> argv = {TVCIMPORT_BINARY};
    argv.insert(argv.end(), in.args.begin(), in.args.end());
    // An empty map means no --map at all, so the MARKER column has to hold positions in cM.
    if (!in.map.empty()) {
        write_file(dir.file("t.map"), in.map);
        argv.insert(argv.end(), {"--map", "t.map"});
    }
    // After the options, as the program refuses an option that follows the output folder.
    argv.push_back(in.folder);
    return run_program(argv, dir.path);
}

// The unchanged Import against the expected texts above, one file at a time, so that a failure
// names the file and the value that moved.
TEST(Tvcimport, HandMadePedigreeBecomesTheDataSetValueByValue)
{
    TempDir dir;
    RunResult r = run_import(dir, Import{});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Just the first line of the summary is compared. The eight "x" are trait and covariate of the
    // three parents of F1, 3 x 2 = 6, and the trait of the two parents of F2, whose ages are
    // given; the one "NA" is the age of individual 14. The codes that did not occur are listed
    // with 0.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "tvcimport: 3 families, 6 individuals with the trait, 3 positions written to out; missing values: 8 "
              "\"x\", 0 \"X\", 0 \".\", 1 \"NA\", 0 \"-99.999\"\n");
    std::string out = dir.file("out") + "/";
    // The complete list, so that an additional or a left-over temporary file in the data set fails
    // the test too.
    EXPECT_EQ(folder_entries(dir.file("out")),
              (std::vector<std::string>{"ibd_001.txt.gz", "ibd_002.txt.gz", "ibd_003.txt.gz", "ids.tsv", "map.txt",
                                        "mibd.txt", "names.tsv", "pheno.txt", "pheno_info.txt"}));
    EXPECT_EQ(read_file(out + "names.tsv"), "FIELD\tINDEX\tNAME\ntrait\t1\tQT\ncovariate\t1\tAGE\n");
    EXPECT_EQ(read_file(out + "pheno_info.txt"), kExpectedInfo);
    EXPECT_EQ(read_file(out + "pheno.txt"), kExpectedPheno);
    EXPECT_EQ(read_file(out + "mibd.txt"), kExpectedMibd);
    EXPECT_EQ(read_file(out + "map.txt"), kExpectedMap);
    EXPECT_EQ(read_file(out + "ids.tsv"), kExpectedIds);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(gunzip(out + "ibd_00" + std::to_string(k + 1) + ".txt.gz"), kExpectedPairs[k]) << "position " << k + 1;
    // Nothing beside the output folder but the inputs.
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"out", "t.dat", "t.ibd", "t.ped"}));
}

// Replaces the first occurrence of from in text; the test fails when none.
void edit(std::string& text, const std::string& from, const std::string& to)
{
    // ASSERT_NE returns from this function and not from the test that called it: the failure is
    // recorded, the text stays as it was and the caller goes on. The function has to return void
    // for ASSERT_NE to compile.
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The summary's first line after "written to out".
std::string missing_part(const std::string& out)
{
    // 14 is the length of "written to out", so the result starts at the ";" after it and stops
    // before the newline. This relies on the default output folder. Without the phrase the whole
    // console text comes back, which makes the comparison fail with something readable.
    std::size_t at = out.find("written to out");
    return at == std::string::npos ? out : out.substr(at + 14, out.find('\n') - at - 14);
}

// One spelling of a missing value, the options that go with it and the text that missing_part must
// return for it.
struct MissingCase {
    std::string value;             // in place of individual 5's trait, 2.25
    std::vector<std::string> args;  // beside the usual ones
    std::string counts;            // the summary's account
};

TEST(Tvcimport, EachMissingCodeRemovesItsValuesAndTheSummaryCountsThem)
{
    // The account of the unchanged codes when individual 5's value is none of them; a code given
    // with --missing is added after these.
    const std::string usual = "; missing values: 8 \"x\", 0 \"X\", 0 \".\", 1 \"NA\", 0 \"-99.999\"";
    // In the cases without further options, the count of the code put into the pedigree goes up by
    // one from the account above and the others stay: "NA" goes from 1 to 2, and "x", when it is
    // given again, from 8 to 9. In the last case the list is just the three codes given, in their
    // order.
    const MissingCase cases[] = {
        {"X", {}, "; missing values: 8 \"x\", 1 \"X\", 0 \".\", 1 \"NA\", 0 \"-99.999\""},
        {".", {}, "; missing values: 8 \"x\", 0 \"X\", 1 \".\", 1 \"NA\", 0 \"-99.999\""},
        {"NA", {}, "; missing values: 8 \"x\", 0 \"X\", 0 \".\", 2 \"NA\", 0 \"-99.999\""},
        {"-99.999", {}, "; missing values: 8 \"x\", 0 \"X\", 0 \".\", 1 \"NA\", 1 \"-99.999\""},
        // Another spelling of the number is the same code.
        {"-99.99900", {}, "; missing values: 8 \"x\", 0 \"X\", 0 \".\", 1 \"NA\", 1 \"-99.999\""},
        {"-9", {"--missing", "-9"}, usual + ", 1 \"-9\""},
        // A code given again is counted once, where it first stands.
        {"x", {"--missing", "NA", "--missing", "x"}, "; missing values: 9 \"x\", 0 \"X\", 0 \".\", 1 \"NA\", 0 \"-99.999\""},
        {"-9", {"--no-default-missing", "--missing", "x", "--missing", "NA", "--missing", "-9"},
         "; missing values: 8 \"x\", 1 \"NA\", 1 \"-9\""},
    };
    // A new folder for every case, since tvcimport refuses an output folder that already holds
    // files.
    for (const MissingCase& c : cases) {
        TempDir dir;
        Import in;
        // The text before the value is part of the search so that the edit hits the trait of
        // individual 5 and nothing else; the age 35 after it stays.
        edit(in.ped, "F1 5 1 3 2 2.25", "F1 5 1 3 2 " + c.value);
        in.args.insert(in.args.end(), c.args.begin(), c.args.end());
        RunResult r = run_import(dir, in);
        ASSERT_EQ(r.exit_status, 0) << c.value << ": " << r.err;
        EXPECT_EQ(missing_part(r.out), c.counts) << c.value;
        // Individual 5 is no longer scanned: 1.5, 0.75, 1.25, 3.5, 3 remain.
        EXPECT_EQ(read_file(dir.file("out/pheno.txt")), "1 1.5 30\n2 0.75 28\n3 1.25 40\n4 3.5 31\n5 3 29\n")
            << c.value;
    }
    // Without the usual codes -99.999 is a value: the scan would see it.
    TempDir dir;
    Import in;
    edit(in.ped, "F1 5 1 3 2 2.25", "F1 5 1 3 2 -99.999");
    in.args.insert(in.args.end(), {"--no-default-missing", "--missing", "x", "--missing", "NA"});
    RunResult r = run_import(dir, in);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(missing_part(r.out), "; missing values: 8 \"x\", 1 \"NA\"");
    // Individual 5 keeps identifier 2 here, with the code's number as its trait and its own age
    // 35.
    EXPECT_NE(read_file(dir.file("out/pheno.txt")).find("2 -99.999 35\n"), std::string::npos);
}

TEST(Tvcimport, SexAsACovariateIsThePedigreesColumn)
{
    // Sex 1 is 0 and 2 is 1; 0 is an unknown sex, not scanned.
    TempDir dir;
    Import in;
    // The order given here is the order of the columns in pheno.txt and of the covariates in
    // names.tsv, hence sex before AGE in the expectations below.
    in.args[9] = "sex,AGE";
    // Leaves 15 with an unknown sex. Individual 13 is then the one scanned member of F2, as 14
    // already drops out for its age.
    edit(in.ped, "F2 15 11 12 1", "F2 15 11 12 0");
    RunResult r = run_import(dir, in);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(missing_part(r.out),
              "; missing values: 8 \"x\", 0 \"X\", 0 \".\", 1 \"NA\", 0 \"-99.999\", 1 unknown sex");
    // Three families of 3, 1 and 1 scanned members. The last line gives 4 columns, the trait in
    // column 2, 2 covariates in columns 3 and 4, and the identifier in column 1. With AGE alone
    // the same line is "3 2 1 3 1".
    EXPECT_EQ(read_file(dir.file("out/pheno_info.txt")), "pheno.txt\n3\n3 1 1\n4 2 2 3 4 1\n");
    EXPECT_EQ(read_file(dir.file("out/pheno.txt")), "1 1.5 0 30\n2 2.25 1 35\n3 0.75 0 28\n4 1.25 1 40\n5 3.5 1 31\n");
    EXPECT_EQ(read_file(dir.file("out/names.tsv")),
              "FIELD\tINDEX\tNAME\ntrait\t1\tQT\ncovariate\t1\tsex\ncovariate\t2\tAGE\n");
}

// Checks that rows of the other chromosome are passed over within a family, that the markers are
// placed by the map's positions whatever the order of its lines, and that the label comes from the
// digits of "chr7".
TEST(Tvcimport, OneChromosomeOfAGenomeWideTableThroughAMap)
{
    // Each family's rows hold two chromosomes; the map lists the markers out
    // of order under a header, chromosome 7 as chr7. The table is
    // gzip-compressed, and an empty output folder is filled.
    TempDir dir;
    Import in;
    const char* chr2[3] = {"D2S1", "D2S2", "D2S3"};
    const char* chr7[3] = {"D7S1", "D7S2", "D7S3"};
    // The two chromosomes carry the same probabilities under different marker names, so the pair
    // files alone could not tell them apart; the positions in map.txt show that chromosome 7 was
    // taken.
    in.ibd = kHeader + ibd_rows(chr2, "F1") + ibd_rows(chr7, "F1") + ibd_rows(chr2, "F2") + ibd_rows(chr7, "F2");
    in.map = "CHROMOSOME MARKER POSITION\nchr7 D7S3 31.5\n2 D2S1 4\nchr7 D7S1 10.25\n2 D2S2 8\nchr7 D7S2 20\n"
             "2 D2S3 9\n";
    // The plain table is written so that gzip_file can compress it, and the compressed bytes are
    // then read back into in.ibd. run_import writes them as t.ibd, a name without .gz, so the
    // import must recognise the compression from the content.
    write_file(dir.file("t.ibd"), in.ibd);
    gzip_file(dir.file("t.ibd"));
    in.ibd = read_file(dir.file("t.ibd.gz"));
    in.args.insert(in.args.end(), {"--chromosome", "7"});
    // An output folder that exists is accepted as long as it is empty;
    // AFolderWithFilesIsNeverReplaced covers the other case.
    fs::create_directory(dir.file("out"));
    RunResult r = run_import(dir, in);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The map file lists D7S3 at 31.5 first, but the positions are numbered by increasing cM:
    // 10.25, 20, 31.5.
    EXPECT_EQ(read_file(dir.file("out/map.txt")), "7 1 10.25\n7 2 20\n7 3 31.5\n");
    // The map's name of the chromosome names the label.
    EXPECT_EQ(read_file(dir.file("out/names.tsv")),
              "FIELD\tINDEX\tNAME\ntrait\t1\tQT\ncovariate\t1\tAGE\nchromosome\t7\tchr7\n");
    // kExpectedMibd + 1 skips the first character, the label 1, and "7" takes its place; the rest
    // of the file does not depend on the chromosome.
    EXPECT_EQ(read_file(dir.file("out/mibd.txt")), std::string("7") + (kExpectedMibd + 1));
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(gunzip(dir.file("out/ibd_00" + std::to_string(k + 1) + ".txt.gz")), kExpectedPairs[k]);
}

// A table written with positions in its MARKER column, as multipoint
// programs write a grid, read with the map of named markers that the program
// was given: one chromosome, then a genome-wide table of one block of rows per
// chromosome. The map lists chromosome 2 first and holds a chromosome 3 that
// no marker of the .dat lies on.
TEST(Tvcimport, PositionsInATableWithAMapOneBlockPerChromosome)
{
    // Three decimals, so the import must read these as numbers: map.txt is expected to hold 0,
    // 12.5 and 25.
    const char* chr1[3] = {"0.000", "12.500", "25.000"};
    const char* chr2[3] = {"0.000", "30.000", "60.000"};
    Import one;
    // With the default .dat the pedigree has just the marker D1S1, so chromosome 1 is the one
    // chromosome expected in the table and one block of rows is right, although the map names
    // three chromosomes. Position 12.5 is no marker of the map: the table's positions need not be
    // those of markers.
    one.ibd = ibd_table(chr1);
    one.map = "CHR MARKER CM\n2 D2S1 0\n2 D2S9 60\n1 D1S1 0\n1 D1S5 25\n3 D3S1 0\n";
    // A second marker, on chromosome 2, in the pedigree.
    Import genome = one;
    // The added marker puts chromosome 2 into the pedigree, so the table must now hold two blocks.
    // It stands after DISEASE, which is why its two alleles go at the end of each .ped line below.
    genome.dat = "T QT\nC AGE\nM D1S1\nA DISEASE\nM D2S1\n";
    genome.ped.clear();
    std::istringstream lines(kPed);
    for (std::string line; std::getline(lines, line);)
        genome.ped += line + " 1 2\n";
    // The families begin again for the second chromosome, which is how a new block is told from a
    // family's next position. This differs from the preceding test, where each family's rows hold
    // both chromosomes in turn.
    genome.ibd = kHeader + ibd_rows(chr1, "F1") + ibd_rows(chr1, "F2") + ibd_rows(chr2, "F1") + ibd_rows(chr2, "F2");
    struct Case {
        // A pointer to one of the imports above; the loop copies it before adding --chromosome, so
        // the cases do not affect one another.
        const Import* in;
        const char* chromosome;
        const char* map;
    };
    // The blocks follow the chromosomes' numbers and not the order of the map's lines. The map
    // lists chromosome 2 first, yet the first block, with 0, 12.5 and 25, belongs to chromosome 1.
    const Case cases[] = {{&one, "1", "1 1 0\n1 2 12.5\n1 3 25\n"},
                          {&genome, "1", "1 1 0\n1 2 12.5\n1 3 25\n"},
                          {&genome, "2", "2 1 0\n2 2 30\n2 3 60\n"}};
    for (const Case& c : cases) {
        TempDir dir;
        Import in = *c.in;
        in.args.insert(in.args.end(), {"--chromosome", c.chromosome});
        RunResult r = run_import(dir, in);
        ASSERT_EQ(r.exit_status, 0) << c.chromosome << ": " << r.err;
        EXPECT_EQ(read_file(dir.file("out/map.txt")), c.map);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(gunzip(dir.file("out/ibd_00" + std::to_string(k + 1) + ".txt.gz")), kExpectedPairs[k]);
    }

    // --chromosome all: each chromosome's data set in a folder of its own,
    // the files of an import of that chromosome alone, and a map of all.
    TempDir all;
    Import every = genome;
    every.args.insert(every.args.end(), {"--chromosome", "all"});
    RunResult r = run_import(all, every);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(folder_entries(all.file("out")), (std::vector<std::string>{"chr1", "chr2", "map.txt"}));
    // The joint map is the two chromosomes' maps one after the other by number. Chromosome 3 adds
    // nothing, as no marker of the .dat lies on it.
    EXPECT_EQ(read_file(all.file("out/map.txt")), std::string(cases[1].map) + cases[2].map);
    for (const char* chromosome : {"1", "2"}) {
        TempDir dir;
        Import in = genome;
        in.args.insert(in.args.end(), {"--chromosome", chromosome});
        ASSERT_EQ(run_import(dir, in).exit_status, 0);
        std::string folder = all.file(std::string("out/chr") + chromosome);
        // The lists of names are compared first, since the loop after this walks the single
        // import's files and would not notice an additional one in the joint import's folder.
        EXPECT_EQ(folder_entries(folder), folder_entries(dir.file("out")));
        for (const std::string& name : folder_entries(dir.file("out")))
            EXPECT_EQ(read_file(folder + "/" + name), read_file(dir.file("out/" + name))) << chromosome << " " << name;
    }

    // A block too many, and a chromosome that no block holds. The second
    // block begins after the header and the 15 and 12 pairs of F1 and F2 at
    // three positions.
    Import extra = genome;
    // F1 alone is enough for a third block, because the family's rows start again after those of
    // F2.
    extra.ibd += ibd_rows(chr2, "F1");
    Import absent = genome;
    absent.args.insert(absent.args.end(), {"--chromosome", "3"});
    const std::string blocks = " blocks of rows (the families' rows begin again on line 83)";
    const std::pair<const Import*, std::string> bad[] = {
        {&extra, "t.ibd holds 3" + blocks +
                     ", but t.map has 2 chromosomes with markers of the pedigree; a table of several chromosomes "
                     "holds one block a chromosome, in the order of their numbers"},
        {&absent, "t.ibd holds 2" + blocks + ", one for each chromosome of t.map, and none is chromosome 3"},
    };
    for (const auto& [in, expected] : bad) {
        TempDir dir;
        RunResult refused = run_import(dir, *in);
        EXPECT_EQ(refused.exit_status, 1) << expected;
        EXPECT_EQ(refused.err, "tvcimport: " + expected + "\n");
        EXPECT_FALSE(fs::exists(dir.file("out")));
    }
}

// --- A scan of the imported set equals a scan of the same data written directly.

// Sibships of three beside the hand-made families, so that the scan has
// enough families to fit: parents 1 and 2 without phenotypes, children 3, 4, 5.
constexpr int kSibships = 16;
// Probabilities for the pairs of the sibships; kSibIbd holds P1/2 + P2 of the entry with the same
// index, for example 0.5/2 + 0.5 = 0.75 for the last. The two arrays must be changed together, or
// the imported and the directly written data would differ.
const char* const kSibP[6] = {"0.25 0.5 0.25", "0 0 1", "1 0 0", "0 1 0", "0.5 0.5 0", "0 0.5 0.5"};
const char* const kSibIbd[6] = {"0.5", "1", "0", "0.5", "0.25", "0.75"};

// Chooses an entry of kSibP and kSibIbd for the pair a, b of sibship s at position k. Both writers
// of the data call it, so they agree without sharing a table. Sibship 1 with the pair 3, 4 gives
// 19 % 6 = 1 at the first position, 23 % 6 = 5 at the second and 27 % 6 = 3 at the third, so the
// IBD runs 1, 0.75, 0.5. The product a * b makes the order of the pair irrelevant.
int sib_pattern(int s, int k, int a, int b)
{
    return (s * 7 + k * 3 + a * b + (s % 3) * k) % 6;
}

// The trait as text, equal in both data sets to the last digit. v counts steps of 0.05: for s = 1,
// m = 3 it is (37 + 33 + 50) % 97 + 3 = 26, which gives 26 / 20 = 1 and the remainder 6 x 5 = 30
// hundredths, hence "1.30". Building the digits from integers avoids the rounding of a printed
// double.
std::string sib_trait(int s, int m)
{
    // Fixed decimals, some of them shared, with a family effect.
    int v = (s * 37 + m * 11 + (s % 4) * 50) % 97 + 3 * s;
    return std::to_string(v / 20) + "." + std::to_string(v % 20 * 5 / 10) + std::to_string(v % 20 * 5 % 10);
}

// Rows to append to the .ped and to the IBD table of an Import; neither has a header.
struct Sibships {
    std::string ped, ibd;
};

// The parents' trait and age are x, so just the three children are scanned, and the table needs no
// parent-child rows. Families are named S1 to S16, which keeps them apart from F1 to F3.
Sibships sibships()
{
    Sibships out;
    for (int s = 1; s <= kSibships; s++) {
        std::string fam = "S" + std::to_string(s);
        out.ped += fam + " 1 0 0 1 x x 0 0 0\n" + fam + " 2 0 0 2 x x 0 0 0\n";
        for (int m = 3; m <= 5; m++)
            out.ped += fam + " " + std::to_string(m) + " 1 2 " + std::to_string(1 + m % 2) + " " + sib_trait(s, m) +
                       " " + std::to_string(20 + (s * m) % 23) + " 1 2 1\n";
        // The same layout as ibd_rows: the position outside, the pairs inside, and the whole
        // family together. Another order would be refused as a family whose rows are apart or do
        // not run along the chromosome.
        for (int k = 0; k < 3; k++) {
            std::string at = std::string(" ") + kMarkers[k] + " ";
            for (int m = 1; m <= 5; m++)
                out.ibd += fam + " " + std::to_string(m) + " " + std::to_string(m) + at + kSelf + "\n";
            // a < b lists a pair of children once, as a second row for a pair at a marker is an
            // error.
            for (int a = 3; a <= 5; a++)
                for (int b = a + 1; b <= 5; b++)
                    out.ibd += fam + " " + std::to_string(a) + " " + std::to_string(b) + at +
                               kSibP[sib_pattern(s, k, a, b)] + "\n";
        }
    }
    return out;
}

// The same data in tvcscan's own files, laid out otherwise than tvcimport
// lays them out: records trait, age, identifier; identifiers counted down
// from the map size; pair files named after the positions.
void write_direct(const TempDir& dir)
{
    // Six hand-made individuals and 16 x 3 children make 54. This is the identifier count in
    // mibd.txt and the top of the reversed numbering.
    const int n = 6 + 3 * kSibships;
    // Turns the identifier that tvcimport gives into the one used here: 1 becomes 54 and 54
    // becomes 1. Equal scans then show that the results do not hang on the numbering.
    auto id = [&](int imported) { return std::to_string(n + 1 - imported); };
    std::ostringstream info, pheno, mibd;
    // 3 + 16 = 19 families, followed by their sizes in the order of the records: 3, 1 and 2 for
    // the hand-made ones, then sixteen times 3.
    info << "records.txt\n" << 3 + kSibships << "\n3 1 2";
    for (int s = 1; s <= kSibships; s++)
        info << " 3";
    // Three columns, the trait in column 1, one covariate in column 2 and the identifier in column
    // 3, where the imported set has them in 2, 3 and 1.
    info << "\n3 1 1 2 3\n";
    // Trait and age of kExpectedPheno in the same order, so index i belongs to the imported
    // identifier i + 1.
    const char* hand[6][2] = {{"1.5", "30"}, {"2.25", "35"}, {"0.75", "28"}, {"1.25", "40"}, {"3.5", "31"}, {"3", "29"}};
    for (int i = 0; i < 6; i++)
        pheno << hand[i][0] << " " << hand[i][1] << " " << id(i + 1) << "\n";
    // 6 + 3 * (s - 1) + m - 2 is the imported identifier of child m: sibship 1 has 7, 8 and 9, and
    // sibship 16 ends with 52 + 2 = 54. The expressions for trait and age must stay the same as in
    // sibships().
    for (int s = 1; s <= kSibships; s++)
        for (int m = 3; m <= 5; m++)
            pheno << sib_trait(s, m) << " " << 20 + (s * m) % 23 << " " << id(6 + 3 * (s - 1) + m - 2) << "\n";
    write_file(dir.file("info.txt"), info.str());
    write_file(dir.file("records.txt"), pheno.str());
    mibd << "1 1 3 " << n << "\n";
    for (int k = 0; k < 3; k++) {
        std::string name = "at_" + std::string(kMarkers[k]) + "_cM";
        mibd << name << ".gz\n";
        std::ostringstream pairs;
        std::istringstream hand_pairs(kExpectedPairs[k]);
        int a, b;
        std::string ibd, kin;
        // The expected pair lines are reused with their identifiers reversed. Since a <= b, id(b)
        // is the smaller of the two and is written first.
        while (hand_pairs >> a >> b >> ibd >> kin)
            pairs << id(b) << " " << id(a) << " " << ibd << " " << kin << "\n";
        for (int s = 1; s <= kSibships; s++) {
            // Imported identifier of child 3 of the sibship; children 4 and 5 follow it, hence the
            // offsets x - 3 and y - 3.
            int first = 6 + 3 * (s - 1) + 1;
            for (int x = 3; x <= 5; x++) {
                pairs << id(first + x - 3) << " " << id(first + x - 3) << " 1 1\n";
                for (int y = x + 1; y <= 5; y++)
                    pairs << id(first + y - 3) << " " << id(first + x - 3) << " " << kSibIbd[sib_pattern(s, k, x, y)]
                          << " 0.5\n";
            }
        }
        // The plain file is compressed by gzip_file, and mibd.txt lists it under the name with
        // .gz.
        write_file(dir.file(name), pairs.str());
        gzip_file(dir.file(name));
    }
    write_file(dir.file("mibd.txt"), mibd.str());
}

// The console without its closing time, which may differ between runs.
std::string without_time(const std::string& console)
{
    // When "END!Time" does not occur, find gives npos and substr returns the whole console, so two
    // such texts are still compared in full.
    return console.substr(0, console.find("END!Time"));
}

// The second data set does not pass through tvcimport, which makes it an independent check of the
// imported one: the same numbers must come out although the columns, the identifiers and the file
// names differ.
TEST(Tvcimport, ScanOfTheImportedSetEqualsAScanOfTheSameDataWrittenDirectly)
{
    TempDir imported, direct;
    Import in;
    Sibships extra = sibships();
    in.ped += extra.ped;
    in.ibd += extra.ibd;
    RunResult r = run_import(imported, in);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    write_direct(direct);

    // The scan command that the import prints, run by a shell from the
    // folder the import ran in, as a user pastes it.
    const std::string said = "Scan it with: ";
    std::size_t at = r.out.find(said);
    ASSERT_NE(at, std::string::npos) << r.out;
    // From the end of the phrase to the end of that line, so the command must be printed on one
    // line.
    std::string command = r.out.substr(at + said.size(), r.out.find('\n', at) - at - said.size());
    // The path to the scan program has to be absolute, because the command first changes into the
    // output folder, where a relative path would no longer lead to it.
    EXPECT_EQ(command.rfind("cd out && /", 0), 0u) << command;
    std::string out = imported.file("out");
    // Started in the folder of the import, against which "cd out" is resolved; the results then
    // lie in out, where they are read below.
    RunResult a = run_program({"/bin/sh", "-c", command}, imported.path);
    RunResult b = run_program({TVCSCAN_BINARY, "info.txt", "mibd.txt", "trans.txt", "lrt.txt"}, direct.path);
    ASSERT_EQ(a.exit_status, 0) << a.out << a.err;
    ASSERT_EQ(b.exit_status, 0) << b.out << b.err;
    std::string lrt = read_file(out + "/lrt.txt");
    // Compared as text, to the last digit, and not within a tolerance.
    EXPECT_EQ(lrt, read_file(direct.file("lrt.txt")));
    EXPECT_EQ(read_file(out + "/trans.txt"), read_file(direct.file("trans.txt")));
    EXPECT_EQ(without_time(a.out), without_time(b.out));
    // Three positions whose statistics differ: the pair values reached the fits.
    std::istringstream lines(lrt);
    std::string line;
    std::vector<std::string> statistics;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string label, position, statistic;
        fields >> label >> position >> statistic;
        statistics.push_back(statistic);
    }
    // One line for each of the three positions. Without this check the comparison after it could
    // read past the end of the vector.
    ASSERT_EQ(statistics.size(), 3u) << lrt;
    EXPECT_TRUE(statistics[0] != statistics[1] || statistics[1] != statistics[2]) << lrt;

    // The report places the positions with the imported map.
    RunResult report = run_program({TVCREPORT_BINARY, "--map", "map.txt", "lrt.txt", "trans.txt", "report"}, out);
    // The report reads lrt.txt and trans.txt of the scan above, so it must run after it and in the
    // same folder.
    ASSERT_EQ(report.exit_status, 0) << report.err;
    std::istringstream table(read_file(out + "/report.tsv"));
    std::vector<std::string> cm;
    std::getline(table, line);
    // Pins the first three columns, which the loop below reads by their order.
    EXPECT_EQ(line.rfind("LABEL\tPOS\tCM\t", 0), 0u) << line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string label, position, cm_text;
        fields >> label >> position >> cm_text;
        cm.push_back(label + " " + position + " " + cm_text);
    }
    // Label and position number come from the scan, the cM from the imported map.txt; the three
    // rows are the lines of kExpectedMap.
    EXPECT_EQ(cm, (std::vector<std::string>{"1 1 0", "1 2 12.5", "1 3 25"}));
}

// --- Bad input.

using Row = std::vector<std::string>;

// Splits at blanks, where runs of them count as one and an empty line gives no fields. Callers
// that index the result have to know its length.
Row fields_of(const std::string& line)
{
    std::istringstream in(line);
    Row fields;
    std::string field;
    while (in >> field)
        fields.push_back(field);
    return fields;
}

// Applies change to the fields of every row after the table's header;
// rows for which it returns false are dropped.
template <typename Change>
void edit_rows(std::string& text, Change change)
{
    // The fields are joined again with single blanks, so the change may also add or remove fields.
    // Rows dropped here move the later ones up, which is why line numbers have to be looked up in
    // the text after the edit.
    std::istringstream lines(text);
    std::string line, out;
    for (int n = 1; std::getline(lines, line); n++) {
        Row fields = fields_of(line);
        if (n > 1 && !change(fields))
            continue;
        for (std::size_t i = 0; i < fields.size(); i++)
            out += (i > 0 ? " " : "") + fields[i];
        out += "\n";
    }
    text = out;
}

// The number of the first line whose fields match.
template <typename Match>
int line_where(const std::string& text, Match match)
{
    // Counts from 1 and includes the header, as the program's messages do. Without a match the
    // test is marked as failed and 0 is returned, a line number that no message can contain.
    std::istringstream lines(text);
    std::string line;
    for (int n = 1; std::getline(lines, line); n++)
        if (match(fields_of(line)))
            return n;
    ADD_FAILURE() << "no line matches";
    return 0;
}

std::string line_number(int n)
{
    return std::to_string(n);
}

// The number of the last line of text.
std::string last_line(const std::string& text)
{
    // Counts newlines, so the text has to end with one for this to be the number of its last line.
    return std::to_string(std::count(text.begin(), text.end(), '\n'));
}

// A null pointer matches whatever stands in that field. The size is checked first, so a row that
// has lost its last probability can still be found, while short lines do not match. The order of
// id1 and id2 counts here, unlike in the import.
bool is_row(const Row& f, const char* family, const char* id1, const char* id2, const char* marker)
{
    return f.size() >= 4 && f[0] == family && (id1 == nullptr || f[1] == id1) && (id2 == nullptr || f[2] == id2) &&
           (marker == nullptr || f[3] == marker);
}

// The number of the first row of family (and id1, id2, marker when not null).
std::string row_line(const std::string& text, const char* family, const char* id1, const char* id2,
                     const char* marker)
{
    // To be called on the spoiled table and not on the original, as the edit may have changed the
    // numbers.
    return line_number(line_where(text, [&](const Row& f) { return is_row(f, family, id1, id2, marker); }));
}

// Gives the three positions of the table marker names.
void name_markers(std::string& ibd, const char* a, const char* b, const char* c)
{
    // Rows with neither the first nor the second position get the third name, so this has to run
    // before another edit changes the MARKER column.
    edit_rows(ibd, [&](Row& f) {
        f[3] = f[3] == kMarkers[0] ? a : f[3] == kMarkers[1] ? b : c;
        return true;
    });
}

// 13 and 15 of F2 as MZ twins (a Z field after the others): twice their
// kinship is 1 and their IBD proportion 1 at every position, from rows that
// say so or from no rows; a row that says otherwise is refused.
TEST(Tvcimport, MzTwinsHaveKinshipOneAndIbdOne)
{
    Import in;
    // Cuts off the last line "E\n", two characters, and puts the zygosity field in its place. It
    // becomes field 11 of the .ped lines, the number named in the last message of this test.
    in.dat = std::string(kDat).substr(0, std::string(kDat).size() - 2) + "Z ZYG\n";
    in.ped.clear();
    std::istringstream lines(kPed);
    // 13 and 15 get the value 1, which makes them twins of each other, and the other members get
    // 0.
    for (std::string line; std::getline(lines, line);)
        in.ped += line + (line.rfind("F2 13 ", 0) == 0 || line.rfind("F2 15 ", 0) == 0 ? " 1\n" : " 0\n");
    // Twins must have the same sex, and 13 has sex 2 while 15 has sex 1 in the usual pedigree.
    edit(in.ped, "F2 15 11 12 1", "F2 15 11 12 2");
    // Copied before the rows are edited, so this import still gives the twins the probabilities of
    // ordinary sibs.
    Import refused = in;
    Import other_sex = in;
    edit(other_sex.ped, "F2 13 11 12 2", "F2 13 11 12 1");
    edit_rows(in.ibd, [](Row& f) {
        if (!is_row(f, "F2", "13", "15", nullptr))
            return true;
        f[4] = "0";
        f[5] = "0";
        f[6] = "1";
        // Drops the twins' row at the second position and keeps it, now with P2 = 1, at the other
        // two. One import thus covers both permitted forms: for other scanned pairs a missing row
        // is an error.
        return f[3] != kMarkers[1];
    });
    TempDir dir;
    RunResult r = run_import(dir, in);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    for (int k = 0; k < 3; k++) {
        // The expected pairs stay as they were but for the line of 5 and 6, that is 13 and 15,
        // whose IBD and twice the kinship both become 1.
        std::string expected = kExpectedPairs[k];
        std::size_t at = expected.find("5 6 ");
        expected.replace(at, expected.find('\n', at) - at, "5 6 1 1");
        EXPECT_EQ(gunzip(dir.file("out/ibd_00" + std::to_string(k + 1) + ".txt.gz")), expected) << k + 1;
    }

    TempDir other;
    r = run_import(other, refused);
    EXPECT_EQ(r.exit_status, 1);
    // Their first row has the probabilities 0.125, 0.375 and 0.5, hence 0.375/2 + 0.5 = 0.6875 in
    // the message.
    EXPECT_EQ(r.err, "tvcimport: t.ibd line " + row_line(refused.ibd, "F2", "13", "15", nullptr) +
                         ": \"13\" and \"15\" of family \"F2\" are MZ twins in t.ped and share both alleles at "
                         "every position, but the row gives them an IBD proportion of 0.6875\n");

    TempDir third;
    r = run_import(third, other_sex);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tvcimport: t.ped line 12, field 5 (sex): \"15\" has sex 2 but \"13\" (line 10) of family \"F2\", "
                     "with the value \"1\" of MZ twins in field 11 (ZYG), has sex 1\n");
}

// One way to spoil a good import. The expected message is returned by the function that does the
// damage, because its line numbers often have to be found in the spoiled text.
struct BadInput {
    const char* name;
    // Spoils the import and returns the error line expected after "tvcimport: ".
    std::string (*spoil)(Import&);
};

// The functions capture nothing, so they convert to the plain function pointer of BadInput. An
// entry should break one rule and leave the rest of the import good, or another check might report
// first.
const BadInput kBadInputs[] = {
    {"trait not in the .dat",
     [](Import& in) {
         in.args[7] = "BMI";
         return std::string("t.dat has no field \"BMI\" (--trait)");
     }},
    {"covariate not in the .dat",
     [](Import& in) {
         // In capitals this is an ordinary field name, looked up in the .dat; the pedigree's own
         // column is asked for with "sex" in small letters.
         in.args[9] = "AGE,SEX";
         return std::string("t.dat has no field \"SEX\" (--covariates)");
     }},
    {"trait names a marker",
     [](Import& in) {
         in.args[7] = "D1S1";
         return std::string("t.dat line 3, field 1 (code): \"D1S1\" is a marker (M), but --trait needs a "
                            "quantitative trait or covariate (T or C)");
     }},
    {"unknown .dat code",
     [](Import& in) {
         edit(in.dat, "A DISEASE", "Q DISEASE");
         return std::string("t.dat line 4, field 1 (code): \"Q\" is not a field code (A, T, C, M, S, Z or E)");
     }},
    {".ped line with a field too few",
     [](Import& in) {
         edit(in.ped, "F1 5 1 3 2 2.25 35 1 1 2", "F1 5 1 3 2 2.25 35 1 1");
         return std::string("t.ped line 5: 9 fields, but t.dat describes 10 (family, individual, father, mother, "
                            "sex, then its fields)");
     }},
    {"parent not in the family",
     [](Import& in) {
         // There is an individual 12, but in F2: parents are looked up within the family of the
         // line.
         edit(in.ped, "F1 6 2 3", "F1 6 12 3");
         return std::string("t.ped line 6, field 3 (father): \"12\" is not a member of family \"F1\"");
     }},
    {"pedigree loop",
     [](Import& in) {
         // Individual 4 has father 1, so giving 1 the father 4 closes a circle of two.
         edit(in.ped, "F1 1 0 0", "F1 1 4 0");
         return std::string("t.ped line 1, field 3 (father): individual \"1\" of family \"F1\" is their own ancestor");
     }},
    {"trait value not a number",
     [](Import& in) {
         edit(in.ped, "2.25", "2,25");
         return std::string("t.ped line 5, field 6 (QT): \"2,25\" is not a finite number (missing codes: x X . NA "
                            "-99.999)");
     }},
    {"a usual missing code with --no-default-missing",
     [](Import& in) {
         in.args.insert(in.args.end(), {"--no-default-missing", "--missing", "x"});
         return std::string("t.ped line 11, field 7 (AGE): \"NA\" is not a finite number (missing codes: x)");
     }},
    {"a sex that is no sex code",
     [](Import& in) {
         in.args[9] = "AGE,sex";
         edit(in.ped, "F1 5 1 3 2", "F1 5 1 3 F");
         return std::string("t.ped line 5, field 5 (sex): \"F\" is not a sex (1 or 2, 0 when unknown; missing "
                            "codes: x X . NA -99.999)");
     }},
    {"IBD row of a family not in the .ped",
     [](Import& in) {
         // Renames just the first row of F2, so the message must point to that row; the flag keeps
         // the other rows as they are.
         bool done = false;
         edit_rows(in.ibd, [&](Row& f) {
             if (!done && f[0] == "F2") {
                 f[0] = "F9";
                 done = true;
             }
             return true;
         });
         return "t.ibd line " + line_number(line_where(in.ibd, [](const Row& f) { return f[0] == "F9"; })) +
                ", field 1 (FAMILY): family \"F9\" is not in t.ped";
     }},
    {"IBD row of an individual not in the .ped",
     [](Import& in) {
         edit_rows(in.ibd, [](Row& f) {
             if (is_row(f, "F1", "4", "6", "12.5"))
                 f[2] = "7";
             return true;
         });
         return "t.ibd line " + row_line(in.ibd, "F1", "4", "7", nullptr) +
                ", field 3 (ID2): individual \"7\" is not in family \"F1\" of t.ped";
     }},
    {"probabilities that do not add up to 1",
     [](Import& in) {
         // 0.25 + 0.5 + 0.2515 = 1.0015 is refused, where the usual table has a row adding up to
         // 1.0001 that is accepted. The two values enclose the tolerance.
         edit_rows(in.ibd, [](Row& f) {
             if (is_row(f, "F1", "5", "4", "0"))
                 f[6] = "0.2515";
             return true;
         });
         return "t.ibd line " + row_line(in.ibd, "F1", "5", "4", "0") +
                ", fields 5, 6 and 7 (P0, P1, P2): the probabilities add up to 1.0015, not 1";
     }},
    {"probability outside [0, 1]",
     [](Import& in) {
         // -0.5 + 1.5 + 0 still adds up to 1, so the range of the single values has to catch this
         // and not the sum.
         edit_rows(in.ibd, [](Row& f) {
             if (is_row(f, "F1", "4", "6", "0")) {
                 f[4] = "-0.5";
                 f[5] = "1.5";
             }
             return true;
         });
         return "t.ibd line " + row_line(in.ibd, "F1", "4", "6", "0") +
                ", field 5 (P0): \"-0.5\" is not a probability in [0, 1]";
     }},
    {"probability not a number",
     [](Import& in) {
         edit_rows(in.ibd, [](Row& f) {
             if (is_row(f, "F1", "4", "6", "0"))
                 f[6] = "none";
             return true;
         });
         return "t.ibd line " + row_line(in.ibd, "F1", "4", "6", "0") +
                ", field 7 (P2): \"none\" is not a number";
     }},
    {"positions that differ between families",
     [](Import& in) {
         // The whole position is renamed for F2, which keeps its rows in order and complete; what
         // is wrong is just the difference from F1, the family whose positions set the pattern.
         edit_rows(in.ibd, [](Row& f) {
             if (is_row(f, "F2", nullptr, nullptr, "12.5"))
                 f[3] = "13";
             return true;
         });
         return "t.ibd line " + row_line(in.ibd, "F2", nullptr, nullptr, "13") +
                ", field 4 (MARKER): family \"F2\" has marker \"13\" at position 2, where family \"F1\" has marker "
                "\"12.5\"";
     }},
    {"a family with a position too few",
     [](Import& in) {
         // The missing position shows when the family's rows end, here at the end of the table, so
         // the message names the last line that is left.
         edit_rows(in.ibd, [](Row& f) { return !is_row(f, "F2", nullptr, nullptr, "25"); });
         return "t.ibd line " + last_line(in.ibd) +
                ": the rows of family \"F2\" end after 2 positions, at marker \"12.5\"; family \"F1\" has 3 positions";
     }},
    {"a family with a position too many",
     [](Import& in) {
         in.ibd += "F2 13 13 30 0 0 1\n";
         return "t.ibd line " + last_line(in.ibd) +
                ", field 4 (MARKER): family \"F2\" lists marker \"30\" after the 3 positions of family \"F1\", which "
                "end with marker \"25\"";
     }},
    {"no row for a pair of scanned members",
     [](Import& in) {
         // A missing row has no line of its own, so the message gives the range of the family's
         // rows at that marker: from its first row there to the row before the next marker.
         edit_rows(in.ibd, [](Row& f) { return !is_row(f, "F1", "4", "6", "12.5"); });
         int first = line_where(in.ibd, [](const Row& f) { return is_row(f, "F1", nullptr, nullptr, "12.5"); });
         int next = line_where(in.ibd, [](const Row& f) { return is_row(f, "F1", nullptr, nullptr, "25"); });
         return "t.ibd lines " + line_number(first) + "-" + line_number(next - 1) +
                ": family \"F1\" has no row for the pair \"4\" \"6\" at marker \"12.5\" (position 2)";
     }},
    {"a pair listed twice",
     [](Import& in) {
         // The first match is the original row; the second one, a line further on, is the row to
         // be reported, hence the + 1.
         edit(in.ibd, "F1 4 6 12.5 1 0 0\n", "F1 4 6 12.5 1 0 0\nF1 4 6 12.5 1 0 0\n");
         return "t.ibd line " +
                line_number(line_where(in.ibd, [](const Row& f) { return is_row(f, "F1", "4", "6", "12.5"); }) + 1) +
                ": a second row for the pair \"4\" \"6\" of family \"F1\" at marker \"12.5\"";
     }},
    {"rows of a family apart",
     [](Import& in) {
         // A row of F1 after those of F2. It goes back to position 0, but the message is about the
         // family being split up, with the line where its rows first began.
         in.ibd += "F1 4 4 0 0 0 1\n";
         return "t.ibd line " + last_line(in.ibd) +
                ", field 1 (FAMILY): the rows of family \"F1\" are not together; they began on line 2";
     }},
    {"an IBD row with a field too few",
     [](Import& in) {
         // Six fields remain, enough for is_row to find the line afterwards.
         edit_rows(in.ibd, [](Row& f) {
             if (is_row(f, "F1", "4", "6", "0"))
                 f.pop_back();
             return true;
         });
         return "t.ibd line " + row_line(in.ibd, "F1", "4", "6", "0") +
                ": 6 fields where the header has 7";
     }},
    {"an IBD row with an endless field",
     [](Import& in) {
         // The field is a mebibyte of zeros, a valid number in value, so its length is what is
         // refused; the message quotes the first 40 characters and not the whole field.
         edit(in.ibd, "F1 4 6 12.5 1 0 0\n", "F1 4 6 12.5 1 0 " + std::string(1 << 20, '0') + "\n");
         return "t.ibd line " +
                line_number(line_where(in.ibd, [](const Row& f) { return is_row(f, "F1", "4", "6", "12.5"); })) +
                ": a field is longer than 512 bytes (it starts \"" + std::string(40, '0') + "...\")";
     }},
    {"a header without MARKER",
     [](Import& in) {
         edit(in.ibd, "MARKER", "CM");
         return std::string("t.ibd line 1: the header has no column MARKER (FAMILY ID1 ID2 MARKER P0 P1 P2 expected)");
     }},
    {"marker names without a map",
     [](Import& in) {
         // The first data row is already refused, as no map is given that could turn a name into a
         // position.
         name_markers(in.ibd, "D1S1", "D1S2", "D1S3");
         return std::string("t.ibd line 2, field 4 (MARKER): \"D1S1\" is not a position in cM; for marker names "
                            "give their map with --map");
     }},
    {"a marker the map does not know",
     [](Import& in) {
         name_markers(in.ibd, "D1S1", "D1S2", "D1S3");
         in.map = "1 D1S1 0\n1 D1S3 40\n";
         return "t.ibd line " + line_number(line_where(in.ibd, [](const Row& f) { return f[3] == "D1S2"; })) +
                ", field 4 (MARKER): marker \"D1S2\" is not in t.map";
     }},
    {"no marker on the chromosome",
     [](Import& in) {
         // No --chromosome is given, so chromosome 1 is looked for, and the map places the table's
         // markers on chromosome 2.
         name_markers(in.ibd, "D2S1", "D2S2", "D2S3");
         in.map = "2 D2S1 0\n2 D2S2 10\n2 D2S3 20\n";
         return std::string("t.ibd has no row of a marker on chromosome 1 of t.map");
     }},
    {"a map position that is not a number",
     [](Import& in) {
         // The table itself holds positions and is good, but a map that is given is still checked.
         in.map = "1 D1S1 0\n1 D1S2 ten\n";
         return std::string("t.map line 2, field 3 (POSITION): \"ten\" is not a finite number of cM");
     }},
    {"markers in decreasing cM",
     [](Import& in) {
         // The rows of F1 now run 0, 30, 25. The message names two lines: the first row at 25 and
         // the first row at 30 that it falls behind.
         edit_rows(in.ibd, [](Row& f) {
             if (f[3] == "12.5")
                 f[3] = "30";
             return true;
         });
         return "t.ibd line " + row_line(in.ibd, "F1", nullptr, nullptr, "25") +
                ", field 4 (MARKER): marker \"25\" at 25 cM follows marker \"30\" at 30 cM (line " +
                row_line(in.ibd, "F1", nullptr, nullptr, "30") + "); a family's rows must run along the chromosome";
     }},
    {"markers in decreasing cM by the map",
     [](Import& in) {
         name_markers(in.ibd, "D1S1", "D1S2", "D1S3");
         in.map = "1 D1S1 0\n1 D1S2 40\n1 D1S3 20\n";
         return "t.ibd line " + row_line(in.ibd, "F1", nullptr, nullptr, "D1S3") +
                ", field 4 (MARKER): marker \"D1S3\" at 20 cM follows marker \"D1S2\" at 40 cM (line " +
                row_line(in.ibd, "F1", nullptr, nullptr, "D1S2") +
                "), by t.map; a family's rows must run along the chromosome";
     }},
    {"a gzip table with bytes after its member",
     [](Import& in) {
         // The size of the compressed data is also the offset of the first byte after it, counting
         // from 0, which the message has to name. A plain row appended there would be lost without
         // notice if the reader stopped at the end of the gzip member.
         in.ibd = gzip_bytes(in.ibd);
         std::string at = std::to_string(in.ibd.size());
         in.ibd += "F2 13 13 0 0 0 1\n";
         return "cannot read t.ibd: trailing bytes after the last gzip member (from byte " + at +
                " on, not gzip data)";
     }},
    {"a self pair sharing less than all its alleles",
     [](Import& in) {
         // 0.5/2 + 0 = 0.25 for an individual with itself. The three values add up to 1, so this
         // is caught by the rule for self pairs.
         edit(in.ibd, "F2 13 13 0 0 0 1\n", "F2 13 13 0 0.5 0.5 0\n");
         return "t.ibd line " + row_line(in.ibd, "F2", "13", "13", "0") +
                ": the row pairs individual \"13\" of family \"F2\" with itself, with IBD proportion P1/2 + P2 = "
                "0.25; an individual shares all of its alleles with itself (P2 = 1)";
     }},
    {"a probability in hexadecimal",
     [](Import& in) {
         // 0x1p0 is 1 in C's hexadecimal notation and would make a valid row if it were read as
         // such; the table accepts decimal numbers alone.
         edit(in.ibd, "F2 13 13 0 0 0 1\n", "F2 13 13 0 0 0 0x1p0\n");
         return "t.ibd line " + row_line(in.ibd, "F2", "13", "13", "0") + ", field 7 (P2): \"0x1p0\" is not a number";
     }},
    {"an output folder that is a device",
     [](Import& in) {
         in.folder = "/dev/null";
         return std::string("/dev/null exists and is not a folder");
     }},
    {"a family of scanned members without rows",
     [](Import& in) {
         // F3 has no rows either and is no error, having a single scanned member. Individual 14 is
         // not named because it is not scanned.
         edit_rows(in.ibd, [](Row& f) { return f[0] != "F2"; });
         return std::string("t.ibd: family \"F2\" of t.ped has no rows; its members \"13\" and \"15\" need a row at "
                            "every position");
     }},
    {"an output folder whose parent is missing",
     [](Import& in) {
         // The data set is first made in a folder beside the output folder, so the missing parent
         // shows when that one is created.
         in.folder = "missing/out";
         return std::string("cannot create a folder beside missing/out: No such file or directory");
     }},
    {"an input that cannot be read",
     [](Import& in) {
         // run_import still writes t.ibd, but the command line now names a file that does not
         // exist.
         in.args[5] = "missing.ibd";
         return std::string("cannot open missing.ibd: No such file or directory");
     }},
};

TEST(Tvcimport, EachBadInputIsOneLineAndLeavesNoOutputFolder)
{
    for (const BadInput& c : kBadInputs) {
        TempDir dir;
        Import in;
        // Before the import runs, as this call changes in and yields the message to expect.
        std::string expected = c.spoil(in);
        RunResult r = run_import(dir, in);
        EXPECT_EQ(r.exit_status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        // The whole of the error output is compared, so a second line or a further message fails
        // the test as well.
        EXPECT_EQ(r.err, "tvcimport: " + expected + "\n") << c.name;
        // Neither the folder nor a partial one beside it.
        for (const std::string& name : folder_entries(dir.path))
            EXPECT_EQ(name.rfind("t.", 0), 0u) << c.name << ": " << name << " left behind";
    }
}

// A family too large for the memory the import may use is one line, and the
// half-made folder goes: nothing is left beside the inputs.
TEST(Tvcimport, RunningOutOfMemoryIsOneLineAndLeavesNoFolder)
{
    // The shell command below caps the address space, which the sanitizer's own reservation would
    // exceed before the import began.
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    TempDir dir;
    Import in;
    in.dat = "T QT\nE\n";
    in.ped.clear();
    in.ibd = "FAMILY ID1 ID2 MARKER P0 P1 P2\n";
    // Sixteen thousand members of one family make 16000 x 16001 / 2 = 128,008,000 pairs with the
    // self pairs. The self pairs alone get rows, which keeps the input files small while the
    // number of pairs is large.
    for (int id = 1; id <= 16000; id++) {
        in.ped += "F1 " + std::to_string(id) + " 0 0 1 " + std::to_string(id % 97) + "\n";
        in.ibd += "F1 " + std::to_string(id) + " " + std::to_string(id) + " 0 0 0 1\n";
    }
    in.args = {"--ped", "t.ped", "--dat", "t.dat", "--ibd", "t.ibd", "--trait", "QT"};
    // Written here because run_import starts the program directly, and this test has to start it
    // through a shell.
    write_file(dir.file("t.dat"), in.dat);
    write_file(dir.file("t.ped"), in.ped);
    write_file(dir.file("t.ibd"), in.ibd);
    // The shell sets the limit, counted in KiB, and exec puts tvcimport in its place, so the limit
    // holds for the import and its exit status comes back unchanged. With sh -c the first argument
    // after the script is $0, here the program, and the rest are "$@".
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v 2000000 && exec \"$0\" \"$@\"", TVCIMPORT_BINARY};
    argv.insert(argv.end(), in.args.begin(), in.args.end());
    argv.push_back("out");
    RunResult r = run_program(argv, dir.path);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tvcimport: not enough memory for the import (an allocation failed)\n");
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"t.dat", "t.ibd", "t.ped"}));
}

// The file in the folder is a scan's result, which a second import into the same folder would
// otherwise cost the user.
TEST(Tvcimport, AFolderWithFilesIsNeverReplaced)
{
    TempDir dir;
    fs::create_directory(dir.file("out"));
    write_file(dir.file("out/lrt.txt"), "1 1 0.5\n");
    RunResult r = run_import(dir, Import{});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tvcimport: folder out is not empty; tvcimport writes only into a new or empty folder\n");
    EXPECT_EQ(folder_entries(dir.file("out")), std::vector<std::string>{"lrt.txt"});
    // The file must keep its content and not just its name.
    EXPECT_EQ(read_file(dir.file("out/lrt.txt")), "1 1 0.5\n");
}

struct CommandLineCase {
    std::vector<std::string> args;
    std::string err;
};

// Status 2 sets a wrong command line apart from a failed import, which exits with 1. The files
// named here do not exist in the folder, so the options must be judged before an input is opened;
// otherwise another message would come first.
TEST(Tvcimport, BadCommandLinesExitWithStatus2)
{
    const std::string help = " (tvcimport --help lists the options)\n";
    const CommandLineCase cases[] = {
        {{"--ped", "t.ped", "--dat", "t.dat", "--ibd", "t.ibd", "out"}, "tvcimport: --trait is required" + help},
        {{"--ped", "t.ped", "--dat", "t.dat", "--trait", "QT", "out"}, "tvcimport: --map (or --ibd) is required" + help},
        {{"--ped", "t.ped", "--dat", "t.dat", "--ibd", "t.ibd", "--trait", "QT"},
         "tvcimport: no output folder given" + help},
        {{"--pedigree", "t.ped", "out"}, "tvcimport: unknown option \"--pedigree\"" + help},
        {{"--chromosome", "X", "out"}, "tvcimport: --chromosome needs a whole number (the scan label) or all, not \"X\"" + help},
        {{"--ped", "t.ped", "--dat", "t.dat", "--ibd", "t.ibd", "--trait", "QT", "--chromosome", "all", "out"},
         "tvcimport: --chromosome all needs --map, whose chromosomes it imports" + help},
        {{"--ped", "t.ped", "--dat", "t.dat", "--ibd", "t.ibd", "--trait", "QT", "--grid", "1", "out"},
         "tvcimport: --grid is an option of the IBD engine, which --ibd TABLE replaces" + help},
        {{"--ped", "t.ped", "--dat", "t.dat", "--map", "t.map", "--trait", "QT", "--threads", "0", "out"},
         "tvcimport: --threads needs a whole number from 1 to 1024, not \"0\"" + help},
        {{"--covariates", "AGE,,SEX", "out"},
         "tvcimport: --covariates needs names separated by commas, not \"AGE,,SEX\"" + help},
        {{"--ped", "t.ped", "--dat", "t.dat", "--ibd", "t.ibd", "--trait", "QT", "out", "--map", "t.map"},
         "tvcimport: one output folder only, and options before it; \"--map\" follows it" + help},
        {{"--trait"}, "tvcimport: --trait needs a value" + help},
    };
    for (const CommandLineCase& c : cases) {
        std::vector<std::string> argv = {TVCIMPORT_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        TempDir dir;
        RunResult r = run_program(argv, dir.path);
        EXPECT_EQ(r.exit_status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // Neither an output folder nor a temporary one may have been made by then.
        EXPECT_TRUE(folder_entries(dir.path).empty()) << c.err;
    }
    // Asked for, the help goes to the standard output with status 0, unlike the short hint on the
    // error output after a bad command line.
    RunResult h = run_program({TVCIMPORT_BINARY, "--help"});
    EXPECT_EQ(h.exit_status, 0);
    EXPECT_EQ(h.out.rfind("usage: tvcimport [options]", 0), 0u) << h.out;
}

}  // namespace
