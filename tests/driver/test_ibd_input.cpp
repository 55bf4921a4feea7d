// Tests of the IBD input: the mibd header and listed names, the individual
// map and the loading of gzip-compressed pair files into ESigmaM and ESigmaP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/ibd_input.h"
#include "model/state.h"
#include "numerics/arrays.h"
#include "support/process.h"

namespace {

// The state the loader reads and writes, set up directly: families given by
// their members' identifiers, pair matrices starting at zero.
void free_families()
{
    // A null Eki marks that no families are held; the function ends by leaving it null, so a
    // second call returns here instead of freeing twice.
    if (Eki == nullptr)
        return;
    // The free calls need the bounds the arrays were allocated with, so this is worked out before
    // Ekmax goes back to 2 at the end.
    long cells = static_cast<long>(Ekmax) * Ekmax;
    free_dmatrix(ESigmaP, 1, En, 1, cells);
    free_dmatrix(ESigmaM, 1, En, 1, cells);
    free_imatrix(Eid, 1, En, 1, Ekmax);
    free_ivector(Eki, 1, En);
    Eki = nullptr;
    Eid = nullptr;
    ESigmaM = nullptr;
    ESigmaP = nullptr;
    En = 0;
    Ekmax = 2;
}

// Replaces the global families with ids: ids[f - 1][j - 1] becomes Eid[f][j], since the model's
// arrays count from 1. Both pair matrices start at zero, so whatever differs from zero afterwards
// was put there by the loader.
void set_families(const std::vector<std::vector<int>>& ids)
{
    // Must come before En and Ekmax are changed, because freeing reads the old values as array
    // bounds.
    free_families();
    En = static_cast<int>(ids.size());
    // Ekmax never falls below 2, so even a family of one, such as {-4} in the map test, gets two
    // identifier columns and four cells.
    Ekmax = 2;
    for (const auto& family : ids)
        if (static_cast<int>(family.size()) > Ekmax)
            Ekmax = static_cast<int>(family.size());
    // Every row gets room for the largest family: kFamilies gives Ekmax 3 and so 9 cells, of which
    // family 2 with its two members uses the first 4.
    long cells = static_cast<long>(Ekmax) * Ekmax;
    Eki = ivector(1, En);
    Eid = imatrix(1, En, 1, Ekmax);
    ESigmaM = dmatrix(1, En, 1, cells);
    ESigmaP = dmatrix(1, En, 1, cells);
    for (int f = 1; f <= En; f++) {
        Eki[f] = static_cast<int>(ids[f - 1].size());
        for (int j = 1; j <= Eki[f]; j++)
            Eid[f][j] = ids[f - 1][j - 1];
        for (long c = 1; c <= cells; c++) {
            ESigmaM[f][c] = 0.0;
            ESigmaP[f][c] = 0.0;
        }
    }
}

// Family 1: identifiers 3, 5, 7; family 2: 10, 12. The map covers 1..20.
const std::vector<std::vector<int>> kFamilies = {{3, 5, 7}, {10, 12}};
const int kMapSize = 20;

// The row length inside a family's block is its own size Eki[f], not Ekmax: cell (2, 1) is number
// 4 in family 1 but number 3 in family 2.
double cell_m(int f, int a, int b) { return ESigmaM[f][(a - 1) * Eki[f] + b]; }
double cell_p(int f, int a, int b) { return ESigmaP[f][(a - 1) * Eki[f] + b]; }

// One pair of a family with its two values; the cells (a, b) and (b, a).
struct Cell {
    // Positions counted from 1, not identifiers: with kFamilies, 1, 1, 3 means the pair of
    // identifiers 3 and 7.
    int f, a, b;
    // The value expected in ESigmaM, then the one expected in ESigmaP.
    double m, c;
};

// Lists every cell of both matrices that differs from the expected ones
// (all others zero), one line each.
std::string matrix_differences(const std::vector<Cell>& expected)
{
    // Stays empty when both matrices match, so tests compare the result with "" and a failure
    // prints each wrong cell.
    std::string out;
    for (int f = 1; f <= En; f++) {
        for (int a = 1; a <= Eki[f]; a++) {
            for (int b = 1; b <= Eki[f]; b++) {
                double m = 0.0, c = 0.0;
                for (const Cell& e : expected)
                    if (e.f == f && ((e.a == a && e.b == b) || (e.a == b && e.b == a))) {
                        m = e.m;
                        c = e.c;
                    }
                // Exact comparison is enough because the records and the expected literals write
                // the same decimal numbers, such as 0.60000 and 0.6.
                if (cell_m(f, a, b) != m || cell_p(f, a, b) != c) {
                    char line[200];
                    std::snprintf(line, sizeof line,
                                  "family %d cell (%d,%d): got M=%g P=%g, expected M=%g P=%g\n", f, a, b,
                                  cell_m(f, a, b), cell_p(f, a, b), m, c);
                    out += line;
                }
            }
        }
    }
    return out;
}

std::string gunzipped(const std::string& gz_path)
{
    // With -dc gzip writes the text to standard output and leaves the file in place; "--" lets a
    // name such as -v.txt.gz through as a file.
    RunResult r = run_program({"gzip", "-dc", "--", gz_path});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out;
}

// Each test runs inside its own temporary folder, since listed names are
// relative to the working directory.
class IbdInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called with a null buffer, getcwd allocates one itself, which is why it is freed here
        // once copied. The path must be taken before chdir, as TearDown returns to it.
        char* cwd = getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        old_cwd = cwd;
        std::free(cwd);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        set_families(kFamilies);
    }

    void TearDown() override
    {
        // Runs while header still holds the map size that the map was allocated with.
        finish();
        free_families();
        // Leaves the temporary folder before dir, a member of the fixture, is destroyed.
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
    }

    // Writes name (less its last three characters) and compresses it to name.
    static void pair_file(const std::string& name, const std::string& records)
    {
        std::string plain = name.substr(0, name.size() - 3);
        write_file(plain, records);
        gzip_file(plain);
    }

    // Writes mibd.txt, opens it and builds the map.
    void start(const std::string& mibd_text)
    {
        write_file("mibd.txt", mibd_text);
        ASSERT_TRUE(open_mibd("mibd.txt", &mibd, &header, error)) << error;
        // The map has header.map_size rows, and finish reads the same field to free them, so
        // header must not change in between.
        map = build_individual_map(header.map_size);
    }

    // Each call reads on from where the mibd stream stands, so the tests ask for positions in
    // rising order after start.
    bool load(int position)
    {
        return load_position_pairs(mibd, "mibd.txt", position, map, header.map_size, error);
    }

    // Closes and frees what start opened. Both pointers are set back to null, so it can run before
    // the first start, between two loads and again in TearDown.
    void finish()
    {
        if (mibd != nullptr)
            std::fclose(mibd);
        mibd = nullptr;
        if (map != nullptr)
            free_imatrix(map, 1, header.map_size, 1, 2);
        map = nullptr;
    }

    // Loads one position from a fresh state and a fresh file holding records.
    bool load_records(const std::string& records)
    {
        // Zeroes the matrices, so that values from an earlier case cannot pass for those of this
        // one.
        set_families(kFamilies);
        finish();
        // A new number for each call keeps the files of earlier cases apart; the first is
        // pairs1.txt.gz. Tests rebuild the name from files after the call.
        std::string name = "pairs" + std::to_string(++files) + ".txt.gz";
        pair_file(name, records);
        // The header reads label 1, first and last position 1 and map size 20, followed by the
        // single listed name.
        start("1 1 1 " + std::to_string(kMapSize) + "\n" + name + "\n");
        return load(1);
    }

    TempDir dir;
    std::string old_cwd;
    FILE* mibd = nullptr;
    MibdHeader header;
    // Row id holds the family in column 1 and the member's position in column 2, both 0 for an
    // identifier nobody has. Owned by the fixture between start and finish.
    int** map = nullptr;
    std::string error;
    int files = 0;
};

// A record is two identifiers, the value for ESigmaM and the value for ESigmaP. "3 5 0.5 0.25"
// must put 0.5 and 0.25 into cells (1, 2) and (2, 1) of family 1, where 3 and 5 are members 1 and
// 2.
TEST_F(IbdInput, RecordsSetBothCellsOfTheirPair)
{
    struct Case {
        const char* what;
        const char* records;
        std::vector<Cell> expected;
    };
    // The cases with an empty expected list must still load successfully: records whose
    // identifiers belong to nobody, lie outside 1..20, do not fit an int or come from two families
    // are passed over, not reported. Among the number forms, 0x1p-2 is 0.25, and
    // 0.50000000000000000000001 rounds to 0.5.
    const Case cases[] = {
        {"pair 3 5", "3 5 0.5 0.25\n", {{1, 1, 2, 0.5, 0.25}}},
        {"pair 5 3, other order", "5 3 0.5 0.25\n", {{1, 1, 2, 0.5, 0.25}}},
        {"pair in family 2", "12 10 0.5 0.75\n", {{2, 1, 2, 0.5, 0.75}}},
        {"self pair sets the diagonal", "7 7 1.0 1.0\n", {{1, 3, 3, 1.0, 1.0}}},
        {"later record overwrites", "3 5 0.5 0.25\n3 5 0.75 0.125\n", {{1, 1, 2, 0.75, 0.125}}},
        {"later record in other order overwrites", "3 5 0.5 0.25\n5 3 0.75 0.125\n",
         {{1, 1, 2, 0.75, 0.125}}},
        {"full family", "3 3 1 1 5 5 1 1 7 7 1 1 3 5 0.5 0.25 3 7 0.25 0 7 5 0.125 0.5",
         {{1, 1, 1, 1, 1}, {1, 2, 2, 1, 1}, {1, 3, 3, 1, 1},
          {1, 1, 2, 0.5, 0.25}, {1, 1, 3, 0.25, 0}, {1, 2, 3, 0.125, 0.5}}},
        {"records spread over lines", "3\n5\t0.5\n\n0.25 7\r\n7 1 1", {{1, 1, 2, 0.5, 0.25}, {1, 3, 3, 1, 1}}},
        {"number forms scanf accepts", "+3 5 +0.5 .25\n5 7 5e-1 0x1p-2\n10 12 0.50000000000000000000001 2.5E-1",
         {{1, 1, 2, 0.5, 0.25}, {1, 2, 3, 0.5, 0.25}, {2, 1, 2, 0.5, 0.25}}},
        {"identifier of nobody, first or second", "3 4 0.5 0.5\n4 3 0.5 0.5\n4 4 1 1\n", {}},
        {"identifiers outside the map", "0 3 1 1\n3 0 1 1\n-3 5 1 1\n3 21 1 1\n21 3 1 1\n"
                                        "99999999999 5 1 1\n3 -99999999999 1 1\n", {}},
        {"pair across two families", "3 12 0.5 0.5\n12 3 0.5 0.5\n5 10 1 1\n", {}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", records: \"" + c.records + "\"");
        ASSERT_TRUE(load_records(c.records)) << error;
        EXPECT_EQ(matrix_differences(c.expected), "");
    }
}

TEST_F(IbdInput, CellsAbsentFromTheNextFileKeepTheirValues)
{
    // The matrices are not reset between the two loads. The second file names only the pair 3 and
    // 5, so that cell changes to 0.125 and 0.375 while the diagonal cell of 7 keeps the 1 and 1 of
    // the first.
    pair_file("a.txt.gz", "3 5 0.5 0.25\n7 7 1 1\n");
    pair_file("b.txt.gz", "5 3 0.125 0.375\n");
    start("1 1 2 20\na.txt.gz b.txt.gz\n");
    ASSERT_TRUE(load(1)) << error;
    ASSERT_TRUE(load(2)) << error;
    EXPECT_EQ(matrix_differences({{1, 1, 2, 0.125, 0.375}, {1, 3, 3, 1, 1}}), "");
}

TEST_F(IbdInput, EachPositionTakesTheNextListedName)
{
    // Names carry numbers that do not match their positions.
    std::string mibd = "4 1 10 20\n";
    // The names run from chr20 down to chr11 while the positions run from 1 to 10, so a loader
    // that built names from positions would fail.
    for (int k = 1; k <= 10; k++) {
        std::string name = "chr" + std::to_string(21 - k) + ".ibd.gz";
        // The values k and -k show which file was read and that the two columns were not swapped.
        pair_file(name, "3 5 " + std::to_string(k) + " " + std::to_string(-k) + "\n");
        // A line break after every third name and two spaces after the others: names must be split
        // at any white space, not one to a line.
        mibd += name + (k % 3 == 0 ? "\n" : "  ");
    }
    start(mibd);
    EXPECT_EQ(header.label, 4);
    for (int position = 1; position <= 10; position++) {
        ASSERT_TRUE(load(position)) << error;
        // One matrix is read at (1, 2) and the other at (2, 1), so both orders of the pair are
        // covered.
        EXPECT_EQ(cell_m(1, 1, 2), position) << "position " << position;
        EXPECT_EQ(cell_p(1, 2, 1), -position) << "position " << position;
    }
}

TEST_F(IbdInput, ListedFilesAreCompressedAgainUnchanged)
{
    // A name beginning with '-' must reach the tools as a file, not an option;
    // names are not limited in length.
    const std::string records = "3 5 0.5 0.25\n7 7 1 1\n";
    // 157 characters in all, still within the 255 bytes that common Linux file systems allow for a
    // name.
    const std::string long_name = std::string(150, 'n') + ".txt.gz";
    // Without its last three characters "--force.gz" becomes "--force", which gzip knows as an
    // option, so the name has to be protected when compressing as well as when decompressing.
    const std::vector<std::string> names = {"plain.txt.gz", "-v.txt.gz", "--force.gz", long_name};
    std::string mibd = "1 1 " + std::to_string(names.size()) + " 20\n";
    for (const std::string& name : names) {
        pair_file(name, records);
        mibd += name + "\n";
    }
    start(mibd);
    for (std::size_t k = 0; k < names.size(); k++) {
        SCOPED_TRACE("listed name " + names[k]);
        // All four files hold the same records, so without this reset a load that did nothing
        // would pass after the first.
        set_families(kFamilies);
        ASSERT_TRUE(load(static_cast<int>(k) + 1)) << error;
        EXPECT_EQ(matrix_differences({{1, 1, 2, 0.5, 0.25}, {1, 3, 3, 1, 1}}), "");
        const std::string plain = names[k].substr(0, names[k].size() - 3);
        // Loading decompresses the file in place and compresses it again, so afterwards only the
        // .gz may be left.
        EXPECT_FALSE(file_exists(plain));
        ASSERT_TRUE(file_exists(names[k]));
        // The text is compared rather than the compressed bytes, because a gzip header can carry a
        // time stamp that differs from run to run.
        EXPECT_EQ(gunzipped(names[k]), records);
    }
}

TEST_F(IbdInput, MissingListedFileNamesTheDecompressedFile)
{
    // No such file is created. The message gives the name without its last three characters, as
    // that is the file the loader tries to open.
    start("1 1 1 20\nabsent.txt.gz\n");
    EXPECT_FALSE(load(1));
    EXPECT_EQ(error, "Fail to read the mibd file absent.txt!");
}

TEST_F(IbdInput, ToolThatCannotStartShowsAsUnreadableFile)
{
    // Has to come before PATH is changed, since compressing the file needs gzip itself.
    pair_file("p.txt.gz", "3 5 0.5 0.25\n");
    start("1 1 1 20\np.txt.gz\n");
    const char* old_path = std::getenv("PATH");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    std::string saved = old_path != nullptr ? old_path : "";
    setenv("PATH", dir.path.c_str(), 1);  // holds no gunzip
    // The result is kept and checked only after PATH is restored, so no later step runs with the
    // changed search path.
    bool ok = load(1);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Fail to read the mibd file p.txt!");
    EXPECT_TRUE(file_exists("p.txt.gz"));
    EXPECT_EQ(matrix_differences({}), "");
}

TEST_F(IbdInput, MalformedPairFileIsReportedAfterItIsCompressedAgain)
{
    struct Case {
        const char* records;
        const char* fault;
    };
    // Records are counted by groups of four values, and the message names the field at fault. A
    // token must be a number to its last character, so "1e" and "0.25junk" are refused, as is
    // "3.0" for an identifier.
    const Case cases[] = {
        {"3 5 0.5 abc\n", "record 1: the second pair coefficient 'abc' is not a number"},
        {"3 5 0.5 0.25\n7 x7 1 1\n", "record 2: the second individual identifier 'x7' is not an integer"},
        {"3.0 5 0.5 0.25\n", "record 1: the first individual identifier '3.0' is not an integer"},
        {"3 5 1e 0.25\n", "record 1: the IBD proportion '1e' is not a number"},
        {"3 5 0.5 0.25junk\n", "record 1: the second pair coefficient '0.25junk' is not a number"},
        {"3 5 0.5 0.25\n7 7 1\n",
         "record 2: the file ends inside the record, after the IBD proportion (a record holds four numbers)"},
        {"3", "record 1: the file ends inside the record, after the first individual identifier "
              "(a record holds four numbers)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("records: \"") + c.records + "\"");
        EXPECT_FALSE(load_records(c.records));
        // load_records has just raised files, so this is the name it used.
        std::string name = "pairs" + std::to_string(files);
        EXPECT_EQ(error, "IBD pair file " + name + ".txt (decompressed from " + name +
                             ".txt.gz, listed for position 1 in mibd.txt), " + c.fault);
        // The pair file must be compressed again even when its records are refused, with its text
        // unchanged.
        EXPECT_FALSE(file_exists(name + ".txt"));
        ASSERT_TRUE(file_exists(name + ".txt.gz"));
        EXPECT_EQ(gunzipped(name + ".txt.gz"), c.records);
    }
}

TEST_F(IbdInput, TokensAcrossReadBuffersAndVeryLongTokens)
{
    // Enough records to cross many read buffers, and one value far longer
    // than a buffer.
    std::string records;
    const int count = 60000;
    const int ids[3][2] = {{3, 5}, {3, 7}, {5, 7}};
    for (int r = 1; r <= count; r++) {
        // The remainder of r picks the pair: 60000 gives index 0 (3 5), 59999 gives 2 (5 7) and
        // 59998 gives 1 (3 7). As later records overwrite earlier ones, these three fix the
        // expected values.
        const int* pair = ids[r % 3];
        records += std::to_string(pair[0]) + " " + std::to_string(pair[1]) + " " + std::to_string(r) +
                   " 0." + std::to_string(r) + "\n";
    }
    // The 300000 zeros make one token longer than a buffer without changing its value, which stays
    // exactly 0.5.
    records += "7 7 0.5" + std::string(300000, '0') + " 1\n";
    ASSERT_TRUE(load_records(records)) << error;
    EXPECT_EQ(matrix_differences({{1, 1, 2, 60000, 0.6},
                                  {1, 1, 3, 59998, 0.59998},
                                  {1, 2, 3, 59999, 0.59999},
                                  {1, 3, 3, 0.5, 1}}),
              "");
}

TEST_F(IbdInput, MibdFileErrors)
{
    MibdHeader h;
    // Only a non-null pattern, never used as a stream; it shows that a failed open_mibd sets the
    // pointer to null itself.
    FILE* f = reinterpret_cast<FILE*>(&h);  // must come back null
    EXPECT_FALSE(open_mibd("nothere.txt", &f, &h, error));
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(error, "Fail to read the mibd file nothere.txt!");

    const std::string prefix =
        "mibd.txt: the header must be four integers (scan label, first position, last position, map size), but ";
    struct Case {
        const char* text;
        std::string expected;
    };
    // A map size too large for an int is reported as out of range, while 0 and -5 are read as
    // integers and then refused for being below 1.
    const Case cases[] = {
        {"", prefix + "the file ends before the scan label"},
        {"1 1 2\n", prefix + "the file ends before the map size"},
        {"1 x 2 20\n", prefix + "the first position 'x' is not an integer"},
        {"1 1 2.5 20\n", prefix + "the last position '2.5' is not an integer"},
        {"1 1 2 20abc\n", prefix + "the map size '20abc' is not an integer"},
        {"1 1 2 99999999999\n", prefix + "the map size 99999999999 is out of range"},
        {"1 1 2 0\n", "mibd.txt: the map size 0 in the header must be at least 1"},
        {"1 1 2 -5\n", "mibd.txt: the map size -5 in the header must be at least 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mibd file: \"") + c.text + "\"");
        write_file("mibd.txt", c.text);
        f = reinterpret_cast<FILE*>(&h);
        EXPECT_FALSE(open_mibd("mibd.txt", &f, &h, error));
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(error, c.expected);
    }

    // The header may spread over lines and tabs, carry signs and start at a negative position; the
    // name after it is left for the loading step.
    write_file("mibd.txt", "7\n-2 +3\t20 a.txt.gz");
    ASSERT_TRUE(open_mibd("mibd.txt", &f, &h, error)) << error;
    EXPECT_EQ(h.label, 7);
    EXPECT_EQ(h.first, -2);
    EXPECT_EQ(h.last, 3);
    EXPECT_EQ(h.map_size, 20);
    // This stream belongs to the test, not to the fixture's mibd, so finish would not close it.
    std::fclose(f);
}

TEST_F(IbdInput, MissingOrShortListedNames)
{
    pair_file("a.txt.gz", "3 5 0.5 0.25\n");
    // The header promises three positions but two names follow. "abc" has exactly three
    // characters, so nothing is left of it; position 3 then meets the end of the file.
    start("1 1 3 20\na.txt.gz abc");
    ASSERT_TRUE(load(1)) << error;
    EXPECT_FALSE(load(2));
    EXPECT_EQ(error, "mibd.txt: the name 'abc' listed for position 2 is too short: "
                     "dropping its last three characters leaves no file name");
    EXPECT_FALSE(load(3));
    EXPECT_EQ(error, "mibd.txt: the name for position 3 is missing; the file ends early");
}

TEST_F(IbdInput, IndividualMap)
{
    // A repeated identifier keeps its last occurrence.
    set_families({{3, 5}, {5, 8}});
    // Identifier 5 occurs in both families, which the check accepts: it looks only at the range
    // 1..10.
    ASSERT_TRUE(check_identifiers(10, "pheno.txt", "mibd.txt", error)) << error;
    int** m = build_individual_map(10);
    // Row 0 is a filler so that rows can be indexed by identifier. Identifier 5 is member 2 of
    // family 1 and member 1 of family 2; the later one stays, giving {2, 1}.
    const int expected[11][2] = {{0, 0}, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {2, 1},
                                 {0, 0}, {0, 0}, {2, 2}, {0, 0}, {0, 0}};
    for (int id = 1; id <= 10; id++) {
        EXPECT_EQ(m[id][1], expected[id][0]) << "family of identifier " << id;
        EXPECT_EQ(m[id][2], expected[id][1]) << "member of identifier " << id;
    }
    free_imatrix(m, 1, 10, 1, 2);

    struct Case {
        std::vector<std::vector<int>> ids;
        const char* expected;
    };
    // The record number runs on across families: 11 is the third member of family 2 after one
    // member in family 1, hence record 4. The 10 before it is the last identifier still inside the
    // map.
    const Case cases[] = {
        {{{3, 0}}, "pheno.txt: record 2 (family 1, member 2): the individual identifier 0 lies outside "
                   "the individual map, 1..10 by the map size in mibd.txt"},
        {{{3}, {4, 10, 11}}, "pheno.txt: record 4 (family 2, member 3): the individual identifier 11 lies "
                             "outside the individual map, 1..10 by the map size in mibd.txt"},
        {{{-4}}, "pheno.txt: record 1 (family 1, member 1): the individual identifier -4 lies outside "
                 "the individual map, 1..10 by the map size in mibd.txt"},
    };
    for (const Case& c : cases) {
        set_families(c.ids);
        SCOPED_TRACE(c.expected);
        EXPECT_FALSE(check_identifiers(10, "pheno.txt", "mibd.txt", error));
        EXPECT_EQ(error, c.expected);
    }
}

}  // namespace
