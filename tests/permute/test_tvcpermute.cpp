// End-to-end tests of tvcpermute on a small data set of two family structures
// of one size and a family whose structure no other shares.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run/memory_needs.h"
#include "support/process.h"

namespace {

// Five sibships of three (second coefficient 1/4 between sibs), four trios
// of a parent and two children (0 between parent and child) and one sib
// pair, interleaved. Member m of family f has identifier 3f + m - 2 (the
// pair: 28, 29) and trait f.m, so a record shows where it came from.
const char kSib = 's', kTrio = 't', kPair = 'p';

// The texts written to the folder are kept here, so a test can compare the input files with them
// after a run. size_of and ids are indexed from 0 in the order of kinds, while the trait values
// count families from 1, so code that goes from one to the other must add or subtract 1.
struct Fixture {
    std::string kinds = "ststststsp";  // families 1..10 in file order
    std::vector<int> size_of;
    std::vector<std::vector<int>> ids;
    std::string info, pheno, mibd, pairs;
};

// Writes a complete input set into dir and returns the same data in memory. The information file
// names pheno.txt and mibd.txt names the pair files by bare name, which fits permute(), whose runs
// use the folder as working directory.
Fixture make_fixture(const TempDir& dir)
{
    Fixture x;
    // Identifiers run on across the families: family 1 gets 1 to 3, family 2 gets 4 to 6 and
    // family 10 gets 28 and 29. The counter ends at 30, one past the largest identifier.
    int next_id = 1;
    std::string info = "pheno.txt\n" + std::to_string(x.kinds.size()) + "\n";
    std::string pheno, pairs;
    for (std::size_t f = 0; f < x.kinds.size(); f++) {
        int k = x.kinds[f] == kPair ? 2 : 3;
        x.size_of.push_back(k);
        info += std::to_string(k) + " ";
        std::vector<int> ids;
        for (int m = 1; m <= k; m++) {
            ids.push_back(next_id++);
            // Columns: identifier, covariate, trait.
            pheno += std::to_string(ids.back()) + " " + std::to_string(m % 2) + " " + std::to_string(f + 1) + "." +
                     std::to_string(m) + "\n";
        }
        // Starting b at a adds the self pairs and lists each pair once, smaller identifier first:
        // six records for a family of three, three for the sib pair, 57 in all. The self pairs are
        // required; the refusal test drops one and the run fails.
        for (int a = 0; a < k; a++) {
            for (int b = a; b < k; b++) {
                // Member 0 of a trio is the parent, so its pairs with members 1 and 2 get 0, while
                // the two children get 0.25 like sibs. The IBD proportion is 0.5 for both kinds,
                // so the second coefficient is the one thing that separates a trio from a sibship
                // of the same size.
                const char* c = a == b ? "1" : (x.kinds[f] == kTrio && a == 0) ? "0" : "0.25";
                const char* m = a == b ? "1" : "0.5";
                pairs += std::to_string(ids[a]) + " " + std::to_string(ids[b]) + " " + m + " " + c + "\n";
            }
        }
        x.ids.push_back(ids);
    }
    // Three columns, the trait in column 3, one covariate in column 2 and the identifier in column
    // 1. This must match the order in which the phenotype records are written above.
    info += "\n3 3 1 2 1\n";
    x.info = info;
    x.pheno = pheno;
    x.pairs = pairs;
    // The last number of the first line is the map size, here the largest identifier, 29. The two
    // names after it are the pair files of positions 1 and 2, in that order.
    x.mibd = "7 1 2 " + std::to_string(next_id - 1) + "\npairs_1.txt.gz\npairs_2.txt.gz\n";
    write_file(dir.file("pheno_info.txt"), x.info);
    write_file(dir.file("pheno.txt"), x.pheno);
    write_file(dir.file("mibd.txt"), x.mibd);
    write_file(dir.file("pairs_1.txt"), x.pairs);
    gzip_file(dir.file("pairs_1.txt"));
    // The second position's pairs are unrelated to the structure.
    write_file(dir.file("pairs_2.txt"), x.pairs);
    gzip_file(dir.file("pairs_2.txt"));
    return x;
}

// Splits text at line breaks and then at white space. A blank line gives an empty token list
// instead of being dropped, so the number of lists is the number of lines; a final line break adds
// none.
std::vector<std::vector<std::string>> lines_of_tokens(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        std::string w;
        while (words >> w)
            tokens.push_back(w);
        lines.push_back(tokens);
    }
    return lines;
}

// Runs tvcpermute on the fixture's inputs with dir.path as working directory. Bare names therefore
// resolve inside the folder, and the expected messages can be fixed texts without a temporary
// path. The seed is passed every time, so a run on the default seed needs its own command line.
RunResult permute(const TempDir& dir, long seed, const std::string& out_info = "out_info.txt",
                  const std::string& out_pheno = "out_pheno.txt")
{
    return run_program({TVCPERMUTE_BINARY, "--seed", std::to_string(seed), "pheno_info.txt", "mibd.txt", out_info,
                        out_pheno},
                       dir.path);
}

// The whole text a successful run puts on standard error. The three structures are the sibship,
// the trio and the sib pair, and the one family that stays in place is the pair.
const char* const kCounts = "tvcpermute: 10 families of 3 structures; 1 with a structure of its own stayed in place\n";

// Reads the permutation back out of the output: the part of each trait before the dot names the
// family a record came from, and the part after it the member. What is then checked is which
// family sits in which place.
TEST(Tvcpermute, FamiliesMoveWholeWithinTheirStructureOnly)
{
    ASSERT_TRUE(file_exists(TVCPERMUTE_BINARY)) << TVCPERMUTE_BINARY << " is not built";
    TempDir dir;
    Fixture x = make_fixture(dir);
    // The compressed bytes are taken before the first run, because gzip output is compared as it
    // is and not rebuilt from the text.
    const std::string gz1 = read_file(dir.file("pairs_1.txt.gz")), gz2 = read_file(dir.file("pairs_2.txt.gz"));
    int moved_families = 0;
    // The first and last seeds are the ends of the accepted range, 0..2147483561, which the
    // refusal test below finds in the message for seed -1.
    for (long seed : {0L, 1L, 2L, 3L, 2147483561L}) {
        // Each seed writes to the same two names, so from the second seed on the run also has to
        // replace existing output files.
        RunResult r = permute(dir, seed);
        ASSERT_EQ(r.exit_status, 0) << "seed " << seed << ": " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, kCounts);
        // Sizes and columns as before, the new phenotype file named.
        EXPECT_EQ(read_file(dir.file("out_info.txt")), "out_pheno.txt\n10\n3 3 3 3 3 3 3 3 3 2\n3 3 1 2 1\n");

        auto records = lines_of_tokens(read_file(dir.file("out_pheno.txt")));
        ASSERT_EQ(records.size(), 29u);
        std::map<int, int> source_of;  // family (1-based) -> family whose records it holds
        // Walks the records straight through, across family borders. This works because the sizes
        // in the information file stay as they were, so place f still holds size_of[f] records.
        std::size_t at = 0;
        for (std::size_t f = 0; f < x.kinds.size(); f++) {
            int source = 0;
            for (int m = 1; m <= x.size_of[f]; m++, at++) {
                const auto& rec = records[at];
                ASSERT_EQ(rec.size(), 3u);
                EXPECT_EQ(rec[0], std::to_string(x.ids[f][m - 1])) << "seed " << seed << ": identifiers stay";
                // For trait 3.2 the part before the dot gives family 3 and the part after it
                // member 2. Cutting at the dot rather than after one character is needed for
                // family 10.
                std::size_t dot = rec[2].find('.');
                int from = std::stoi(rec[2].substr(0, dot));
                EXPECT_EQ(rec[2].substr(dot + 1), std::to_string(m)) << "members keep their order";
                EXPECT_EQ(rec[1], std::to_string(m % 2)) << "covariates move with the trait";
                // The first member settles which family the block holds; the later members must
                // then name the same one, or the block has been mixed.
                if (m == 1)
                    source = from;
                EXPECT_EQ(from, source) << "seed " << seed << ": family " << f + 1 << " mixes families";
            }
            // source counts from 1 and kinds from 0, hence the subtraction. Sibships and trios
            // both have three members, so a program that matched families by size alone would fail
            // here.
            EXPECT_EQ(x.kinds[source - 1], x.kinds[f])
                << "seed " << seed << ": family " << f + 1 << " holds family " << source << " of another structure";
            source_of[static_cast<int>(f) + 1] = source;
            // Summed over all the seeds, because a single random permutation may leave every
            // family where it was.
            moved_families += source != static_cast<int>(f) + 1;
        }
        // A permutation: every family's records are somewhere, once.
        std::map<int, int> times;
        // If families 1 and 3 both held the records of family 1, some other family's records would
        // be lost and the map would have fewer than ten keys.
        for (auto [f, s] : source_of)
            times[s]++;
        EXPECT_EQ(times.size(), 10u) << "seed " << seed;
        EXPECT_EQ(source_of[10], 10) << "the only sib pair stays";

        // The inputs, IBD included, are untouched.
        EXPECT_EQ(read_file(dir.file("pheno_info.txt")), x.info);
        EXPECT_EQ(read_file(dir.file("pheno.txt")), x.pheno);
        EXPECT_EQ(read_file(dir.file("mibd.txt")), x.mibd);
        EXPECT_EQ(read_file(dir.file("pairs_1.txt.gz")), gz1);
        EXPECT_EQ(read_file(dir.file("pairs_2.txt.gz")), gz2);
        // A run that unpacked a pair file beside the compressed one and left it there would be
        // caught here.
        EXPECT_FALSE(file_exists(dir.file("pairs_1.txt")));
    }
    EXPECT_GT(moved_families, 0) << "no seed moved any family";

    // The replicate is a data set the scan reads, with the same pairs.
    RunResult scan = run_program({TVCSCAN_BINARY, "out_info.txt", "mibd.txt", "trans.txt", "lrt.txt"}, dir.path);
    EXPECT_EQ(scan.exit_status, 0) << scan.out << scan.err;
}

// Compares phenotype files between runs: equal seeds must give equal bytes, and the chosen unequal
// seeds different ones.
TEST(Tvcpermute, SeedFixesEveryByte)
{
    ASSERT_TRUE(file_exists(TVCPERMUTE_BINARY)) << TVCPERMUTE_BINARY << " is not built";
    TempDir dir;
    make_fixture(dir);
    std::map<long, std::string> phenotypes;
    // Seed 5 comes twice, so its second run finds an earlier entry in the map and is compared with
    // it. Seeds 6 and 7 are just stored.
    for (long seed : {5L, 5L, 6L, 7L}) {
        RunResult r = permute(dir, seed, "i_" + std::to_string(seed), "p_" + std::to_string(seed));
        ASSERT_EQ(r.exit_status, 0) << r.err;
        std::string bytes = read_file(dir.file("p_" + std::to_string(seed)));
        if (phenotypes.count(seed) != 0) {
            EXPECT_EQ(bytes, phenotypes[seed]) << "seed " << seed << " gave other bytes the second time";
        }
        phenotypes[seed] = bytes;
    }
    // The fixture has 5! · 4! = 2880 arrangements, so two seeds could in principle agree. These
    // inequalities hold for the seeds chosen here and are no general promise; a change to the
    // random numbers or the fixture may call for other seeds.
    EXPECT_NE(phenotypes[5], phenotypes[6]);
    EXPECT_NE(phenotypes[6], phenotypes[7]);
    EXPECT_NE(phenotypes[5], phenotypes[7]);
    // Without --seed the seed is 1.
    ASSERT_EQ(permute(dir, 1, "i_1", "p_1").exit_status, 0);
    // The outputs get names of their own so that p_1 survives for the comparison. The information
    // files are left out of it, since each names its own phenotype file.
    ASSERT_EQ(run_program({TVCPERMUTE_BINARY, "pheno_info.txt", "mibd.txt", "i_d", "p_d"}, dir.path).exit_status, 0);
    EXPECT_EQ(read_file(dir.file("p_d")), read_file(dir.file("p_1")));
}

// One refused run with its full expected error text. A case changes the command line, the first
// pair file or the information file, and leaves the rest of the fixture as it is.
struct RefusedRun {
    const char* what;
    std::vector<std::string> args;  // after the program; empty: the standard four paths
    const char* pairs;               // replaces pairs_1.txt.gz's text; null keeps it
    const char* info;                // replaces the information file; null keeps it
    // 2 for a command line that is refused as such, 1 when the files it names are the trouble.
    int status;
    const char* err;
};

// Runs each refused case in a fresh folder and checks the exit status, the exact message, that the
// expected outputs are absent and that the inputs kept their bytes.
TEST(Tvcpermute, RefusedInputsAndCommandLines)
{
    ASSERT_TRUE(file_exists(TVCPERMUTE_BINARY)) << TVCPERMUTE_BINARY << " is not built";
    const std::string std4[] = {"pheno_info.txt", "mibd.txt", "out_info.txt", "out_pheno.txt"};
    const RefusedRun cases[] = {
        {"unknown option", {"--shuffle", "pheno_info.txt", "mibd.txt", "a", "b"}, nullptr, nullptr, 2,
         "tvcpermute: unknown option \"--shuffle\" (tvcpermute --help lists the options)\n"},
        {"seed out of range", {"--seed", "-1", "pheno_info.txt", "mibd.txt", "a", "b"}, nullptr, nullptr, 2,
         "tvcpermute: --seed needs a whole number in 0..2147483561, not \"-1\" (tvcpermute --help lists the options)\n"},
        {"three paths", {"pheno_info.txt", "mibd.txt", "a"}, nullptr, nullptr, 2,
         "usage: tvcpermute [options] PHENOTYPE_INFO_FILE MIBD_FILE OUTPUT_INFO_FILE OUTPUT_PHENOTYPE_FILE\n"},
        {"blank in the phenotype name", {"pheno_info.txt", "mibd.txt", "a", "b c"}, nullptr, nullptr, 2,
         "tvcpermute: the output phenotype file name \"b c\" holds white space, which the information file "
         "cannot name (tvcpermute --help lists the options)\n"},
        {"output over the phenotype file", {"pheno_info.txt", "mibd.txt", "a", "pheno.txt"}, nullptr, nullptr, 1,
         "tvcpermute: Fail to write the output file for the replicate's phenotype file pheno.txt: it is the phenotype "
         "file pheno.txt, an input of this run\n"},
        {"output over a pair file", {"pheno_info.txt", "mibd.txt", "pairs_1.txt.gz", "b"}, nullptr, nullptr, 1,
         "tvcpermute: Fail to write the output file for the replicate's information file pairs_1.txt.gz: it is the "
         "IBD pair file pairs_1.txt.gz (listed for position 1 in mibd.txt), an input of this run\n"},
        {"output over a later position's pair file", {"pheno_info.txt", "mibd.txt", "a", "pairs_2.txt.gz"}, nullptr,
         nullptr, 1,
         "tvcpermute: Fail to write the output file for the replicate's phenotype file pairs_2.txt.gz: it is the "
         "IBD pair file pairs_2.txt.gz (listed for position 2 in mibd.txt), an input of this run\n"},
        {"both outputs one file", {"pheno_info.txt", "mibd.txt", "a", "a"}, nullptr, nullptr, 1,
         "tvcpermute: Fail to write the output file for the replicate's phenotype file a: it is the same file as the "
         "output file for the replicate's information file a\n"},
        {"missing self pair", {}, "1 2 0.5 0.25\n1 3 0.5 0.25\n2 3 0.5 0.25\n2 2 1 1\n3 3 1 1\n", nullptr, 1,
         "tvcpermute: IBD pair file pairs_1.txt.gz (listed for position 1 in mibd.txt), family 1, member 1 "
         "(identifier 1) has no self pair record\n"},
        {"conflicting records", {}, "1 2 0.5 0.25\n2 1 0.5 0\n", nullptr, 1,
         "tvcpermute: IBD pair file pairs_1.txt.gz (listed for position 1 in mibd.txt), record 2: the pair 2 1 has "
         "IBD proportion 0.5 and second pair coefficient 0, but record 1 gave it 0.5 and 0.25\n"},
        {"coefficient not a number", {}, "1 2 0.5 x\n", nullptr, 1,
         "tvcpermute: IBD pair file pairs_1.txt.gz (listed for position 1 in mibd.txt), record 1: the second pair "
         "coefficient 'x' is not a number\n"},
        // The scan's checks of the values, which a replicate of data the scan
        // refuses must not pass.
        {"IBD proportion above 1", {}, "1 1 1 1\n1 2 1.5 0.25\n", nullptr, 1,
         "tvcpermute: IBD pair file pairs_1.txt.gz (listed for position 1 in mibd.txt), record 2: the IBD "
         "proportion '1.5' is outside [0, 1]\n"},
        {"negative second coefficient", {}, "1 1 1 1\n1 2 0.5 -0.25\n", nullptr, 1,
         "tvcpermute: IBD pair file pairs_1.txt.gz (listed for position 1 in mibd.txt), record 2: the second pair "
         "coefficient '-0.25' is negative\n"},
        {"self pair sharing less than all", {}, "1 1 1 1\n\n900 900 0.5 1\n", nullptr, 1,
         "tvcpermute: IBD pair file pairs_1.txt.gz (listed for position 1 in mibd.txt), record 2 (line 3): the self "
         "pair 900 900 has IBD proportion 0.5; an individual shares all of its alleles with itself, so it must be "
         "1\n"},
        {"short record", {}, "1 1 1 1\n1 2 0.5\n", nullptr, 1,
         "tvcpermute: IBD pair file pairs_1.txt.gz (listed for position 1 in mibd.txt), record 2: the file ends "
         "inside the record, after the IBD proportion (a record holds four numbers)\n"},
        {"identifier column is the trait", {}, nullptr, "pheno.txt 10 3 3 3 3 3 3 3 3 3 2 3 1 1 2 1\n", 1,
         "tvcpermute: pheno_info.txt: the identifier column 1 is also the trait column; the trait cannot move "
         "without the identifiers\n"},
    };
    for (const RefusedRun& c : cases) {
        TempDir dir;
        Fixture x = make_fixture(dir);
        if (c.pairs != nullptr) {
            // Clears the name first, so that gzip_file makes the new compressed file where none
            // exists.
            std::remove(dir.file("pairs_1.txt.gz").c_str());
            write_file(dir.file("pairs_1.txt"), c.pairs);
            gzip_file(dir.file("pairs_1.txt"));
        }
        if (c.info != nullptr)
            write_file(dir.file("pheno_info.txt"), c.info);
        std::vector<std::string> argv = {TVCPERMUTE_BINARY};
        if (c.args.empty())
            argv.insert(argv.end(), std::begin(std4), std::end(std4));
        else
            argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Taken after the case's own replacements, so the later comparison is with what the run
        // was given and not with the plain fixture.
        std::string pheno_before = read_file(dir.file("pheno.txt"));
        std::string gz_before = read_file(dir.file("pairs_1.txt.gz")), gz2_before = read_file(dir.file("pairs_2.txt.gz"));
        RunResult r = run_program(argv, dir.path);
        EXPECT_EQ(r.exit_status, c.status) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        // out_pheno.txt is the output name of the cases with standard paths, b that of several
        // cases with their own command line.
        EXPECT_FALSE(file_exists(dir.file("out_pheno.txt"))) << c.what;
        EXPECT_FALSE(file_exists(dir.file("b"))) << c.what;
        // These matter most for the cases that name an input as an output: the refusal has to come
        // before the file is opened for writing.
        EXPECT_EQ(read_file(dir.file("pheno.txt")), pheno_before) << c.what;
        EXPECT_EQ(read_file(dir.file("pairs_1.txt.gz")), gz_before) << c.what;
        EXPECT_EQ(read_file(dir.file("pairs_2.txt.gz")), gz2_before) << c.what;
    }

    // Pair data that is not gzip.
    TempDir dir;
    make_fixture(dir);
    // The record is well formed as text, so what is refused is the missing compression and not the
    // content.
    write_file(dir.file("pairs_1.txt.gz"), "1 1 1 1\n");
    RunResult r = permute(dir, 1);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tvcpermute: IBD pair file pairs_1.txt.gz (listed for position 1 in mibd.txt) cannot be read: "
                     "not gzip data\n");
}

// Every name in a folder with its kind, and the bytes of its regular files.
std::string folder_state(const std::string& path)
{
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        std::string line = entry.path().filename().string();
        // Must come first, because the other tests follow links: a link to a regular file would
        // otherwise be listed as the file itself. A pipe is noted but not read, since opening one
        // without a writer would block. A folder adds its bare name, without its contents.
        if (entry.is_symlink())
            line += " -> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_fifo())
            line += " (pipe)";
        else if (entry.is_regular_file())
            line += "\n" + read_file(entry.path().string());
        lines.push_back(line);
    }
    // The order in which a directory is iterated is unspecified, so without sorting two states of
    // an unchanged folder could differ.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// A run that cannot write one output replaces neither: both names are
// checked, and both files written beside them, before either is renamed.
TEST(Tvcpermute, AFailedRunReplacesNeitherOutput)
{
    ASSERT_TRUE(file_exists(TVCPERMUTE_BINARY)) << TVCPERMUTE_BINARY << " is not built";
    struct Case {
        const char* what;
        std::string info, pheno;
        std::string err;
    };
    // In each case the other output is a plain name that could be written. A program that finished
    // one file before looking at the second would therefore change the folder.
    const Case cases[] = {
        {"information file in a missing folder", "nodir/oi", "op",
         "tvcpermute: cannot create nodir/oi: No such file or directory\n"},
        {"phenotype file in a missing folder", "oi", "nodir/op",
         "tvcpermute: cannot create nodir/op: No such file or directory\n"},
        {"information file a pipe", "fifo", "op", "tvcpermute: fifo is a pipe, not a regular file; it is not replaced\n"},
        {"phenotype file a device", "oi", "full",
         "tvcpermute: full is a device, not a regular file; it is not replaced\n"},
        {"phenotype file a folder", "oi", "folder",
         "tvcpermute: folder is a folder, not a regular file; it is not replaced\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        make_fixture(dir);
        // Both usual output names already hold text, so a replacement shows as changed bytes and
        // not just as a new file.
        write_file(dir.file("op"), "keep\n");
        write_file(dir.file("oi"), "keep too\n");
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        // Through a link, so that even a faulty run could not replace the device itself.
        std::filesystem::create_symlink("/dev/full", dir.file("full"));
        std::filesystem::create_directory(dir.file("folder"));
        // Taken once the pipe, link and folder exist, so the run is the only thing that can make a
        // difference.
        const std::string before = folder_state(dir.path);
        RunResult r = permute(dir, 1, c.info, c.pheno);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // Nothing replaced and no temporary file left.
        EXPECT_EQ(folder_state(dir.path), before);
    }
}

// A map size the memory cannot hold is refused before the map is made, as
// the scan refuses it, and no output is written.
TEST(Tvcpermute, AMapTooLargeForTheMemoryIsRefusedFirst)
{
    ASSERT_TRUE(file_exists(TVCPERMUTE_BINARY)) << TVCPERMUTE_BINARY << " is not built";
    // The same sizes as the fixture (ten families, at most three members, one covariate) but with
    // the largest 32-bit signed integer as map size.
    ScanSizes sizes;
    sizes.families = 10;
    sizes.kmax = 3;
    sizes.covariates = 1;
    sizes.map_size = 2147483647;
    std::string expected;
    // The message depends on the memory of the machine, so the test asks the same check for the
    // text instead of writing it out. Where the map would fit there is no refusal to test.
    if (check_map_memory(sizes, "mibd.txt", expected))
        GTEST_SKIP() << "this machine has room for the map";
    TempDir dir;
    Fixture x = make_fixture(dir);
    // Only the declared map size grows; the identifiers in the data still end at 29. The refusal
    // must therefore come from the declared number.
    write_file(dir.file("mibd.txt"), "7 1 2 2147483647\npairs_1.txt.gz\npairs_2.txt.gz\n");
    write_file(dir.file("out_pheno.txt"), "kept\n");
    RunResult r = permute(dir, 1);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tvcpermute: " + expected + "\n");
    // rfind with position 0 finds the text only at the very start, so a result of 0 means "begins
    // with". This pins the fixed part of the message independently of check_map_memory.
    EXPECT_EQ(r.err.rfind("tvcpermute: mibd.txt: the individual map for identifiers 1..2147483647 (the map size) "
                          "needs ",
                          0),
              0u);
    EXPECT_EQ(read_file(dir.file("out_pheno.txt")), "kept\n");
    EXPECT_FALSE(file_exists(dir.file("out_info.txt")));
}

}  // namespace
