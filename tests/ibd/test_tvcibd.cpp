// End-to-end tests of tvcibd: the same bytes for any number of threads and
// in gzip form, a table tvcimport reads, genotype inconsistencies listed or
// wiped, and every bad input one line, a non-zero exit and nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;

// Files of a folder, temporary ones included.
std::vector<std::string> folder_files(const std::string& folder)
{
    // Directory iteration has no fixed order, so the names are sorted to let tests compare whole
    // listings.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Nuclear families of 1 to 4 sibs with a trait and three markers of 2 to 5
// alleles, some parents untyped, one family a pair of MZ twins.
void write_families(const TempDir& dir, int families)
{
    // The fixed seed makes the families repeatable, but the draws form one sequence: adding or
    // moving one changes all that follow. F2 has to draw at least two sibs, because a test looks
    // for the row of its twins s1 and s2.
    std::mt19937 random(11);
    const int alleles[3] = {2, 5, 3};
    std::string ped;
    for (int f = 1; f <= families; f++) {
        std::uniform_int_distribution<int> sibs(1, 4);
        int n = sibs(random);
        std::vector<std::vector<int>> parent(2);
        std::string fam = "F" + std::to_string(f);
        // Every third family, F3, F6 and so on, has its parents written as missing. Their alleles
        // are still drawn, since the children inherit from them.
        bool typed_parents = f % 3 != 0;
        for (int p = 0; p < 2; p++) {
            // Columns are family, person, father, mother and sex, then the fields of d.dat in
            // order: "x" for the missing trait q, 0 for zyg, and two alleles for each marker.
            std::string line = fam + " " + (p == 0 ? "fa" : "mo") + " 0 0 " + std::to_string(p + 1) + " x 0";
            for (int m = 0; m < 3; m++) {
                std::uniform_int_distribution<int> a(1, alleles[m]);
                int x = a(random), y = a(random);
                parent[p].push_back(x);
                parent[p].push_back(y);
                line += typed_parents ? " " + std::to_string(x) + " " + std::to_string(y) : " 0 0";
            }
            ped += line + "\n";
        }
        std::vector<int> first;
        for (int s = 1; s <= n; s++) {
            // Sibs 1 and 2 of F2 share the non-zero value 1 in the zyg column, which marks them as
            // MZ twins; the other sibs have 0.
            bool twin = f == 2 && s <= 2;
            std::string line = fam + " s" + std::to_string(s) + " fa mo 1 " + std::to_string(s + f % 5) +
                               (twin ? " 1" : " 0");
            std::vector<int> mine;
            for (int m = 0; m < 3; m++) {
                std::bernoulli_distribution coin(0.5);
                // Entries 2 * m and 2 * m + 1 are a parent's two alleles at marker m, and the coin
                // picks the one passed on. The genotypes thus follow Mendel and no family is
                // inconsistent by accident.
                mine.push_back(parent[0][2 * m + (coin(random) ? 1 : 0)]);
                mine.push_back(parent[1][2 * m + (coin(random) ? 1 : 0)]);
            }
            // The second twin's own draws are made and then thrown away for the first twin's
            // alleles; differing genotypes would count as an inconsistency.
            if (twin && s == 2)
                mine = first;
            // Holds the previous sib's alleles on the next turn, which at s == 2 are those of the
            // first twin.
            first = mine;
            for (int a : mine)
                line += " " + std::to_string(a);
            ped += line + "\n";
        }
    }
    write_file(dir.file("d.ped"), ped);
    write_file(dir.file("d.dat"), "T q\nZ zyg\nM m1\nM m2\nM m3\nE\n");
    // The map has a header line and lists m3 before m2, so neither its line order nor the order in
    // d.dat is the order along the chromosome.
    write_file(dir.file("d.map"), "CHR MARKER CM\n1 m1 2.5\n1 m3 20\n1 m2 11\n");
}

// Builds the command line with the three inputs first, then the test's options, and the output
// path last as the positional argument. The inputs are the fixed names d.ped, d.dat and d.map,
// which a test must have written before running it.
std::vector<std::string> tvcibd(const TempDir& dir, std::vector<std::string> options, const std::string& output)
{
    std::vector<std::string> argv = {TVCIBD_BINARY, "--ped", dir.file("d.ped"), "--dat", dir.file("d.dat"),
                                     "--map", dir.file("d.map")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.file(output));
    return argv;
}

TEST(Tvcibd, SameBytesForEveryThreadCountAndInGzip)
{
    TempDir dir;
    write_families(dir, 40);
    // A single thread gives the reference text that the other runs are compared with.
    RunResult one = run_program(tvcibd(dir, {"--threads", "1", "--grid", "2"}, "one.txt"));
    ASSERT_EQ(one.exit_status, 0) << one.err;
    // The 11 positions are the markers at 2.5, 11 and 20 cM and eight grid points between them.
    EXPECT_EQ(one.out, "tvcibd: 40 families, 11 positions on chromosome 1 written to " + dir.file("one.txt") + "\n");
    RunResult four = run_program(tvcibd(dir, {"--threads", "4", "--grid", "2"}, "four.txt"));
    ASSERT_EQ(four.exit_status, 0) << four.err;
    std::string text = read_file(dir.file("one.txt"));
    // Whole files are compared, so the order of the families' rows must not depend on which thread
    // finishes first.
    EXPECT_EQ(text, read_file(dir.file("four.txt")));
    // Positions in map order, markers among the grid points.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "FAMILY ID1 ID2 MARKER P0 P1 P2\nF1 fa fa 2.500 0.000000 0.000000 1.000000\n");
    // The twins share both alleles at every position; 11.000 is m2, the middle marker on the map
    // although the last in its file.
    EXPECT_NE(text.find("F2 s1 s2 11.000 0.000000 0.000000 1.000000\n"), std::string::npos) << "MZ twins";
    EXPECT_NE(text.find(" 20.000 "), std::string::npos);
    // Nothing is reported beyond the last marker at 20 cM.
    EXPECT_EQ(text.find(" 21.000 "), std::string::npos);

    // No thread count is given here, so the comparison at the end also covers the default number
    // of threads.
    RunResult gz = run_program(tvcibd(dir, {"--grid", "2"}, "t.txt.gz"));
    ASSERT_EQ(gz.exit_status, 0) << gz.err;
    std::string bytes = read_file(dir.file("t.txt.gz"));
    ASSERT_GT(bytes.size(), 10u);
    // Byte 3 of a gzip header holds the flags, where zero means no optional fields such as a file
    // name, and bytes 4 to 7 hold the modification time. Either one, if filled in, could make the
    // bytes differ between runs with the same input.
    EXPECT_EQ(bytes[3], 0) << "no name in the gzip header";
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "no time in the gzip header";
    // gzip names its output by dropping the suffix, so u.gz unpacks to u.
    fs::rename(dir.file("t.txt.gz"), dir.file("u.gz"));
    ASSERT_EQ(run_program({"gzip", "-d", dir.file("u.gz")}).exit_status, 0);
    EXPECT_EQ(read_file(dir.file("u")), text);
}

TEST(Tvcibd, TvcimportReadsTheTable)
{
    TempDir dir;
    write_families(dir, 6);
    RunResult ibd = run_program(tvcibd(dir, {"--grid", "5"}, "ibd.txt.gz"));
    ASSERT_EQ(ibd.exit_status, 0) << ibd.err;
    // tvcimport gets the same pedigree and data files as the run that made the table, so the ids
    // in the rows can be matched, and it reads the gzip form directly.
    RunResult import = run_program({TVCIMPORT_BINARY, "--ped", dir.file("d.ped"), "--dat", dir.file("d.dat"), "--ibd",
                                    dir.file("ibd.txt.gz"), "--trait", "q", dir.file("set")});
    ASSERT_EQ(import.exit_status, 0) << import.err;
    // Three markers and three points of the 5 cM grid. The count in tvcimport's own output shows
    // that it took in every position of the table.
    EXPECT_NE(import.out.find("6 positions"), std::string::npos) << import.out;
}

TEST(Tvcibd, InconsistenciesStopTheRunOrAreWiped)
{
    TempDir dir;
    // A smaller data set without trait or twin columns. At m2 the child of family A is 3 3 with
    // parents 1 1 and 2 2, while family B is sound at both markers, so exactly one inconsistency
    // is expected.
    write_file(dir.file("d.dat"), "M m1\nM m2\n");
    write_file(dir.file("d.map"), "1 m1 0\n1 m2 10\n");
    write_file(dir.file("d.ped"),
               "A fa 0 0 1 1 2 1 1\nA mo 0 0 2 1 2 2 2\nA c fa mo 1 1 1 3 3\n"
               "B fa 0 0 1 1 2 1 1\nB mo 0 0 2 3 4 2 2\nB c fa mo 1 1 3 1 2\n");
    // Without the wipe option the inconsistency ends the run with status 1, and the list is the
    // one file it leaves behind.
    RunResult stop = run_program(tvcibd(dir, {}, "out.txt"));
    EXPECT_EQ(stop.exit_status, 1);
    EXPECT_EQ(stop.err, "tvcibd: 1 genotype inconsistency (a family's genotypes at a marker that no inheritance "
                        "allows), listed in " +
                            dir.file("out.txt.errors.tsv") + "; nothing written to " + dir.file("out.txt") +
                            " (--wipe-inconsistent sets them missing)\n");
    const char* list = "FAMILY\tMARKER\tMEMBERS\tPROBLEM\nA\tm2\tc\tgenotypes no inheritance allows\n";
    EXPECT_EQ(read_file(dir.file("out.txt.errors.tsv")), list);
    // The full listing shows that neither the table nor a temporary file remains after the
    // refusal.
    EXPECT_EQ(folder_files(dir.path), (std::vector<std::string>{"d.dat", "d.map", "d.ped", "out.txt.errors.tsv"}));

    // Same input and output name as before, so the list of the first run is already there and is
    // expected again with the same content.
    RunResult wipe = run_program(tvcibd(dir, {"--wipe-inconsistent"}, "out.txt"));
    EXPECT_EQ(wipe.exit_status, 0) << wipe.err;
    EXPECT_EQ(wipe.err, "tvcibd: 1 genotype inconsistency (a family's genotypes at a marker that no inheritance "
                        "allows) set missing, listed in " +
                            dir.file("out.txt.errors.tsv") + "\n");
    EXPECT_EQ(read_file(dir.file("out.txt.errors.tsv")), list);
    // A row of the family after the wiped one, at the marker that was wiped in A, shows that the
    // table is complete and that B was processed as usual.
    EXPECT_NE(read_file(dir.file("out.txt")).find("B c c 10.000 0.000000 0.000000 1.000000\n"), std::string::npos);

    // The genotype mended, a clean run into the same OUTPUT takes the list
    // of the earlier run away, and says so.
    write_file(dir.file("d.ped"),
               "A fa 0 0 1 1 2 1 1\nA mo 0 0 2 1 2 2 2\nA c fa mo 1 1 1 1 2\n"
               "B fa 0 0 1 1 2 1 1\nB mo 0 0 2 3 4 2 2\nB c fa mo 1 1 3 1 2\n");
    // The child of A is now 1 2 at m2, which parents 1 1 and 2 2 allow. The stale list must go, or
    // it would seem to describe the new table.
    RunResult clean = run_program(tvcibd(dir, {}, "out.txt"));
    EXPECT_EQ(clean.exit_status, 0) << clean.err;
    EXPECT_EQ(clean.err, "tvcibd: no genotype inconsistencies; " + dir.file("out.txt.errors.tsv") +
                             " of an earlier run removed\n");
    EXPECT_EQ(folder_files(dir.path), (std::vector<std::string>{"d.dat", "d.map", "d.ped", "out.txt"}));
    // Only a regular file goes: a link under the name stays, and so does
    // what it points to.
    write_file(dir.file("kept.tsv"), list);
    // Puts a link where the list would be, pointing to a file with a list's content, so that
    // following the link or going by the content would both be noticed.
    fs::create_symlink(dir.file("kept.tsv"), dir.file("out.txt.errors.tsv"));
    clean = run_program(tvcibd(dir, {}, "out.txt"));
    EXPECT_EQ(clean.exit_status, 0) << clean.err;
    // An empty error stream: since nothing was removed, no removal is announced either.
    EXPECT_EQ(clean.err, "");
    EXPECT_TRUE(fs::is_symlink(dir.file("out.txt.errors.tsv")));
    EXPECT_EQ(read_file(dir.file("kept.tsv")), list);
}

// One refused run, described as a change to the good data set written by the test below. files
// alternates names and texts; a name already in the set replaces that file, another one adds it.
// An empty message leaves the wording unchecked but not the status or the single line.
struct BadInput {
    const char* name;
    std::vector<std::string> files;  // name, text pairs over the good data set
    std::vector<std::string> options;
    int status;
    const char* message;  // after "tvcibd: ", with DIR/ the folder
};

// Status 1 goes with faults in the files and their content, 2 with faults in the command line. The
// 13 fields are 5 fixed ones, the trait, the twin column and two for each of three markers. The
// bits case has two non-founders and two founders with children: 2 * 2 - 2 = 2, one above the
// limit given.
const BadInput kBadInputs[] = {
    {"marker columns short", {"d.ped", "F a 0 0 1 1 0 1 2 1 2\n"}, {}, 1,
     "DIR/d.ped line 1: 11 fields, but DIR/d.dat describes 13 (family, individual, father, mother, sex, then its "
     "fields)"},
    {"a label with white space", {"d.ped", "F a 0 0 1 1 0 1 2 1 2 1 \"1 2\"\n"}, {}, 1,
     "DIR/d.ped line 1: 14 fields, but DIR/d.dat describes 13 (family, individual, father, mother, sex, then its "
     "fields)"},
    {"frequency file short of an allele", {"f.txt", "M m1\nF 0.5 0.5\nM m2\nA 1 1\nM m3\nF 1\n"},
     {"--freq", "DIR/f.txt"}, 1,
     "DIR/f.txt line 3: marker \"m2\" gives no frequency above 0 for allele \"2\", which DIR/d.ped holds"},
    {"frequency file without a marker", {"f.txt", "M m1\nF 0.5 0.5\nM m3\nF 1\n"}, {"--freq", "DIR/f.txt"}, 1,
     "DIR/f.txt: no frequencies for marker \"m2\", whose allele \"1\" DIR/d.ped holds"},
    {"map without the markers", {"d.map", "1 x1 0\n"}, {}, 1,
     "DIR/d.map places no marker of DIR/d.dat on chromosome \"1\""},
    {"unknown chromosome", {}, {"--chromosome", "7"}, 1, "DIR/d.map has no chromosome \"7\" (--chromosome)"},
    {"two chromosomes", {"d.map", "1 m1 0\n2 m2 0\n"}, {}, 1,
     "DIR/d.map holds 2 chromosomes; --chromosome names the one to read"},
    {"too many bits", {"d.ped", "F a 0 0 1 1 0 1 2 1 2 1 1\nF m 0 0 2 1 0 1 2 1 2 1 1\nF b a m 1 1 0 1 2 1 2 1 1\nF c a m 1 1 0 0 0 0 0 0 0\n"}, {"--max-bits", "1"}, 1,
     "DIR/d.ped: family \"F\" needs 2 bits of inheritance vector (2 a non-founder, less 1 a founder with children) "
     "and 1.2 KiB of memory; --max-bits allows 1"},
    {"MZ twins of different sexes", {"d.ped", "F a 0 0 1 1 0 1 2 1 2 1 1\nF m 0 0 2 1 0 1 2 1 2 1 1\nF b a m 1 1 3 1 2 1 2 1 1\nF c a m 2 1 3 1 2 1 2 1 1\n"}, {}, 1,
     "DIR/d.ped line 4, field 5 (sex): \"c\" has sex 2 but \"b\" (line 3) of family \"F\", with the value \"3\" of MZ "
     "twins in field 7 (z), has sex 1"},
    {"output names an input", {}, {"--map", "DIR/out.txt"}, 1, ""},
    {"unknown option", {}, {"--grid-step", "1"}, 2, "unknown option \"--grid-step\" (tvcibd --help lists the options)"},
    {"grid of 0", {}, {"--grid", "0"}, 2, "--grid needs a step in cM above 0, not \"0\" (tvcibd --help lists the options)"},
    {"two sources of frequencies", {}, {"--founder-frequencies", "--freq", "f"}, 2,
     "--founder-frequencies and --freq are two sources of frequencies; give one (tvcibd --help lists the options)"},
};

TEST(Tvcibd, BadInputIsOneLineAndNothingWritten)
{
    for (const BadInput& c : kBadInputs) {
        TempDir dir;
        // Puts the run's own folder in place of each "DIR/", as the temporary path is not known
        // when the table is written. Options and expected messages both go through it.
        auto fill = [&](std::string text) {
            for (std::size_t at; (at = text.find("DIR/")) != std::string::npos;)
                text.replace(at, 4, dir.path + "/");
            return text;
        };
        // The good data set comes first and the case's files are written over it, so each case
        // differs from valid input by its own change alone.
        write_file(dir.file("d.dat"), "T q\nZ z\nM m1\nM m2\nM m3\n");
        write_file(dir.file("d.ped"), "F a 0 0 1 1 0 1 2 1 2 1 1\nF b a 0 1 1 0 1 2 1 2 1 1\n");
        write_file(dir.file("d.map"), "1 m1 0\n1 m2 5\n1 m3 10\n");
        for (std::size_t i = 0; i + 1 < c.files.size(); i += 2)
            write_file(dir.file(c.files[i]), c.files[i + 1]);
        std::vector<std::string> options;
        for (const std::string& o : c.options)
            options.push_back(fill(o));
        // Here the output path must already exist as a readable map, because the case passes the
        // same path to --map.
        if (std::string(c.name) == "output names an input")
            write_file(dir.file("out.txt"), "1 m1 0\n");
        // Taken after all inputs are in place, so that any file the program adds or leaves behind
        // makes the later listing differ.
        std::vector<std::string> before = folder_files(dir.path);
        RunResult r = run_program(tvcibd(dir, options, "out.txt"));
        EXPECT_EQ(r.exit_status, c.status) << c.name << ": " << r.err;
        if (*c.message != '\0') {
            EXPECT_EQ(r.err, "tvcibd: " + fill(c.message) + "\n") << c.name;
        }
        // Counted for every case, so it also covers the one without an expected message and any
        // second line of output.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_EQ(folder_files(dir.path), before) << c.name;
    }
}

// tvcibd and tvcimport take the engine's options from one table and check
// them alike: the same refusal, word for word, before anything is read.
TEST(Tvcibd, EngineOptionsAreCheckedAsTvcimportChecksThem)
{
    // Texts that a lenient parser would let through are among them: "nan" reads as a
    // floating-point number, and "1e3" would be 1000, inside the allowed range, if it were not
    // required to be a plain whole number. 31 and 0 lie just outside their ranges.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--grid", "-1"}, "--grid needs a step in cM above 0, not \"-1\""},
        {{"--grid=nan"}, "--grid needs a step in cM above 0, not \"nan\""},
        {{"--max-bits", "31"}, "--max-bits needs a whole number from 0 to 30, not \"31\""},
        {{"--threads", "0"}, "--threads needs a whole number from 1 to 1024, not \"0\""},
        {{"--threads", "1e3"}, "--threads needs a whole number from 1 to 1024, not \"1e3\""},
        {{"--freq", ""}, "--freq needs a value, not an empty one"},
        {{"--freq", "f", "--founder-frequencies"},
         "--founder-frequencies and --freq are two sources of frequencies; give one"},
    };
    for (const auto& [options, message] : cases) {
        TempDir dir;
        // None of the named files exists in the empty folder. A program that opened its inputs
        // before checking the options would complain about a file instead, and the expected
        // message would not match.
        std::vector<std::string> ibd = {TVCIBD_BINARY, "--ped", "d.ped", "--dat", "d.dat", "--map", "d.map"};
        std::vector<std::string> import = {TVCIMPORT_BINARY, "--ped", "d.ped", "--dat", "d.dat",
                                           "--map", "d.map", "--trait", "q"};
        for (auto* argv : {&ibd, &import}) {
            // Both programs go through the same checks; their name is the one part of the message
            // that may differ.
            const std::string name = argv == &ibd ? "tvcibd" : "tvcimport";
            argv->insert(argv->end(), options.begin(), options.end());
            argv->push_back("out");
            // The names are relative, so the program is run inside the temporary folder, where a
            // stray output would be seen by the listing below.
            RunResult r = run_program(*argv, dir.path);
            EXPECT_EQ(r.exit_status, 2) << name << " " << message;
            EXPECT_EQ(r.err, name + ": " + message + " (" + name + " --help lists the options)\n");
            EXPECT_TRUE(folder_files(dir.path).empty()) << name << " " << message;
        }
    }
}

TEST(Tvcibd, MarkersAbsentFromTheMapAreLeftOutWithOneLine)
{
    TempDir dir;
    write_families(dir, 3);
    // Replaces the map with one that lacks m2, although d.dat and d.ped still hold it.
    write_file(dir.file("d.map"), "1 m3 20\n1 m1 2.5\n");
    RunResult r = run_program(tvcibd(dir, {}, "out.txt"));
    // A marker missing from the map is a notice on the error stream, not a failure: the run exits
    // with 0 and names the marker.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "tvcibd: 1 marker of " + dir.file("d.dat") + " is not in " + dir.file("d.map") +
                         " and left out: m2\n");
    // Without --grid the positions are the mapped markers alone, here m1 and m3.
    EXPECT_NE(r.out.find("2 positions"), std::string::npos) << r.out;
}

}  // namespace
