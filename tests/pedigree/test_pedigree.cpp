// Pedigree reading: twice the kinship coefficients that parent links give,
// for the relationships whose values are known in closed form, and the loops
// and broken links that must stop an import.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/line_reader.h"
#include "pedigree/pedigree.h"
#include "support/process.h"

namespace {

// A .dat with one trait; each .ped line then has six fields.
const char* const kDat = "T Q\nE\n";

struct KinshipCase {
    const char* name;
    const char* ped;  // one family "f"; every member has the trait
    const char* a;
    const char* b;
    double twice_kinship;
};

// 2φ in closed form: sibs and parent-child 1/2, half-sibs, grandparent and
// avuncular 1/4, first cousins 1/8; the diagonal is 1 + F, with F = 1/16 for
// a child of first cousins and 1/4 for a child of sibs.
const KinshipCase kKinshipCases[] = {
    {"self of a founder", "f a 0 0 1 1\n", "a", "a", 1.0},
    {"founders", "f a 0 0 1 1\nf b 0 0 2 1\n", "a", "b", 0.0},
    {"parent and child", "f a 0 0 1 1\nf b 0 0 2 1\nf c a b 1 1\n", "a", "c", 0.5},
    {"full sibs", "f a 0 0 1 1\nf b 0 0 2 1\nf c a b 1 1\nf d a b 2 1\n", "c", "d", 0.5},
    {"half-sibs", "f a 0 0 1 1\nf b 0 0 2 1\nf e 0 0 1 1\nf c a b 1 1\nf d e b 2 1\n", "c", "d", 0.25},
    {"grandparent", "f a 0 0 1 1\nf b 0 0 2 1\nf c a b 1 1\nf s 0 0 2 1\nf g c s 1 1\n", "a", "g", 0.25},
    {"avuncular", "f a 0 0 1 1\nf b 0 0 2 1\nf c a b 1 1\nf d a b 2 1\nf s 0 0 2 1\nf g c s 1 1\n", "d", "g",
     0.25},
    {"first cousins",
     "f a 0 0 1 1\nf b 0 0 2 1\nf c a b 1 1\nf d a b 2 1\nf s 0 0 2 1\nf t 0 0 1 1\n"
     "f g c s 1 1\nf h t d 2 1\n",
     "g", "h", 0.125},
    // Children listed before their parents: the order comes from the links.
    {"child of first cousins",
     "f k g h 1 1\nf g c s 1 1\nf h t d 2 1\nf c a b 1 1\nf d a b 2 1\n"
     "f a 0 0 1 1\nf b 0 0 2 1\nf s 0 0 2 1\nf t 0 0 1 1\n",
     "k", "k", 1.0625},
    {"child of sibs", "f a 0 0 1 1\nf b 0 0 2 1\nf c a b 1 1\nf d a b 2 1\nf k c d 1 1\n", "k", "k", 1.25},
    {"parent of an inbred child", "f a 0 0 1 1\nf b 0 0 2 1\nf c a b 1 1\nf d a b 2 1\nf k c d 1 1\n", "c",
     "k", 0.75},
    {"one parent known", "f a 0 0 1 1\nf c a 0 1 1\nf d a 0 2 1\n", "c", "d", 0.25},
};

bool read_pedigree(const std::string& ped_text, Pedigree* ped, std::string& error)
{
    TempDir dir;
    write_file(dir.file("p.dat"), kDat);
    write_file(dir.file("p.ped"), ped_text);
    DatFile dat;
    if (!read_dat(dir.file("p.dat"), &dat, error))
        return false;
    PedColumns columns;
    columns.trait = 6;
    return read_ped(dir.file("p.ped"), dat, columns, ped, error);
}

double twice_kinship_of(const Pedigree& ped, const std::string& a, const std::string& b)
{
    const PedFamily& family = ped.families.at(0);
    std::size_t ia = 0, ib = 0;
    for (std::size_t m = 0; m < family.scanned.size(); m++) {
        if (family.people[family.scanned[m]].id == a)
            ia = m;
        if (family.people[family.scanned[m]].id == b)
            ib = m;
    }
    if (ia > ib)
        std::swap(ia, ib);
    return family.twice_kinship.at(pair_index(ia, ib));
}

TEST(Pedigree, TwiceKinshipFromParentLinks)
{
    for (const KinshipCase& c : kKinshipCases) {
        Pedigree ped;
        std::string error;
        ASSERT_TRUE(read_pedigree(c.ped, &ped, error)) << c.name << ": " << error;
        double got = twice_kinship_of(ped, c.a, c.b);
        EXPECT_EQ(got, c.twice_kinship) << c.name << " (" << c.a << ", " << c.b << ")";
        EXPECT_EQ(twice_kinship_of(ped, c.b, c.a), got) << c.name << ": the matrix is symmetric";
    }
}

// MZ twins c and d (zygosity 1; e, with 0, is their sib) are one genome: 2φ
// of 1 between them, the other twin's kinship to everyone, and children of
// the two twins related as half-sibs. Without the Z field read they are
// full sibs.
TEST(Pedigree, TwiceKinshipOfMzTwins)
{
    TempDir dir;
    write_file(dir.file("p.dat"), "T Q\nZ zyg\nE\n");
    write_file(dir.file("p.ped"),
               "f a 0 0 1 1 0\nf b 0 0 2 1 0\nf g c s 1 1 0\nf c a b 1 1 1\nf d a b 1 1 1\nf e a b 2 1 0\n"
               "f s 0 0 2 1 0\nf t 0 0 2 1 0\nf h d t 2 1 0\n");
    const KinshipCase cases[] = {
        {"the twins", nullptr, "c", "d", 1.0},       {"a twin", nullptr, "d", "d", 1.0},
        {"twin and sib", nullptr, "d", "e", 0.5},    {"twin and co-twin's child", nullptr, "d", "g", 0.5},
        {"twins' children", nullptr, "g", "h", 0.25}, {"sib and a twin's child", nullptr, "e", "h", 0.25},
    };
    for (bool twins : {true, false}) {
        std::string error;
        DatFile dat;
        ASSERT_TRUE(read_dat(dir.file("p.dat"), &dat, error)) << error;
        PedColumns columns;
        columns.trait = 6;
        columns.twins = twins;
        Pedigree ped;
        ASSERT_TRUE(read_ped(dir.file("p.ped"), dat, columns, &ped, error)) << error;
        for (const KinshipCase& c : cases) {
            double expected = twins ? c.twice_kinship : std::string(c.name) == "the twins" ? 0.5 : -1.0;
            if (expected >= 0.0) {
                EXPECT_EQ(twice_kinship_of(ped, c.a, c.b), expected) << c.name << (twins ? "" : ", twins not read");
            }
        }
    }
}

TEST(Pedigree, IdentifiersFollowPedOrderOverTheScannedMembers)
{
    // Family "g" comes between members of "f"; b has no trait.
    Pedigree ped;
    std::string error;
    ASSERT_TRUE(read_pedigree("f a 0 0 1 1\ng z 0 0 1 2\nf b 0 0 2 x\nf c a b 1 3\n", &ped, error)) << error;
    ASSERT_EQ(ped.families.size(), 2u);
    EXPECT_EQ(ped.scanned_total, 3);
    const PedFamily& f = ped.families[0];
    ASSERT_EQ(f.scanned.size(), 2u);
    EXPECT_EQ(f.people[f.scanned[0]].scan_id, 1);
    EXPECT_EQ(f.people[f.scanned[1]].scan_id, 3);
    EXPECT_EQ(ped.families[1].people[0].scan_id, 2);
    EXPECT_EQ(f.people[1].scan_id, 0) << "b has no trait";
    EXPECT_EQ(f.people[f.scanned[1]].trait, 3.0);
}

struct PedError {
    const char* name;
    const char* ped;
    const char* message;  // after the path of the .ped file
};

const PedError kPedErrors[] = {
    {"own father", "f a a 0 1 1\n", " line 1, field 3 (father): individual \"a\" of family \"f\" is their own ancestor"},
    {"two-generation loop", "f a 0 0 1 1\nf b c a 1 1\nf c b a 2 1\n",
     " line 2, field 3 (father): individual \"b\" of family \"f\" is their own ancestor"},
    {"loop through a mother", "f a 0 c 1 1\nf c 0 a 2 1\n",
     " line 1, field 4 (mother): individual \"a\" of family \"f\" is their own ancestor"},
    {"parent in another family", "f a 0 0 1 1\ng b a 0 1 1\n",
     " line 2, field 3 (father): \"a\" is not a member of family \"g\""},
    {"individual twice", "f a 0 0 1 1\nf a 0 0 1 2\n",
     " line 2, field 2 (individual): individual \"a\" of family \"f\" is also on line 1"},
    {"individual 0", "f 0 0 0 1 1\n", " line 1, field 2 (individual): 0 cannot name an individual; it marks an unknown parent"},
    {"short line", "f a 0 0 1 1\n\nf b 0 0 1\n",
     " line 3: 5 fields, but DAT describes 6 (family, individual, father, mother, sex, then its fields)"},
    {"trait not a number", "f a 0 0 1 nan\n",
     " line 1, field 6 (Q): \"nan\" is not a finite number (missing codes: x X . NA -99.999)"},
};

TEST(Pedigree, BrokenPedigreesNameLineAndField)
{
    for (const PedError& c : kPedErrors) {
        TempDir dir;
        write_file(dir.file("p.dat"), kDat);
        write_file(dir.file("p.ped"), c.ped);
        DatFile dat;
        std::string error;
        ASSERT_TRUE(read_dat(dir.file("p.dat"), &dat, error)) << error;
        PedColumns columns;
        columns.trait = 6;
        Pedigree ped;
        EXPECT_FALSE(read_ped(dir.file("p.ped"), dat, columns, &ped, error)) << c.name;
        std::string expected = dir.file("p.ped") + c.message;
        std::size_t at = expected.find("DAT");
        if (at != std::string::npos)
            expected.replace(at, 3, dir.file("p.dat"));
        EXPECT_EQ(error, expected) << c.name;
    }
}

struct LinesCase {
    const char* name;
    std::string bytes;
    bool compress;
    std::vector<std::string> lines;
};

// The bytes as dir's t.txt, or gzip-compressed as t.txt.gz; the file's path.
std::string lines_file(const TempDir& dir, const std::string& bytes, bool compress)
{
    std::string path = dir.file("t.txt");
    write_file(path, bytes);
    if (!compress)
        return path;
    gzip_file(path);
    return path + ".gz";
}

struct ReadLines {
    std::vector<std::string> lines;
    std::string error;  // what ended the reading; empty at a clean end
    long long line_number = 0;
};

ReadLines read_all_lines(const std::string& path, std::size_t max_line = 0)
{
    ReadLines got;
    LineReader reader;
    if (!open_lines(path, &reader, got.error))
        return got;
    reader.max_line = max_line;
    std::string line;
    while (next_line(&reader, line, got.error))
        got.lines.push_back(line);
    got.line_number = reader.line_number;
    return got;
}

// A line far longer than a read, of fields of every length up to the longest.
std::string long_line()
{
    std::string line;
    for (int n = 1; line.size() < 600000; n = n % 512 + 1)
        line += std::string(static_cast<std::size_t>(n), 'q') + " ";
    return line;
}

TEST(LineReader, LinesOfPlainAndCompressedFiles)
{
    const LinesCase cases[] = {
        {"line breaks", "a b\nc\n", false, {"a b", "c"}},
        {"no break at the end", "a\n\nb", false, {"a", "", "b"}},
        {"carriage returns", "a\r\nb\r\n", false, {"a", "b"}},
        {"compressed", "x y\nz\n", true, {"x y", "z"}},
        {"long line", long_line() + "\nr\n", true, {long_line(), "r"}},
        {"a field of the longest length", std::string(512, 'q') + "\n", true, {std::string(512, 'q')}},
    };
    for (const LinesCase& c : cases) {
        TempDir dir;
        ReadLines got = read_all_lines(lines_file(dir, c.bytes, c.compress));
        EXPECT_EQ(got.error, "") << c.name;
        EXPECT_EQ(got.lines, c.lines) << c.name;
        EXPECT_EQ(got.line_number, static_cast<long long>(c.lines.size())) << c.name;
    }
}

// A field longer than any field can be ends the reading at once, however far
// the line goes on, plain or compressed.
TEST(LineReader, AnEndlessFieldIsRefusedWithItsLine)
{
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        TempDir dir;
        std::string path =
            lines_file(dir, "a b\nc " + std::string(513, 'z') + "\n" + std::string(3 << 20, 'y') + "\n", compress);
        ReadLines got = read_all_lines(path);
        EXPECT_EQ(got.lines, std::vector<std::string>{"a b"});
        EXPECT_EQ(got.error, path + " line 2: a field is longer than 512 bytes (it starts \"" + std::string(40, 'z') +
                                 "...\")");
    }
}

// A reader of short rows refuses a line one byte past its bound, the last
// one without a line break too; a line at the bound passes.
TEST(LineReader, ALineLongerThanItsBoundIsRefusedWithItsLine)
{
    const struct {
        std::string bytes;
        std::size_t lines;  // read before the refusal
        std::string error;
    } cases[] = {
        {"0123456789\n0 2 4 6 8\n", 2, ""},
        {"0123456789\n0 2 4 6 8 a\n", 1, " line 2: the line is longer than 10 bytes (it starts \"0 2 4 6 8 a\")"},
        {"0 2 4 6 8 a", 0, " line 1: the line is longer than 10 bytes (it starts \"0 2 4 6 8 a\")"},
    };
    for (const auto& c : cases) {
        for (bool compress : {false, true}) {
            SCOPED_TRACE(c.bytes + (compress ? " compressed" : ""));
            TempDir dir;
            std::string path = lines_file(dir, c.bytes, compress);
            ReadLines got = read_all_lines(path, 10);
            EXPECT_EQ(got.lines.size(), c.lines);
            EXPECT_EQ(got.error, c.error.empty() ? "" : path + c.error);
        }
    }
}

TEST(LineReader, ACompressedFileCutShortIsAReadError)
{
    TempDir dir;
    std::string path = dir.file("t.txt");
    std::string text;
    for (int i = 0; i < 20000; i++)
        text += "row " + std::to_string(i * 7919 % 10007) + "\n";
    write_file(path, text);
    gzip_file(path);
    std::string bytes = read_file(path + ".gz");
    write_file(path + ".gz", bytes.substr(0, bytes.size() / 2));
    LineReader reader;
    std::string error, line;
    ASSERT_TRUE(open_lines(path + ".gz", &reader, error)) << error;
    while (next_line(&reader, line, error)) {
    }
    EXPECT_NE(error, "") << "after " << reader.line_number << " lines";
}

}  // namespace
