// Marker and zygosity columns of a .ped file: allele labels, missing
// genotypes, MZ twin sets, and the lines that name what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pedigree/pedigree.h"
#include "support/process.h"

namespace {

// Two markers around a zygosity field: each .ped line has 5 + 2 + 1 + 2 fields.
const char* const kDat = "M m1\nZ zyg\nM m2\nE\n";

// Writes both texts to a temporary directory and reads them back with markers and twins switched
// on and no trait column chosen. The .dat is read first because read_ped needs its field layout; a
// failure in either reader returns false with the reason in error.
bool read_with_markers(const std::string& dat_text, const std::string& ped_text, Pedigree* ped, std::string& error,
                       std::string* ped_path = nullptr)
{
    TempDir dir;
    write_file(dir.file("p.dat"), dat_text);
    write_file(dir.file("p.ped"), ped_text);
    // Set before anything is read, so the caller has the path even when reading fails.
    if (ped_path != nullptr)
        *ped_path = dir.file("p.ped");
    DatFile dat;
    if (!read_dat(dir.file("p.dat"), &dat, error))
        return false;
    PedColumns columns;
    columns.markers = true;
    columns.twins = true;
    return read_ped(dir.file("p.ped"), dat, columns, ped, error);
}

TEST(MarkerColumns, AllelesAreLabelsNumberedInOrderOfFirstAppearance)
{
    Pedigree ped;
    std::string error;
    ASSERT_TRUE(read_with_markers(kDat,
                                  "f a 0 0 1 12 A 0 x X\n"
                                  "f b 0 0 2 7 12 0 T A\n"
                                  "f c a b 1 . . 1 A T\n",
                                  &ped, error))
        << error;
    ASSERT_EQ(ped.markers.size(), 2u);
    EXPECT_EQ(ped.markers[0].name, "m1");
    // Columns are 1-based field numbers: five fixed fields, m1 in 6 and 7, the zygosity in 8, m2
    // from 9.
    EXPECT_EQ(ped.markers[0].column, 6);
    EXPECT_EQ(ped.markers[1].column, 9);
    EXPECT_EQ(ped.markers[0].labels, (std::vector<std::string>{"12", "A", "7"}));
    EXPECT_EQ(ped.markers[1].labels, (std::vector<std::string>{"T", "A"}));
    const std::vector<Person>& people = ped.families.at(0).people;
    // One flat list per person, two numbers per marker in marker order; the pair x and X leaves
    // the last two at 0.
    EXPECT_EQ(people[0].alleles, (std::vector<int>{1, 2, 0, 0}));
    EXPECT_EQ(people[1].alleles, (std::vector<int>{3, 1, 1, 2}));
    EXPECT_EQ(people[2].alleles, (std::vector<int>{0, 0, 2, 1}));
    EXPECT_EQ(ped.families[0].scanned.size(), 0u) << "no trait read: nobody scanned";
}

TEST(MarkerColumns, SameZygosityValueMakesTwinSets)
{
    Pedigree ped;
    std::string error;
    // Field 8 decides the sets. In family f, c, e and h share the value 7; 0 and x mean no twin.
    ASSERT_TRUE(read_with_markers(kDat,
                                  "f a 0 0 1 1 1 0 1 1\n"
                                  "f b 0 0 2 1 1 0 1 1\n"
                                  "f c a b 1 1 1 7 1 1\n"
                                  "f d a b 1 1 1 x 1 1\n"
                                  "f e a b 0 1 1 7 1 1\n"
                                  "f g a b 1 1 1 3 1 1\n"
                                  "f h a b 1 1 1 7 1 1\n"
                                  "k c 0 0 1 1 1 7 1 1\n",
                                  &ped, error))
        << error;
    std::vector<int> twins;
    for (const Person& p : ped.families[0].people)
        twins.push_back(p.twin);
    // twin is the 0-based index in people of the first member of the set, which points at itself:
    // c is person 2, so c, e and h all hold 2. The others hold -1.
    EXPECT_EQ(twins, (std::vector<int>{-1, -1, 2, -1, 2, -1, 2}))
        << "g's value is its own: no twin; e's unknown sex agrees with its twins'";
    EXPECT_EQ(ped.families[1].people[0].twin, -1) << "values are read within a family";
}

TEST(MarkerColumns, WithoutTheFlagsMarkersAndTwinsAreNotRead)
{
    TempDir dir;
    // The trait line comes first, so the trait is field 6 and the markers and zygosity move up by
    // one, to 11 fields in all.
    write_file(dir.file("p.dat"), std::string("T q\n") + kDat);
    // Half-missing genotypes and twins with other parents pass unread.
    write_file(dir.file("p.ped"), "f a 0 0 1 1 0 A 1 1 1\nf b 0 0 2 1 1 1 1 1 1\nf c a b 1 1 1 1 1 1 1\n");
    DatFile dat;
    std::string error;
    ASSERT_TRUE(read_dat(dir.file("p.dat"), &dat, error)) << error;
    PedColumns columns;
    columns.trait = 6;
    Pedigree ped;
    ASSERT_TRUE(read_ped(dir.file("p.ped"), dat, columns, &ped, error)) << error;
    EXPECT_TRUE(ped.markers.empty());
    EXPECT_TRUE(ped.families[0].people[0].alleles.empty());
    EXPECT_EQ(ped.families[0].people[2].twin, -1);
    // All three members have a trait value, and the unread columns do not keep them from being
    // counted.
    EXPECT_EQ(ped.scanned_total, 3);
}

// One faulty input and the exact error text it must produce. The word DAT inside a message stands
// for the path of the .dat file, which is known only at run time.
struct ColumnError {
    const char* name;
    const char* dat;
    const char* ped;
    const char* message;  // after the path of the file named
    // True when the message starts with the path of the .dat file instead of the .ped file.
    bool in_dat;
};

const ColumnError kColumnErrors[] = {
    {"a marker column short", kDat, "f a 0 0 1 1 1 0 1\n",
     " line 1: 9 fields, but DAT describes 10 (family, individual, father, mother, sex, then its fields)", false},
    // A label holding a space splits into two fields.
    {"a label with a space", kDat, "f a 0 0 1 1 1 0 1 \"A B\"\n",
     " line 1: 11 fields, but DAT describes 10 (family, individual, father, mother, sex, then its fields)", false},
    {"one allele missing", kDat, "f a 0 0 1 1 1 0 x 2\n",
     " line 1, field 10 (m2): allele \"2\" beside a missing one (0, x or .); a genotype is known or missing as a "
     "whole",
     false},
    {"twins with other parents", kDat,
     "f a 0 0 1 1 1 0 1 1\nf b 0 0 2 1 1 0 1 1\nf c a b 1 1 1 5 1 1\nf d a 0 1 1 1 5 1 1\n",
     " line 4, field 8 (zyg): \"d\" and \"c\" (line 3) of family \"f\" share the value \"5\" of MZ twins but not "
     "their parents",
     false},
    {"twins of different sexes", kDat,
     "f a 0 0 1 1 1 0 1 1\nf b 0 0 2 1 1 0 1 1\nf c a b 1 1 1 5 1 1\nf d a b 0 1 1 5 1 1\nf e a b 2 1 1 5 1 1\n",
     " line 5, field 5 (sex): \"e\" has sex 2 but \"c\" (line 3) of family \"f\", with the value \"5\" of MZ twins in "
     "field 8 (zyg), has sex 1",
     false},
    {"two zygosity fields", "Z z1\nM m\nZ z2\n", "f a 0 0 1 1 1 1 1\n",
     " line 3: a second zygosity field (Z), after line 1; MZ twins are read from one", true},
};

TEST(MarkerColumns, BadColumnsNameLineAndField)
{
    for (const ColumnError& c : kColumnErrors) {
        TempDir dir;
        write_file(dir.file("p.dat"), c.dat);
        write_file(dir.file("p.ped"), c.ped);
        DatFile dat;
        std::string error;
        // Reading the .dat must succeed even for two zygosity fields; that fault is reported by
        // read_ped, when twins are asked for.
        ASSERT_TRUE(read_dat(dir.file("p.dat"), &dat, error)) << c.name << ": " << error;
        PedColumns columns;
        columns.markers = true;
        columns.twins = true;
        Pedigree ped;
        EXPECT_FALSE(read_ped(dir.file("p.ped"), dat, columns, &ped, error)) << c.name;
        std::string expected = dir.file(c.in_dat ? "p.dat" : "p.ped") + c.message;
        // Messages without the placeholder are left as they are.
        std::size_t at = expected.find("DAT");
        if (at != std::string::npos)
            expected.replace(at, 3, dir.file("p.dat"));
        EXPECT_EQ(error, expected) << c.name;
    }
}

}  // namespace
