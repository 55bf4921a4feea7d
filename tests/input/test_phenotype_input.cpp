// Tests of phenotype input: the arrays read from the information file and the
// phenotype file, and the one-line errors for input that breaks the rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "input/phenotype_input.h"
#include "numerics/arrays.h"
#include "support/process.h"

namespace {


// Works from left to right on its own copy of the text, so the caller's string stays as it was.
// The pattern must not be empty: an empty one matches at each position, the end included, and the
// loop would not stop.
std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the text just put in, so a replacement that itself contains the
    // pattern is not replaced again and the loop moves forward.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The arrays of one successful read, as plain vectors for comparison.
struct Family {
    std::vector<double> y;
    std::vector<double> x;  // member j's covariates one after the other
    std::vector<int> id;
    // Compares the three vectors by length and then element by element. Doubles must match
    // exactly, with no tolerance, so the expected values have to be what the decimal tokens
    // convert to. A NaN would make two families unequal even to themselves.
    bool operator==(const Family&) const = default;
};

// Gives failed comparisons a readable text. std::to_string writes six decimals, so two values that
// differ further out look alike here although operator== tells them apart.
std::string show(const std::vector<Family>& families)
{
    std::string s;
    for (const Family& f : families) {
        s += "{y:";
        for (double v : f.y)
            s += " " + std::to_string(v);
        s += " x:";
        for (double v : f.x)
            s += " " + std::to_string(v);
        s += " id:";
        for (int v : f.id)
            s += " " + std::to_string(v);
        s += "} ";
    }
    return s;
}

// Turns the 1-based arrays of a read into 0-based vectors that can be compared as a whole. Call it
// after a successful read, since it follows the counts En, Eki and Ep to find its way through the
// arrays.
std::vector<Family> families_read(const RunData& run)
{
    std::vector<Family> out;
    for (int i = 1; i <= run.En; i++) {
        Family f;
        // The loop stops at the family's own size, not at Ekmax, so the spare cells of a smaller
        // family's row stay out of the comparison.
        for (int j = 1; j <= run.Eki[i]; j++) {
            f.y.push_back(run.EY[i][j]);
            f.id.push_back(run.Eid[i][j]);
            // A family's covariates lie in one row, member after member, counted from 1. With Ep =
            // 2, covariate 1 of member 2 is at (2 - 1) * 2 + 1 = 3. With Ep = 0 the loop does not
            // run and x stays empty.
            for (int c = 1; c <= run.Ep; c++)
                f.x.push_back(run.EX[i][(j - 1) * run.Ep + c]);
        }
        out.push_back(f);
    }
    return out;
}

// Gives each test its own folder and run data. A test calls read() as often as it likes, then
// looks at the run or at the error text; TearDown() releases what the last read left.
class PhenotypeInput : public ::testing::Test {
protected:
    TempDir dir;
    // Members are initialised in the order of their declaration, so dir must stay above the two
    // paths built from it.
    std::string info = dir.file("info.txt");
    std::string pheno = dir.file("pheno.txt");

    RunData run;
    std::string pheno_path;

    void TearDown() override { release_phenotypes(run); }

    // Writes the files ("{pheno}" stands for the phenotype file's path) and
    // reads them; a null pheno_text leaves the phenotype file absent.
    bool read(const std::string& info_text, const char* pheno_text, std::string& error)
    {
        // Releases the arrays of the read before, because the tests loop over many inputs with one
        // run. It also gives a failing read a released run to start from, which the null pointer
        // checks of the broken-input test depend on.
        release_phenotypes(run);
        // The phenotype path is known only at run time, so the information text carries a marker
        // that is filled in here.
        write_file(info, replace_all(info_text, "{pheno}", pheno));
        // A null text writes nothing but does not delete a file left by an earlier call either; a
        // loop that needs the file absent has to remove it itself.
        if (pheno_text != nullptr)
            write_file(pheno, pheno_text);
        return read_phenotypes(info.c_str(), run, pheno_path, error);
    }
};

// Three families of 2, 1 and 2 members; records of 5 columns: the identifier
// in column 1, the trait in column 2, covariates from columns 4 and 3.
const std::vector<Family> kThreeFamilies = {
    {{1.5, -2}, {40, 30, 41, 31}, {11, 12}},
    {{3e2}, {42, 32}, {21}},
    {{0.25, 7}, {43, 33, 44, 34}, {31, 32}},
};

// The same content in five spellings must give the same arrays. Reading "{pheno} 3 2 1 2 5 2 2 4 3
// 1" from the left: 3 families, sizes 2, 1 and 2, 5 columns, trait in column 2, 2 covariates from
// columns 4 and 3, identifier in column 1. The first record, 11 1.5 30 40 9, then gives identifier
// 11, trait 1.5 and covariates 40 and 30; the 9 in column 5 is dropped.
TEST_F(PhenotypeInput, LayoutOfTokensDoesNotMatter)
{
    struct Layout {
        const char* name;
        const char* info;
        const char* pheno;
    };
    const Layout layouts[] = {
        {"one line each", "{pheno} 3 2 1 2 5 2 2 4 3 1",
         "11 1.5 30 40 9 12 -2 31 41 9 21 3e2 32 42 9 31 0.25 33 43 9 32 7 34 44 9"},
        {"one token per line", "{pheno}\n3\n2\n1\n2\n5\n2\n2\n4\n3\n1\n",
         "11\n1.5\n30\n40\n9\n12\n-2\n31\n41\n9\n21\n3e2\n32\n42\n9\n"
         "31\n0.25\n33\n43\n9\n32\n7\n34\n44\n9\n"},
        {"records across lines, tabs, CRLF, blank lines",
         "\n\n{pheno}\r\n 3\t2 1\r\n2 5 2\n2\n4 3\n1\n",
         "11 1.5 30\n40 9 12 -2\r\n31 41\t9\n\n21 3e2 32 42 9 31\n0.25 33 43 9 32 7 34 44 9"},
        {"tokens after the last field are ignored", "{pheno} 3 2 1 2 5 2 2 4 3 1 junk 99",
         "11 1.5 30 40 9 12 -2 31 41 9 21 3e2 32 42 9 31 0.25 33 43 9 32 7 34 44 9 more 1 2"},
        {"number forms", "{pheno} +3 2 01 2 5 2 2 4 3 1",
         "11.0 15e-1 3e1 4.0E1 9 1.2e1 -2.0 +31 41 9e0 21 300 32 42 9 31 .25 33 43 9 32 7 34 44 9"},
    };
    for (const Layout& l : layouts) {
        std::string error;
        // ASSERT rather than EXPECT: after a failed read the arrays below must not be touched.
        ASSERT_TRUE(read(l.info, l.pheno, error)) << l.name << ": " << error;
        EXPECT_EQ(run.En, 3) << l.name;
        EXPECT_EQ(run.Ep, 2) << l.name;
        // Epnorm is one more than the covariate count in the tests here: 3 for two covariates, and
        // 1 for none further down.
        EXPECT_EQ(run.Epnorm, 3) << l.name;
        EXPECT_EQ(run.Ekmax, 2) << l.name;
        std::vector<Family> got = families_read(run);
        EXPECT_EQ(got, kThreeFamilies) << l.name << ": got " << show(got);
    }
}

// Ekmax is the larger of 2 and the biggest family size: sizes 1, 1, 1 give 2, and sizes 2, 5, 3
// give 5. The biggest family stands first, in the middle and alone among the cases, so its place
// must not matter.
TEST_F(PhenotypeInput, LargestFamilySizeIsNeverBelowTwo)
{
    struct Case {
        std::vector<int> sizes;
        int kmax;
    };
    const Case cases[] = {{{1, 1, 1}, 2}, {{2, 5, 3}, 5}, {{1, 1}, 2}, {{3}, 3}, {{2}, 2}, {{1, 4, 4, 1}, 4}};
    for (const Case& c : cases) {
        std::string info_text = "{pheno} " + std::to_string(c.sizes.size());
        std::string pheno_text;
        // Runs on across the families, because an identifier may not occur twice in the whole
        // file, not just within one family.
        int id = 0;
        for (int size : c.sizes) {
            info_text += " " + std::to_string(size);
            for (int j = 1; j <= size; j++) {
                id++;
                pheno_text += std::to_string(id) + " " + std::to_string(id * 0.5) + "\n";
            }
        }
        // Two columns, trait in column 2, no covariates, identifier in column 1. For sizes 1 and 1
        // the whole text is "{pheno} 2 1 1 2 2 0 1".
        info_text += " 2 2 0 1";
        std::string error;
        ASSERT_TRUE(read(info_text, pheno_text.c_str(), error)) << info_text << ": " << error;
        EXPECT_EQ(run.Ekmax, c.kmax) << info_text;
        ASSERT_EQ(run.En, static_cast<int>(c.sizes.size())) << info_text;
        for (int i = 1; i <= run.En; i++)
            EXPECT_EQ(run.Eki[i], c.sizes[i - 1]) << info_text << ", family " << i;
        // Storage for k_max members per family: the last cell of each row is usable.
        for (int i = 1; i <= run.En; i++) {
            run.EY[i][run.Ekmax] = 0.0;
            run.Eid[i][run.Ekmax] = 0;
            run.ElocY[i][run.Ekmax] = 0;
        }
        // The highest index of a 1-based array with room for Ekmax values per family: 5 * 3 = 15
        // for sizes 2, 5, 3. A write past the storage may go unnoticed in a plain run; a memory
        // checker reports it.
        run.EuniqY[run.Ekmax * run.En] = 0.0;
    }
}

TEST_F(PhenotypeInput, IdentifierIsAWholeNumberInAnyForm)
{
    struct Case {
        const char* token;
        int id;
    };
    // The last two cases are the ends of the int range. The lowest int is written as -2147483647 -
    // 1 because 2147483648 by itself does not fit an int.
    const Case cases[] = {{"17", 17},        {"17.0", 17}, {"1e1", 10}, {"1.7e1", 17}, {"-2", -2},
                          {"-0.0", 0},       {"+17", 17}, {"2147483647", 2147483647},
                          {"-2147483648.0", -2147483647 - 1}};
    for (const Case& c : cases) {
        // Two records of two columns, trait first and identifier second. The second member is 5,
        // so no token in the table may stand for 5, or the read would fail on a repeated
        // identifier.
        std::string pheno_text = std::string("1.0 ") + c.token + " 2.0 5";
        std::string error;
        ASSERT_TRUE(read("{pheno} 1 2 2 1 0 2", pheno_text.c_str(), error)) << c.token << ": " << error;
        EXPECT_EQ(run.Eid[1][1], c.id) << "identifier written as " << c.token;
        EXPECT_EQ(run.Eid[1][2], 5) << c.token;
    }
}

// A covariate count of 0 is followed by no column list. In "2 1 1 3 3 0 1" the last 1 is therefore
// the identifier column, after two families of one member, three columns and the trait in column
// 3.
TEST_F(PhenotypeInput, WithoutCovariatesTheNextIntegerIsTheIdentifierColumn)
{
    std::string error;
    ASSERT_TRUE(read("{pheno} 2 1 1 3 3 0 1", "7 0 1.25  8 0 -3", error)) << error;
    EXPECT_EQ(run.Ep, 0);
    EXPECT_EQ(run.Epnorm, 1);
    std::vector<Family> expected = {{{1.25}, {}, {7}}, {{-3}, {}, {8}}};
    EXPECT_EQ(families_read(run), expected) << show(families_read(run));
}

// A column may serve as trait and covariate at once, and may be named as a covariate more than
// once. Record 1 5 6 gives trait 5 and covariates 5, 6, 6, 5, in the order of the list.
TEST_F(PhenotypeInput, EachNamingOfAColumnCopiesItsValue)
{
    // Trait in column 2, covariates from columns 2, 3, 3 and 2; identifier 1.
    std::string error;
    ASSERT_TRUE(read("{pheno} 1 2 3 2 4 2 3 3 2 1", "1 5 6  2 7 8", error)) << error;
    std::vector<Family> expected = {{{5, 7}, {5, 6, 6, 5, 7, 8, 8, 7}, {1, 2}}};
    EXPECT_EQ(families_read(run), expected) << show(families_read(run));
}

// The finite-value rule holds for named columns alone. The same spellings in a trait, covariate or
// identifier column are errors in the broken-input test.
TEST_F(PhenotypeInput, UnnamedColumnsAreReadAndDropped)
{
    // Columns 2, 4 and 6 of 6 are named; "nan" and "inf" in the others are
    // numbers that nothing uses.
    std::string error;
    ASSERT_TRUE(read("{pheno} 1 2 6 4 1 6 2", "nan 1 -1 2.5 inf 30  0 2 1e308 3.5 -inf 31", error))
        << error;
    std::vector<Family> expected = {{{2.5, 3.5}, {30, 31}, {1, 2}}};
    EXPECT_EQ(families_read(run), expected) << show(families_read(run));
}

// Each case pairs one broken input with its full error text. Records are numbered through the
// whole file and also given by family and member: with sizes 2 and 2, record 4 is member 2 of
// family 2.
TEST_F(PhenotypeInput, BrokenInputGivesOneLineNamingThePlace)
{
    struct Case {
        const char* what;
        const char* info;   // "{pheno}" for the phenotype file's path
        const char* pheno;  // null: no phenotype file
        const char* error;  // "{info}" and "{pheno}" for the paths
    };
    // Long enough that the message quotes just its beginning, followed by three dots.
    const std::string long_token(50, 'z');
    // Needs a name of its own: the table keeps the pointer from c_str(), which is valid while this
    // string lives.
    const std::string long_pheno = "1 " + long_token + " 2 3";
    // Most faults of the information file come with an empty phenotype file, which is an error
    // too, so the expected text also shows that the information file is judged first. In the last
    // case, identifiers 9 | 4 7 | 8 4.0 9e0, both 4.0 and 9e0 repeat an earlier one; the message
    // names record 5, the first repeat in file order.
    const Case cases[] = {
        {"no phenotype file", "{pheno} 1 2 2 1 0 2", nullptr, "Fail to read the phenotype file {pheno}!"},
        {"empty information file", "", "", "{info}: the file ends before the phenotype file name"},
        {"no family count", "{pheno}", "", "{info}: the file ends before the family count"},
        {"short size list", "{pheno} 3 2 1", "", "{info}: the file ends before the size of family 3"},
        {"no column count", "{pheno} 1 2", "", "{info}: the file ends before the column count"},
        {"no trait column", "{pheno} 1 2 3", "", "{info}: the file ends before the trait column"},
        {"no covariate count", "{pheno} 1 2 3 2", "", "{info}: the file ends before the covariate count"},
        {"short covariate list", "{pheno} 1 2 3 2 2 1", "",
         "{info}: the file ends before covariate column 2"},
        {"no identifier column", "{pheno} 1 2 3 2 1 1", "",
         "{info}: the file ends before the identifier column"},
        {"family count not a number", "{pheno} two 1 1", "",
         "{info}: the family count: expected a whole number, found \"two\""},
        {"fractional size", "{pheno} 2 2.5 1", "",
         "{info}: the size of family 1: expected a whole number, found \"2.5\""},
        {"size with a tail", "{pheno} 2 2 1x", "",
         "{info}: the size of family 2: expected a whole number, found \"1x\""},
        {"exponent form column", "{pheno} 1 2 3 2 1 1e0 3", "",
         "{info}: covariate column 1: expected a whole number, found \"1e0\""},
        {"lone sign", "{pheno} 1 2 - 2 0 1", "",
         "{info}: the column count: expected a whole number, found \"-\""},
        {"integer beyond int", "{pheno} 1 99999999999 3 2 0 1", "",
         "{info}: the size of family 1: \"99999999999\" is too large"},
        {"no families", "{pheno} 0 3 1 0 2", "",
         "{info}: the family count is 0; there must be at least one family"},
        {"negative family count", "{pheno} -1 3 1 0 2", "",
         "{info}: the family count is -1; there must be at least one family"},
        {"empty family", "{pheno} 3 2 0 1 3 1 0 2", "",
         "{info}: the size of family 2 is 0; a family needs at least one member"},
        {"huge family", "{pheno} 1 50000 3 1 0 2", "",
         "{info}: the size of family 1 is 50000; a family may have at most 46340 members"},
        {"no columns", "{pheno} 1 2 0 1 0 1", "",
         "{info}: the column count is 0; a record needs at least one column"},
        {"trait column past the record", "{pheno} 1 2 5 6 0 1", "",
         "{info}: the trait column is 6, outside the record's columns 1..5"},
        {"trait column 0", "{pheno} 1 2 5 0 0 1", "",
         "{info}: the trait column is 0, outside the record's columns 1..5"},
        {"negative covariate count", "{pheno} 1 2 5 1 -1 2", "",
         "{info}: the covariate count is -1; it cannot be negative"},
        {"covariate column past the record", "{pheno} 1 2 5 1 2 3 7 2", "",
         "{info}: covariate column 2 is 7, outside the record's columns 1..5"},
        {"identifier column negative", "{pheno} 1 2 5 1 0 -1", "",
         "{info}: the identifier column is -1, outside the record's columns 1..5"},
        {"a single individual", "{pheno} 1 1 2 1 0 2", "1 1",
         "{info}: the families hold 1 individual in all; at least two are needed"},
        {"empty phenotype file", "{pheno} 2 1 1 3 1 0 3", "",
         "{pheno}: the file ends in record 1 (family 1, member 1), column 1; a record holds 3 numbers"},
        {"phenotype file ends inside a record", "{pheno} 2 1 2 3 1 0 3", "1 2 3 4 5 6 7",
         "{pheno}: the file ends in record 3 (family 2, member 2), column 2; a record holds 3 numbers"},
        {"word in a record", "{pheno} 2 2 2 3 1 0 3", "1 2 3 4 5 6 7 8 9 10 abc 12",
         "{pheno}: record 4 (family 2, member 2), column 2: expected a number, found \"abc\""},
        {"two decimal points", "{pheno} 1 2 3 1 0 3", "1.5.2 0 1 2 0 2",
         "{pheno}: record 1 (family 1, member 1), column 1: expected a number, found \"1.5.2\""},
        {"number with a tail", "{pheno} 1 2 3 1 0 3", "1 0 1 2 0 2q",
         "{pheno}: record 2 (family 1, member 2), column 3: expected a number, found \"2q\""},
        {"hexadecimal identifier", "{pheno} 1 2 3 1 0 1", "0x2 0 1 2 0 2",
         "{pheno}: record 1 (family 1, member 1), column 1: expected a number, found \"0x2\""},
        {"hexadecimal trait value", "{pheno} 1 2 3 2 0 1", "1 0x1p-1 0 2 1 0",
         "{pheno}: record 1 (family 1, member 1), column 2: expected a number, found \"0x1p-1\""},
        {"unprintable byte", "{pheno} 1 2 3 1 0 3", "1 0 1 2 \x01" "7 2",
         "{pheno}: record 2 (family 1, member 2), column 2: expected a number, found \"\\x017\""},
        {"long token", "{pheno} 1 2 3 1 0 3", long_pheno.c_str(),
         "{pheno}: record 1 (family 1, member 1), column 2: expected a number, found "
         "\"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz...\""},
        {"trait NaN", "{pheno} 1 2 3 2 0 1", "1 NaN 0 2 1 0",
         "{pheno}: record 1 (family 1, member 1), column 2: the trait value is \"NaN\", not a finite number"},
        {"trait infinite", "{pheno} 1 2 3 2 0 1", "1 1 0 2 -inf 0",
         "{pheno}: record 2 (family 1, member 2), column 2: the trait value is \"-inf\", not a finite number"},
        {"trait overflows", "{pheno} 1 2 3 2 0 1", "1 1e999 0 2 1 0",
         "{pheno}: record 1 (family 1, member 1), column 2: the trait value is \"1e999\", not a finite number"},
        {"covariate infinite", "{pheno} 1 2 3 2 1 3 1", "1 1 0 2 1 inf",
         "{pheno}: record 2 (family 1, member 2), column 3: covariate 1 is \"inf\", not a finite number"},
        {"identifier NaN", "{pheno} 1 2 3 2 0 1", "nan 1 0 2 1 0",
         "{pheno}: record 1 (family 1, member 1), column 1: the identifier is \"nan\", not a finite number"},
        {"identifier beyond int", "{pheno} 1 2 3 2 0 1", "1 1 0 1e300 1 0",
         "{pheno}: record 2 (family 1, member 2), column 1: the identifier \"1e300\" is too large"},
        {"identifier just beyond int", "{pheno} 1 2 3 2 0 1", "-2147483649 1 0 2 1 0",
         "{pheno}: record 1 (family 1, member 1), column 1: the identifier \"-2147483649\" is too large"},
        {"fractional identifier", "{pheno} 1 2 3 2 0 1", "1 1 0 2.5 1 0",
         "{pheno}: record 2 (family 1, member 2), column 1: the identifier \"2.5\" is not a whole number"},
        {"negative fractional identifier", "{pheno} 1 2 3 2 0 1", "-17.9 1 0 2 1 0",
         "{pheno}: record 1 (family 1, member 1), column 1: the identifier \"-17.9\" is not a whole number"},
        {"identifier repeated in a family", "{pheno} 1 3 3 2 0 1", "4 1 0 5 1 0 4 2 0",
         "{pheno}: record 3 (family 1, member 3), column 1: the identifier 4 is already that of record 1 "
         "(family 1, member 1)"},
        {"identifiers repeated across families, written otherwise", "{pheno} 3 1 2 3 3 2 0 1",
         "9 1 0 4 1 0 7 2 0 8 1 0 4.0 1 0 9e0 1 0",
         "{pheno}: record 5 (family 3, member 2), column 1: the identifier 4 is already that of record 2 "
         "(family 2, member 1)"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(read(c.info, c.pheno, error)) << c.what;
        // The paths go into the expected text here because the table is written before the
        // folder's name is known to it.
        std::string expected = replace_all(replace_all(c.error, "{info}", info), "{pheno}", pheno);
        EXPECT_EQ(error, expected) << c.what << "\n  info file: " << c.info;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": more than one line";
        // A failed read leaves the run's data as it was.
        EXPECT_EQ(run.Eki, nullptr) << c.what;
        EXPECT_EQ(run.EY, nullptr) << c.what;
        if (c.pheno == nullptr)
            continue;
        // Without this the file would still be there for a later case that wants it absent, since
        // read() does not delete it. A case with a null text has nothing to remove.
        std::remove(pheno.c_str());
    }
}

// Calls read_phenotypes() directly, because the fixture's read() would first write the information
// file. A folder is a case apart from a missing file: on Linux it can be opened for reading, and
// the failure shows up at the first read. Both must give the same message.
TEST_F(PhenotypeInput, UnreadableInformationFile)
{
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {{"missing", dir.file("absent.txt")}, {"a folder", dir.path}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(read_phenotypes(c.path.c_str(), run, pheno_path, error)) << c.what;
        EXPECT_EQ(error, "Fail to read the phenotype infomation file " + c.path + "!") << c.what;
    }
}

// The size 46340 is the largest a single family may have, so the check per family passes and the
// refusal must come from the total. 46341 * 46340 = 2147441940 still fits an int; 46342 * 46340 =
// 2147488280 does not.
TEST_F(PhenotypeInput, TooManyFamiliesToIndex)
{
    // 46342 families of 46340 members: k_max * En alone passes the int range.
    std::string info_text = "{pheno} 46342";
    for (int i = 0; i < 46342; i++)
        info_text += " 46340";
    info_text += " 3 1 0 2";
    std::string error;
    // The phenotype file is empty, yet the error must be about the counts: they are checked before
    // a record is read.
    EXPECT_FALSE(read(info_text, "", error));
    EXPECT_EQ(error, info + ": 46342 families of up to 46340 members with 0 covariates are more than "
                            "this program can index");
}

}  // namespace
