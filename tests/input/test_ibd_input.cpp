// Tests of the IBD input: the mibd header and listed names, the individual
// map and the reading of gzip-compressed pair files into ESigmaM and ESigmaP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/gzip_output.h"
#include "input/ibd_input.h"
#include "model/run_data.h"
#include "numerics/arrays.h"
#include "support/process.h"

namespace {

// The state the loader reads and writes, set up directly: families given by
// their members' identifiers, pair matrices starting at zero.
RunData families;
double** sigma_m = nullptr;
double** sigma_p = nullptr;

void free_families()
{
    // Eki doubles as the mark that the arrays exist: set_families allocates all four together, so
    // a null here means there is nothing to free. That lets the first set_families and a repeated
    // call pass through.
    if (families.Eki == nullptr)
        return;
    long cells = static_cast<long>(families.Ekmax) * families.Ekmax;
    free_dmatrix(sigma_p, 1, families.En, 1, cells);
    free_dmatrix(sigma_m, 1, families.En, 1, cells);
    free_imatrix(families.Eid, 1, families.En, 1, families.Ekmax);
    free_ivector(families.Eki, 1, families.En);
    families.Eki = nullptr;
    families.Eid = nullptr;
    sigma_m = nullptr;
    sigma_p = nullptr;
    families.En = 0;
    families.Ekmax = 2;
}

// Replaces the families and both matrices. The outer vector gives the families, the inner ones
// their members in order; the vectors count from 0 while the arrays count from 1, hence the shifts
// by one below.
void set_families(const std::vector<std::vector<int>>& ids)
{
    // Must come before En and Ekmax are overwritten, since the old arrays are freed by the old
    // values.
    free_families();
    families.En = static_cast<int>(ids.size());
    // Ekmax starts at 2, so families of one member still get rows of 2 * 2 = 4 cells. For sizes 3
    // and 2 it becomes 3, and each matrix row gets 9 cells.
    families.Ekmax = 2;
    for (const auto& family : ids)
        if (static_cast<int>(family.size()) > families.Ekmax)
            families.Ekmax = static_cast<int>(family.size());
    long cells = static_cast<long>(families.Ekmax) * families.Ekmax;
    families.Eki = ivector(1, families.En);
    families.Eid = imatrix(1, families.En, 1, families.Ekmax);
    sigma_m = dmatrix(1, families.En, 1, cells);
    sigma_p = dmatrix(1, families.En, 1, cells);
    for (int f = 1; f <= families.En; f++) {
        families.Eki[f] = static_cast<int>(ids[f - 1].size());
        for (int j = 1; j <= families.Eki[f]; j++)
            families.Eid[f][j] = ids[f - 1][j - 1];
        // Clears the full width of the row, including cells a small family does not use: family 2
        // of kFamilies uses 4 of its 9.
        for (long c = 1; c <= cells; c++) {
            sigma_m[f][c] = 0.0;
            sigma_p[f][c] = 0.0;
        }
    }
}

// Family 1: identifiers 3, 5, 7; family 2: 10, 12. The map covers 1..20.
const std::vector<std::vector<int>> kFamilies = {{3, 5, 7}, {10, 12}};
// The record cases depend on this bound: identifier 21 is the first beyond the map, while 15 and
// 16 lie inside it but belong to nobody.
const int kMapSize = 20;

// A family's square is packed by its own size Eki[f], not by Ekmax, and starts at index 1. In
// family 1 with three members, cell (2,3) is at (2-1)*3+3 = 6; in family 2 with two, cell (2,1) is
// at (2-1)*2+1 = 3.
double cell_m(int f, int a, int b) { return sigma_m[f][(a - 1) * families.Eki[f] + b]; }
double cell_p(int f, int a, int b) { return sigma_p[f][(a - 1) * families.Eki[f] + b]; }

// One pair of a family with its two values; the cells (a, b) and (b, a).
struct Cell {
    // These are positions counted from 1, not identifiers: with kFamilies, f=2, a=1, b=2 means the
    // pair 10 12.
    int f, a, b;
    // m is the value expected in sigma_m, c the one in sigma_p.
    double m, c;
};

// The self pair of every member, 1 and 1, which every pair file needs.
const std::string kSelves = "3 3 1 1\n5 5 1 1\n7 7 1 1\n10 10 1 1\n12 12 1 1\n";

// Lists every cell of both matrices that differs from the expected ones
// (the diagonal 1 and 1, all others 0, unless listed), one line each.
std::string matrix_differences(const std::vector<Cell>& expected)
{
    std::string out;
    for (int f = 1; f <= families.En; f++) {
        for (int a = 1; a <= families.Eki[f]; a++) {
            // Walks the full square rather than one triangle, so a value stored for (a, b) but not
            // for (b, a) shows up as a difference.
            for (int b = 1; b <= families.Eki[f]; b++) {
                double m = a == b ? 1.0 : 0.0, c = m;
                // The scan does not stop at a match, so if a pair were listed twice the later
                // entry would count.
                for (const Cell& e : expected)
                    if (e.f == f && ((e.a == a && e.b == b) || (e.a == b && e.b == a))) {
                        m = e.m;
                        c = e.c;
                    }
                // The comparison is exact: the loader must give the very double that the compiler
                // makes of the same decimal. A NaN in a matrix is also reported, as it equals
                // nothing.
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

// The names in a folder with the bytes of each file.
std::string folder_contents(const std::string& path)
{
    // One string per entry, so that sorting keeps a name together with its bytes. A directory is
    // recorded by name and a fixed mark, without looking inside.
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        std::string name = entry.path().filename().string();
        lines.push_back(name + "\n" + (entry.is_regular_file() ? read_file(entry.path().string()) : "(folder)"));
    }
    // The directory iterator gives entries in no defined order; without sorting, two snapshots of
    // an unchanged folder could differ.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// Each test runs inside its own temporary folder, since listed names are
// relative to the working directory.
class IbdInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With a null buffer getcwd allocates the string itself, which is why it is copied to
        // old_cwd and then released with free. This has to happen before chdir, or the way back
        // would be lost.
        char* cwd = getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        old_cwd = cwd;
        std::free(cwd);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        set_families(kFamilies);
    }

    void TearDown() override
    {
        // finish needs header.map_size to free the map, and closes the mibd file. The directory is
        // changed back last; dir is destroyed later, with the fixture, when the process has
        // already left the folder.
        finish();
        free_families();
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
    }

    // Writes the gzip file name holding records.
    static void pair_file(const std::string& name, const std::string& records)
    {
        write_file(name, gzip_bytes(records));
    }

    // Writes mibd.txt, opens it and builds the map.
    void start(const std::string& mibd_text)
    {
        // Has to run before open_mibd refills header, because the old map is freed by the old
        // map_size. A failed ASSERT below returns from start alone, and the calling test goes on
        // with a null map.
        finish();
        write_file("mibd.txt", mibd_text);
        ASSERT_TRUE(open_mibd("mibd.txt", &mibd, &header, error)) << error;
        map = build_individual_map(families, header.map_size);
    }

    // The names are taken from the open mibd stream one after another, so a test calls this with
    // positions rising from the first, once each. After a false result, error holds the message
    // and cause may hold a detail.
    bool load(int position)
    {
        return load_position_pairs(families, mibd, "mibd.txt", position, map, header.map_size, sigma_m, sigma_p, &pairs,
                                   error, cause);
    }

    // Can be called at any time and repeatedly, since each pointer is tested and then cleared. The
    // map is freed by header.map_size, so header must still be the one the map was built with.
    void finish()
    {
        if (mibd != nullptr)
            std::fclose(mibd);
        mibd = nullptr;
        if (map != nullptr)
            free_imatrix(map, 1, header.map_size, 1, 2);
        map = nullptr;
    }

    // Loads one position from a fresh file holding the bytes given, into
    // matrices that hold some other position's values.
    bool load_bytes(const std::string& bytes)
    {
        set_families(kFamilies);
        // Values that no loader default would produce. If the loader left a cell alone instead of
        // clearing it, matrix_differences would show 0.375 or 0.625 there.
        for (int f = 1; f <= families.En; f++)
            for (int c = 1; c <= families.Eki[f] * families.Eki[f]; c++) {
                sigma_m[f][c] = 0.375;
                sigma_p[f][c] = 0.625;
            }
        finish();
        // The counter gives each load a new name, pairs1.txt.gz, then pairs2.txt.gz, so no file of
        // an earlier case is read again. Tests rebuild the name from files to check the messages.
        std::string name = "pairs" + std::to_string(++files) + ".txt.gz";
        write_file(name, bytes);
        // The header holds label, first position, last position and map size: one position, with a
        // map of 20.
        start("1 1 1 " + std::to_string(kMapSize) + "\n" + name + "\n");
        return load(1);
    }

    // Compresses the text into gzip data first, for tests about the records; load_bytes takes raw
    // bytes for tests about the compressed file itself.
    bool load_records(const std::string& records) { return load_bytes(gzip_bytes(records)); }

    TempDir dir;
    std::string old_cwd;
    FILE* mibd = nullptr;
    // Outlives open_mibd because its map_size is needed again to load positions and to free the
    // map.
    MibdHeader header;
    int** map = nullptr;
    PairLoad pairs;
    std::string error;
    // Filled when a pair file cannot be opened or read; it stays empty when the file is readable
    // but a record is refused.
    std::string cause;
    int files = 0;
};

TEST_F(IbdInput, RecordsSetBothCellsOfTheirPair)
{
    struct Case {
        const char* what;
        std::string records;
        std::vector<Cell> expected;
        long missing;  // within-family pairs without a record
    };
    // With kFamilies there are four pairs of different members: 3 5, 3 7, 5 7 and 10 12. One
    // usable record therefore leaves 3 missing, and records of strangers, of identifiers outside
    // the map or of pairs across families leave all 4. Self pairs do not enter the count, and a
    // repeat in either order counts once.
    const Case cases[] = {
        {"pair 3 5", "3 5 0.5 0.25\n" + kSelves, {{1, 1, 2, 0.5, 0.25}}, 3},
        {"pair 5 3, other order", "5 3 0.5 0.25\n" + kSelves, {{1, 1, 2, 0.5, 0.25}}, 3},
        {"pair in family 2", "12 10 0.5 0.75\n" + kSelves, {{2, 1, 2, 0.5, 0.75}}, 3},
        {"self pairs set the diagonal", "3 3 1 2.5\n5 5 1 1\n7 7 1 0\n10 10 1 1\n12 12 1 1\n",
         {{1, 1, 1, 1, 2.5}, {1, 3, 3, 1, 0}}, 4},
        {"identical repeat, both orders", "3 5 0.5 0.25\n5 3 0.5 0.25\n3 5 5e-1 .25\n7 7 1.0 1\n" + kSelves,
         {{1, 1, 2, 0.5, 0.25}}, 3},
        {"every pair", kSelves + "3 5 0.5 0.25 3 7 0.25 0 7 5 0.125 0.5 10 12 0 0.5",
         {{1, 1, 2, 0.5, 0.25}, {1, 1, 3, 0.25, 0}, {1, 2, 3, 0.125, 0.5}, {2, 1, 2, 0, 0.5}}, 0},
        {"records spread over lines", "3\n5\t0.5\n\n0.25 " + kSelves, {{1, 1, 2, 0.5, 0.25}}, 3},
        {"decimal number forms scanf accepts",
         "+3 5 +0.5 .25\n5 7 5e-1 25E-2\n10 12 0.50000000000000000000001 2.5E-1\n" + kSelves,
         {{1, 1, 2, 0.5, 0.25}, {1, 2, 3, 0.5, 0.25}, {2, 1, 2, 0.5, 0.25}}, 1},
        {"identifier of nobody, first or second", "3 4 0.5 0.5\n4 3 0.5 0.5\n4 4 1 1\n" + kSelves, {}, 4},
        {"identifiers outside the map",
         "0 3 1 1\n3 0 1 1\n-3 5 1 1\n3 21 1 1\n21 3 1 1\n99999999999 5 1 1\n3 -99999999999 1 1\n" + kSelves,
         {}, 4},
        {"pair across two families", "3 12 0.5 0.5\n12 3 0.5 0.5\n5 10 1 1\n" + kSelves, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", records: \"" + c.records + "\"");
        // A load that fails ends the test here, while a wrong matrix or count lets the remaining
        // cases run.
        ASSERT_TRUE(load_records(c.records)) << error << cause;
        EXPECT_EQ(matrix_differences(c.expected), "");
        EXPECT_EQ(pairs.missing_pairs, c.missing);
    }
}

TEST_F(IbdInput, EveryPositionStartsFromZero)
{
    // Position 1 has records for 3 5 and 3 7, so 5 7 and 10 12 are missing: 2. Position 2 has just
    // 5 3, so 3 are missing.
    pair_file("a.txt.gz", "3 5 0.5 0.25\n3 7 1 1\n" + kSelves);
    pair_file("b.txt.gz", "5 3 0.125 0.375\n" + kSelves);
    start("1 1 2 20\na.txt.gz b.txt.gz\n");
    ASSERT_TRUE(load(1)) << error;
    EXPECT_EQ(pairs.missing_pairs, 2);
    ASSERT_TRUE(load(2)) << error;
    // The pair 3 7 was 1 and 1 at position 1 and has no record here, so its cells must be back at
    // 0.
    EXPECT_EQ(matrix_differences({{1, 1, 2, 0.125, 0.375}}), "");
    // The count belongs to one position: had it carried over, this would be 2 + 3 = 5.
    EXPECT_EQ(pairs.missing_pairs, 3);
    // The caller adds up the counts, here 2 + 3 over two positions. The second call checks the
    // singular of both nouns.
    EXPECT_EQ(missing_pairs_summary(5, 2), "tvcscan: 5 within-family pairs had no record in the IBD pair files, "
                                           "at 2 positions; each was taken as 0 (unrelated)");
    EXPECT_EQ(missing_pairs_summary(1, 1), "tvcscan: 1 within-family pair had no record in the IBD pair files, "
                                           "at 1 position; each was taken as 0 (unrelated)");
}

TEST_F(IbdInput, EachPositionTakesTheNextListedName)
{
    // Names carry numbers that do not match their positions.
    std::string mibd_text = "4 1 10 20\n";
    for (int k = 1; k <= 10; k++) {
        // Numbers run against the positions: position 1 reads chr20.ibd.gz and position 10 reads
        // chr11.ibd.gz, so a loader that searched for its position in the name, or sorted the
        // names, would fail.
        std::string name = "chr" + std::to_string(21 - k) + ".ibd.gz";
        // For k = 10 the first value is 0.10, equal to the 0.1 of k = 1; the second value, 10
        // against 1, tells those two files apart. It may exceed 1, unlike the first.
        pair_file(name, "3 5 0." + std::to_string(k) + " " + std::to_string(k) + "\n" + kSelves);
        // Breaks the line after names 3, 6 and 9 and puts two spaces after the others, since the
        // names are separated by any white space, not one to a line.
        mibd_text += name + (k % 3 == 0 ? "\n" : "  ");
    }
    start(mibd_text);
    EXPECT_EQ(header.label, 4);
    for (int position = 1; position <= 10; position++) {
        ASSERT_TRUE(load(position)) << error;
        // Converts the same decimal text the file holds, so exact equality is fair. The two checks
        // read opposite cells, (1,2) and (2,1), of the pair.
        EXPECT_EQ(cell_m(1, 1, 2), std::stod("0." + std::to_string(position))) << "position " << position;
        EXPECT_EQ(cell_p(1, 2, 1), position) << "position " << position;
    }
}

// Listed files are read where they lie: nothing is written beside them, no
// byte of them changes, whatever their names, and a decompressed file left
// beside one is never read in its place.
TEST_F(IbdInput, ListedFilesAreReadWhereTheyLie)
{
    const std::string records = "3 5 0.5 0.25\n" + kSelves;
    const std::string long_name = std::string(150, 'n') + ".txt.gz";
    // Names a shell command could trip over: two begin with a dash and would look like options,
    // one has 157 characters, and two do not end in .gz.
    const std::vector<std::string> names = {"plain.txt.gz", "-v.txt.gz", "--force.gz", "data.tgz", "data.z",
                                            long_name};
    std::string mibd_text = "1 1 " + std::to_string(names.size()) + " 20\n";
    for (const std::string& name : names) {
        pair_file(name, records);
        // A stale decompressed copy with other values.
        write_file(name.substr(0, name.size() - 3), "3 5 1 1\n" + kSelves);
        mibd_text += name + "\n";
    }
    // Written before the snapshot so that mibd.txt is part of it; start then writes the same bytes
    // again, which leaves the folder equal.
    write_file("mibd.txt", mibd_text);
    const std::string before = folder_contents(dir.path);
    start(mibd_text);
    for (std::size_t k = 0; k < names.size(); k++) {
        SCOPED_TRACE("listed name " + names[k]);
        ASSERT_TRUE(load(static_cast<int>(k) + 1)) << error << cause;
        EXPECT_EQ(matrix_differences({{1, 1, 2, 0.5, 0.25}}), "");
    }
    EXPECT_EQ(folder_contents(dir.path), before);
}

// A pair file that cannot be read keeps the line callers know, with the
// listed name less its last three characters; the cause goes beside it.
TEST_F(IbdInput, UnreadablePairFiles)
{
    const std::string good = gzip_bytes("3 5 0.5 0.25\n" + kSelves);
    std::string bad_crc = good;
    // A gzip member ends with eight bytes, the CRC-32 and then the length, four bytes each with
    // the lowest first. Offset size - 8 is the first CRC byte and size - 4 the first length byte;
    // flipping one bit breaks one check and leaves the other intact.
    bad_crc[bad_crc.size() - 8] ^= 0x01;
    std::string bad_length = good;
    bad_length[bad_length.size() - 4] ^= 0x01;
    // Offsets in the messages count from 0, so whatever is appended to good starts at exactly
    // good.size().
    const std::string at_end = std::to_string(good.size());
    struct Case {
        const char* what;
        std::string bytes;
        std::string cause;  // after "IBD pair file NAME (listed for position 1 in mibd.txt) cannot be read: "
    };
    // The zlib case passes its length explicitly because the bytes include zeros, at which a plain
    // C string would end. Both trailing cases begin with a complete member, so good data in front
    // does not excuse what follows.
    const Case cases[] = {
        {"plain text", "3 5 0.5 0.25\n" + kSelves, "not gzip data"},
        {"empty file", "", "not gzip data (the file is empty)"},
        {"zlib stream, not gzip", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8), "not gzip data"},
        {"truncated in the data", good.substr(0, good.size() / 2),
         "truncated: the file ends inside gzip member 1 (from byte 0)"},
        {"truncated in the trailer", good.substr(0, good.size() - 1),
         "truncated: the file ends inside gzip member 1 (from byte 0)"},
        {"second member truncated", good + good.substr(0, 15),
         "truncated: the file ends inside gzip member 2 (from byte " + at_end + ")"},
        {"bad CRC", bad_crc, "gzip member 1 (from byte 0): CRC-32 check failed, the data are corrupt"},
        {"bad length", bad_length, "gzip member 1 (from byte 0): length check failed, the data are corrupt"},
        {"trailing text", good + "3 5 1 1\n",
         "trailing bytes after the last gzip member (from byte " + at_end + " on, not gzip data)"},
        {"trailing zeros", good + std::string(4, '\0'),
         "trailing bytes after the last gzip member (from byte " + at_end + " on, not gzip data)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(load_bytes(c.bytes));
        // The name without its ending: error shows pairs1.txt, the listed pairs1.txt.gz less three
        // characters, while cause shows the listed name in full.
        std::string name = "pairs" + std::to_string(files);
        EXPECT_EQ(error, "Fail to read the mibd file " + name + ".txt!");
        EXPECT_EQ(cause, "IBD pair file " + name + ".txt.gz (listed for position 1 in mibd.txt) cannot be read: " +
                             c.cause);
    }

    finish();
    start("1 1 1 20\nabsent.txt.gz\n");
    EXPECT_FALSE(load(1));
    EXPECT_EQ(error, "Fail to read the mibd file absent.txt!");
    EXPECT_EQ(cause, "IBD pair file absent.txt.gz (listed for position 1 in mibd.txt) cannot be opened: "
                     "No such file or directory");
    finish();
    // Unlike the absent file, a directory can be opened for reading on Linux and fails at the
    // first read, so the cause says "cannot be read" with the system's reason.
    std::filesystem::create_directory("folder.gz");
    start("1 1 1 20\nfolder.gz\n");
    EXPECT_FALSE(load(1));
    EXPECT_EQ(error, "Fail to read the mibd file folder!");
    EXPECT_EQ(cause, "IBD pair file folder.gz (listed for position 1 in mibd.txt) cannot be read: "
                     "read error: Is a directory");
}

// Members one after another are one stream, as gzip reads them: a record may
// run across the boundary, a member may be empty, and a header may hold the
// file's name as gzip writes it by default.
TEST_F(IbdInput, ConcatenatedMembersAreOneStream)
{
    std::string records = "3 5 0.5 0.25\n" + kSelves + "10 12 0.25 0.125\n";
    // The first 0.25 starts at offset 8, so the cut is at 10: the first member ends in "0." and
    // the last begins with "25". If a member's end also ended a token, the value would be split in
    // two.
    std::size_t cut = records.find("0.25") + 2;
    std::string named = gzip_bytes(records.substr(cut));
    const int kNameFlag = 0x08;
    // Byte 3 of a gzip header holds the flags, and this bit announces a stored file name. The name
    // follows the fixed ten-byte header and ends with a zero byte, which the explicit length 10
    // keeps in the string. The trailer needs no change, as its CRC and length cover the
    // uncompressed data alone.
    named[3] = static_cast<char>(named[3] | kNameFlag);
    named.insert(10, std::string("pairs.txt\0", 10));
    ASSERT_TRUE(load_bytes(gzip_bytes(records.substr(0, cut)) + gzip_bytes("") + named)) << error << cause;
    EXPECT_EQ(matrix_differences({{1, 1, 2, 0.5, 0.25}, {2, 1, 2, 0.25, 0.125}}), "");
}

TEST_F(IbdInput, RefusedPairRecords)
{
    struct Case {
        std::string records;
        const char* fault;
    };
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
        {"3 5 nan 0.25\n", "record 1: the IBD proportion 'nan' is not a finite number"},
        {"3 5 0.5 -inf\n", "record 1: the second pair coefficient '-inf' is not a finite number"},
        {"3 5 0.5 1e999\n", "record 1: the second pair coefficient '1e999' is not a finite number"},
        {"3 5 1.0000001 0.5\n", "record 1: the IBD proportion '1.0000001' is outside [0, 1]"},
        {"3 5 -0.25 0.5\n", "record 1: the IBD proportion '-0.25' is outside [0, 1]"},
        {"3 5 0.5 -0.5\n", "record 1: the second pair coefficient '-0.5' is negative"},
        // Values of a pair nobody in the data has are checked all the same.
        {"15 16 2 0.5\n", "record 1: the IBD proportion '2' is outside [0, 1]"},
        {"3 5 0.5 0.25\n5 3 0.5 0.3\n",
         "record 2: the pair 5 3 has IBD proportion 0.5 and second pair coefficient 0.29999999999999999, "
         "but record 1 gave it 0.5 and 0.25"},
        {"7 7 1 1\n7 7 1 0.5\n",
         "record 2: the pair 7 7 has IBD proportion 1 and second pair coefficient 0.5, but record 1 gave it 1 and 1"},
        // An individual shares all of its alleles with itself, in the data or not.
        {"3 3 0.25 1\n", "record 1 (line 1): the self pair 3 3 has IBD proportion 0.25; an individual shares "
                        "all of its alleles with itself, so it must be 1"},
        {"3 5 0.5 0.25\n15 15 0 1\n", "record 2 (line 2): the self pair 15 15 has IBD proportion 0; an "
                                      "individual shares all of its alleles with itself, so it must be 1"},
        {"3 3 1 1 5 5 1 1\n\n7\n7 0.5 1\n", "record 3 (line 3): the self pair 7 7 has IBD proportion 0.5; an "
                                          "individual shares all of its alleles with itself, so it must be 1"},
        // Hexadecimal forms are no numbers of a pair file, though strtod reads them.
        {"3 5 0x1p-1 0.25\n", "record 1: the IBD proportion '0x1p-1' is not a number"},
        {"3 5 0.5 -0X1\n", "record 1: the second pair coefficient '-0X1' is not a number"},
        {"0x3 5 0.5 0.25\n", "record 1: the first individual identifier '0x3' is not an integer"},
        {"", "family 1, member 1 (identifier 3) has no self pair record"},
        {"3 3 1 1\n5 5 1 1\n7 7 1 1\n10 10 1 1\n3 5 0.5 0.5\n",
         "family 2, member 2 (identifier 12) has no self pair record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("records: \"" + c.records + "\"");
        EXPECT_FALSE(load_records(c.records));
        std::string name = "pairs" + std::to_string(files) + ".txt.gz";
        EXPECT_EQ(error, "IBD pair file " + name + " (listed for position 1 in mibd.txt), " + c.fault);
        // The file itself was read without trouble, so there is no cause to add. This also shows
        // that nothing is left over from an earlier load.
        EXPECT_EQ(cause, "");
    }
}

TEST_F(IbdInput, TokensAcrossReadBuffersAndLongTokens)
{
    // Enough records to cross many read buffers of both the compressed and
    // the decompressed bytes (pairs of nobody in the data, each pair once),
    // and values of the longest length a token may have, some across a
    // buffer's end.
    std::string records;
    const int count = 60000;
    // First identifiers run from 101 to 60100 and second ones from 60101 to 120100, so no pair
    // repeats and all lie beyond the map of 20. The first value is "0." followed by r, which stays
    // below 1.
    for (int r = 1; r <= count; r++) {
        records += std::to_string(100 + r) + " " + std::to_string(100 + count + r) + " 0." + std::to_string(r) + " " +
                   std::to_string(r) + "\n";
        // Happens 12 times. The value is "0.5" plus 509 zeros, 512 bytes in all, the longest
        // accepted. The repeats agree with each other, so they are not refused as conflicting.
        if (r % 5000 == 0)
            records += "7 7 1 0.5" + std::string(509, '0') + "\n";
    }
    // Spells out the self pairs instead of using kSelves, whose 7 7 1 1 would contradict the 0.5
    // already given for 7 7.
    records += "3 5 0.5 0.25\n3 3 1 1 5 5 1 1 10 10 1 1 12 12 1 1\n";
    ASSERT_TRUE(load_records(records)) << error << cause;
    EXPECT_EQ(matrix_differences({{1, 1, 2, 0.5, 0.25}, {1, 3, 3, 1, 0.5}}), "");

    // One byte longer is refused, naming its record, however long it goes on.
    ASSERT_FALSE(load_records(records + "7 7 1 1" + std::string(10 << 20, '0') + "\n"));
    // The good text holds 60000 records, 12 long ones and 5 at its end, so the refused one is
    // 60000 + 12 + 6 = 60018. The message quotes just the first 40 bytes of the token: the 1 and
    // 39 zeros.
    EXPECT_EQ(error, "IBD pair file pairs" + std::to_string(files) + ".txt.gz (listed for position 1 in mibd.txt), record " +
                         std::to_string(count + count / 5000 + 6) +
                         ": the second pair coefficient is longer than 512 bytes (it starts \"1" +
                         std::string(39, '0') + "...\")");
}

TEST_F(IbdInput, MibdFileErrors)
{
    MibdHeader h;
    // Any non-null value will do, as it is never used as a stream; it shows that open_mibd itself
    // clears the pointer on failure.
    FILE* f = reinterpret_cast<FILE*>(&h);  // must come back null
    EXPECT_FALSE(open_mibd("nothere.txt", &f, &h, error));
    EXPECT_EQ(f, nullptr);
    // The mibd file's own name is given whole here, whereas the same sentence for a pair file
    // drops the last three characters.
    EXPECT_EQ(error, "Fail to read the mibd file nothere.txt!");

    const std::string prefix =
        "mibd.txt: the header must be four integers (scan label, first position, last position, map size), but ";
    struct Case {
        const char* text;
        std::string expected;
    };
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
        // Set again for each case, because the call before left it null and the check below would
        // then prove nothing.
        f = reinterpret_cast<FILE*>(&h);
        EXPECT_FALSE(open_mibd("mibd.txt", &f, &h, error));
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(error, c.expected);
    }

    // The four numbers may be spread over lines and tabs and carry signs, and positions may be
    // negative; a map size may not, as the cases above show.
    write_file("mibd.txt", "7\n-2 +3\t20 a.txt.gz");
    ASSERT_TRUE(open_mibd("mibd.txt", &f, &h, error)) << error;
    EXPECT_EQ(h.label, 7);
    EXPECT_EQ(h.first, -2);
    EXPECT_EQ(h.last, 3);
    EXPECT_EQ(h.map_size, 20);
    // This stream is local to the test, so finish would not close it.
    std::fclose(f);
}

TEST_F(IbdInput, MissingOrShortListedNames)
{
    pair_file("a.txt.gz", "3 5 0.5 0.25\n" + kSelves);
    // The header promises positions 1 to 3 but two names follow, and the last ends at the end of
    // the file without a newline.
    start("1 1 3 20\na.txt.gz abc");
    ASSERT_TRUE(load(1)) << error;
    EXPECT_FALSE(load(2));
    EXPECT_EQ(error, "mibd.txt: the name 'abc' listed for position 2 is too short: "
                     "dropping its last three characters leaves no file name");
    // The short name was used up by the failed load(2), so this call finds the end of the file and
    // not "abc" again.
    EXPECT_FALSE(load(3));
    EXPECT_EQ(error, "mibd.txt: the name for position 3 is missing; the file ends early");
}

TEST_F(IbdInput, IndividualMap)
{
    // A repeated identifier keeps its last occurrence.
    set_families({{3, 5}, {5, 8}});
    ASSERT_TRUE(check_identifiers(families, 10, "pheno.txt", "mibd.txt", error)) << error;
    int** m = build_individual_map(families, 10);
    // Indexed by identifier, so row 0 is a filler the loop skips. Each row holds family and
    // member, and 0 and 0 mean that nobody has the identifier.
    const int expected[11][2] = {{0, 0}, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {2, 1},
                                 {0, 0}, {0, 0}, {2, 2}, {0, 0}, {0, 0}};
    for (int id = 1; id <= 10; id++) {
        EXPECT_EQ(m[id][1], expected[id][0]) << "family of identifier " << id;
        EXPECT_EQ(m[id][2], expected[id][1]) << "member of identifier " << id;
    }
    // This map is not the fixture's, so it is freed here, with the size 10 it was built for.
    free_imatrix(m, 1, 10, 1, 2);

    struct Case {
        std::vector<std::vector<int>> ids;
        const char* expected;
    };
    // The record number runs on across families: family 2, member 3 is record 1 + 3 = 4. In that
    // case identifier 10 passes, since the upper bound belongs to the map, and 11 is the first
    // refused.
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
        EXPECT_FALSE(check_identifiers(families, 10, "pheno.txt", "mibd.txt", error));
        EXPECT_EQ(error, c.expected);
    }
}

}  // namespace
