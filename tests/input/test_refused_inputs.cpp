// End-to-end tests of inputs the scan refuses: bad pair values, pair files
// that break the rules or are no sound gzip data, identifiers that cannot
// name one individual, and result files that would overwrite an input. Each
// gives its exact lines and exit status 1, and leaves every input as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/gzip_output.h"
#include "run/memory_needs.h"
#include "support/process.h"
#include "support/scan_fixture.h"

namespace {

namespace fs = std::filesystem;

// The self pair of every individual of small_families().
std::string selves()
{
    // One line "id id 1 1" for each of the 12 individuals. The first line, "1 1 1 1" with its line
    // break, is 8 bytes long, so substr(8) drops exactly the self pair of individual 1.
    std::string text;
    for (int id = 1; id <= 12; id++)
        text += std::to_string(id) + " " + std::to_string(id) + " 1 1\n";
    return text;
}

// Puts the compressed records in place of the pair file that write_data_set() made for position 1.
// The other positions keep theirs, so a complaint about position 1 comes from these records.
void pairs_at_1(const TempDir& dir, const std::string& records)
{
    write_file(dir.file("pos1.ibd.gz"), gzip_bytes(records));
}

// The trait's mean and standard deviation, printed once the phenotype data are read. Cases refused
// in the phenotype file expect a console without this line; the later refusals expect it first.
const char* const kSummary = "meany=2.708333 sdy=1.421560\n";
// This text and the next end in a blank because the file name is appended directly.
const char* const kTransWhat = "Fail to write the output file for estimated transformations ";
const char* const kLrtWhat = "Fail to write the output file for LRT, regression and variance parameter estimates ";

// Each case spoils one thing in a sound data set, runs the program and compares both output
// streams, the exit status and the folder. Faults in the records go to standard output alone; a
// pair file that cannot be decompressed also gives its reason on standard error.
TEST(RefusedInputs, OneLineExitOneInputsUnchanged)
{
    // Stops here with a clear message when the program is not there, instead of failing in each
    // case below.
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    const std::string good = gzip_bytes(selves());
    std::string bad_crc = good;
    // A gzip member ends in 8 bytes, the CRC-32 and then the length, so size() - 8 is the first
    // CRC byte. Flipping one bit there leaves the compressed data and the length intact, and the
    // checksum alone can reveal the change.
    bad_crc[bad_crc.size() - 8] ^= 0x10;
    const std::string place = "IBD pair file pos1.ibd.gz (listed for position 1 in mibd.txt)";
    // The members from trans on have defaults, so a case about the input files can stop after err.
    // They are filled by position: a case with options must spell out both result names first.
    struct Case {
        const char* what;
        // Runs after the data set is written and before the folder is recorded. It changes an
        // input or adds a link; cases about result names leave it empty.
        std::function<void(const TempDir&)> change;
        std::string out;  // the whole console
        std::string err;
        std::string trans = "trans.txt";
        std::string lrt = "lrt.txt";
        std::vector<std::string> options = {};
    };
    // The record number follows from where a line is added: in front of the self pairs it is
    // record 1, behind the 12 of them record 13. The conflicting case has one in front and one
    // behind, hence record 14 against record 1, and shows that 2 3 and 3 2 are one pair. The
    // truncated file loses 5 bytes, the 4 of the length and 1 of the checksum, so it ends inside
    // the gzip trailer.
    const Case cases[] = {
        {"IBD proportion above 1", [](const TempDir& d) { pairs_at_1(d, "2 3 1.5 0.5\n" + selves()); },
         std::string(kSummary) + place + ", record 1: the IBD proportion '1.5' is outside [0, 1]\n", ""},
        {"IBD proportion negative", [](const TempDir& d) { pairs_at_1(d, selves() + "3 2 -0.5 0.5\n"); },
         std::string(kSummary) + place + ", record 13: the IBD proportion '-0.5' is outside [0, 1]\n", ""},
        {"IBD proportion NaN", [](const TempDir& d) { pairs_at_1(d, "2 3 nan 0.5\n" + selves()); },
         std::string(kSummary) + place + ", record 1: the IBD proportion 'nan' is not a finite number\n", ""},
        {"second coefficient negative", [](const TempDir& d) { pairs_at_1(d, "2 3 0.5 -1\n" + selves()); },
         std::string(kSummary) + place + ", record 1: the second pair coefficient '-1' is negative\n", ""},
        {"second coefficient infinite", [](const TempDir& d) { pairs_at_1(d, "2 3 0.5 inf\n" + selves()); },
         std::string(kSummary) + place + ", record 1: the second pair coefficient 'inf' is not a finite number\n",
         ""},
        {"missing self pair", [](const TempDir& d) { pairs_at_1(d, selves().substr(8)); },
         std::string(kSummary) + place + ", family 1, member 1 (identifier 1) has no self pair record\n", ""},
        {"conflicting records",
         [](const TempDir& d) { pairs_at_1(d, "2 3 0.5 0.5\n" + selves() + "3 2 0.25 0.5\n"); },
         std::string(kSummary) + place +
             ", record 14: the pair 3 2 has IBD proportion 0.25 and second pair coefficient 0.5, but record 1 "
             "gave it 0.5 and 0.5\n",
         ""},
        {"self pair below 1", [](const TempDir& d) { pairs_at_1(d, "1 1 0.25 1\n" + selves().substr(8)); },
         std::string(kSummary) + place +
             ", record 1 (line 1): the self pair 1 1 has IBD proportion 0.25; an individual shares all of its "
             "alleles with itself, so it must be 1\n",
         ""},
        {"hexadecimal IBD proportion", [](const TempDir& d) { pairs_at_1(d, selves() + "2 3 0x1p-1 0.5\n"); },
         std::string(kSummary) + place + ", record 13: the IBD proportion '0x1p-1' is not a number\n", ""},
        {"hexadecimal identifier",
         [](const TempDir& d) {
             // The line break and the blank tie the search to an identifier 9 at the start of a
             // line, so a 9 in another field is not hit. If there were no match, replace() would
             // throw on npos and the case would fail loudly.
             std::string pheno = read_file(d.file("pheno.txt"));
             write_file(d.file("pheno.txt"), pheno.replace(pheno.find("\n9 "), 3, "\n0x9 "));
         },
         "pheno.txt: record 9 (family 4, member 3), column 1: expected a number, found \"0x9\"\n", ""},
        {"a pair file of one endless token",
         [](const TempDir& d) { pairs_at_1(d, "2 3 " + std::string(20 << 20, '0') + " 0.5\n" + selves()); },
         std::string(kSummary) + place + ", record 1: the IBD proportion is longer than 512 bytes (it starts \"" +
             std::string(40, '0') + "...\")\n",
         ""},
        {"an endless field in the phenotype file",
         [](const TempDir& d) {
             std::string pheno = read_file(d.file("pheno.txt"));
             // The field becomes a 9 and 600 ones, 601 bytes and so past the limit of 512. The
             // message quotes its first 40 bytes, the 9 and 39 ones.
             write_file(d.file("pheno.txt"), pheno.replace(pheno.find("\n9 "), 3, "\n9" + std::string(600, '1') + " "));
         },
         "pheno.txt: record 9 (family 4, member 3), column 1: the field is longer than 512 bytes (it starts \"9" +
             std::string(39, '1') + "...\")\n",
         ""},
        {"pair file not gzip", [](const TempDir& d) { write_file(d.file("pos1.ibd.gz"), selves()); },
         std::string(kSummary) + "Fail to read the mibd file pos1.ibd!\n",
         "tvcscan: " + place + " cannot be read: not gzip data\n"},
        {"pair file truncated",
         [&](const TempDir& d) { write_file(d.file("pos1.ibd.gz"), good.substr(0, good.size() - 5)); },
         std::string(kSummary) + "Fail to read the mibd file pos1.ibd!\n",
         "tvcscan: " + place + " cannot be read: truncated: the file ends inside gzip member 1 (from byte 0)\n"},
        {"pair file with a bad CRC", [&](const TempDir& d) { write_file(d.file("pos1.ibd.gz"), bad_crc); },
         std::string(kSummary) + "Fail to read the mibd file pos1.ibd!\n",
         "tvcscan: " + place + " cannot be read: gzip member 1 (from byte 0): CRC-32 check failed, the data are "
                               "corrupt\n"},
        {"duplicated identifier",
         [](const TempDir& d) {
             std::string pheno = read_file(d.file("pheno.txt"));
             // Record 9 takes the identifier of record 4, which belongs to another family, so the
             // uniqueness rule is tested across families.
             write_file(d.file("pheno.txt"), pheno.replace(pheno.find("\n9 "), 3, "\n4 "));
         },
         "pheno.txt: record 9 (family 4, member 3), column 1: the identifier 4 is already that of record 4 "
         "(family 3, member 1)\n",
         ""},
        {"fractional identifier",
         [](const TempDir& d) {
             std::string pheno = read_file(d.file("pheno.txt"));
             // 9.5 is a sound number, so it passes the number check and is refused as an
             // identifier for its fraction.
             write_file(d.file("pheno.txt"), pheno.replace(pheno.find("\n9 "), 3, "\n9.5 "));
         },
         "pheno.txt: record 9 (family 4, member 3), column 1: the identifier \"9.5\" is not a whole number\n", ""},
        {"transformation file is the phenotype file", [](const TempDir&) {},
         std::string(kSummary) + kTransWhat + "pheno.txt: it is the phenotype file pheno.txt, an input of this run\n",
         "", "pheno.txt"},
        {"LRT file is the information file", [](const TempDir&) {},
         std::string(kSummary) + kLrtWhat +
             "info.txt: it is the phenotype information file info.txt, an input of this run\n",
         "", "trans.txt", "info.txt"},
        {"transformation file is the mibd file, written otherwise", [](const TempDir&) {},
         std::string(kSummary) + kTransWhat + "./mibd.txt: it is the mibd file mibd.txt, an input of this run\n", "",
         "./mibd.txt"},
        {"LRT file is a pair file", [](const TempDir&) {},
         std::string(kSummary) + kLrtWhat +
             "pos2.ibd.gz: it is the IBD pair file pos2.ibd.gz (listed for position 2 in mibd.txt), an input of "
             "this run\n",
         "", "trans.txt", "pos2.ibd.gz"},
        {"transformation file a hard link to the phenotype file",
         [](const TempDir& d) { fs::create_hard_link(d.file("pheno.txt"), d.file("results.txt")); },
         std::string(kSummary) + kTransWhat +
             "results.txt: it is the phenotype file pheno.txt, an input of this run\n",
         "", "results.txt"},
        {"LRT file a symbolic link to a pair file",
         [](const TempDir& d) { fs::create_symlink("pos3.ibd.gz", d.file("out.txt")); },
         std::string(kSummary) + kLrtWhat +
             "out.txt: it is the IBD pair file pos3.ibd.gz (listed for position 3 in mibd.txt), an input of this "
             "run\n",
         "", "trans.txt", "out.txt"},
        {"both result files one new file", [](const TempDir&) {},
         std::string(kSummary) + kLrtWhat +
             "./same.txt: it is the same file as the output file for estimated transformations same.txt\n",
         "", "same.txt", "./same.txt"},
        {"both result files one file by a hard link",
         [](const TempDir& d) {
             // Two names for one existing file. Comparing the names as text would not show it; the
             // program has to compare the files themselves. The content must survive, which the
             // folder comparison checks.
             write_file(d.file("a.txt"), "kept\n");
             fs::create_hard_link(d.file("a.txt"), d.file("b.txt"));
         },
         std::string(kSummary) + kLrtWhat +
             "b.txt: it is the same file as the output file for estimated transformations a.txt\n",
         "", "a.txt", "b.txt"},
        {"per-family file is the mibd file", [](const TempDir&) {},
         std::string(kSummary) +
             "Fail to write the output file for per-family contributions mibd.txt: it is the mibd file mibd.txt, "
             "an input of this run\n",
         "", "trans.txt", "lrt.txt", {"--per-family", "mibd.txt"}},
        {"per-family file is the LRT file", [](const TempDir&) {},
         std::string(kSummary) +
             "Fail to write the output file for per-family contributions lrt.txt: it is the same file as the "
             "output file for LRT, regression and variance parameter estimates lrt.txt\n",
         "", "trans.txt", "lrt.txt", {"--per-family", "lrt.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that neither a spoiled input nor a result file reaches
        // the next one.
        TempDir dir;
        write_data_set(dir, small_families());
        c.change(dir);
        // Taken after the change, so that the change itself does not count as a difference.
        const std::string before = folder_contents(dir.path);
        std::vector<std::string> argv = {TVCSCAN_BINARY};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        // Options go before the four file names. The names are relative and the program runs
        // inside the folder, which is why the expected messages contain no folder path.
        argv.insert(argv.end(), {"info.txt", "mibd.txt", c.trans, c.lrt});
        RunResult r = run_program(argv, dir.path);
        EXPECT_EQ(r.exit_status, 1);
        // The whole text is compared, so an extra line fails the case as well as a missing one.
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // A run that got as far as the pair files has created its result
        // files; every other byte of the folder is as it was.
        if (c.trans == "trans.txt" && c.lrt == "lrt.txt") {
            // fs::remove() returns false for a file that is not there instead of throwing, so a
            // run refused before it created its results passes here too.
            fs::remove(dir.file(c.trans));
            fs::remove(dir.file(c.lrt));
        }
        // Where a case chooses its own result names nothing was removed, so this also shows that
        // the run created no file: same.txt, for example, must not exist afterwards.
        EXPECT_EQ(folder_contents(dir.path), before);
    }
}

// An input that never ends, such as /dev/zero, is refused at its first token
// and leaves the result files alone.
TEST(RefusedInputs, AnEndlessMibdFileIsRefusedAtOnce)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    write_data_set(dir, small_families());
    const std::string before = folder_contents(dir.path);
    // /dev/zero has no end and no blank, so its first token would grow for ever. A reader that
    // collected the whole token before judging it would not return.
    RunResult r = run_program({TVCSCAN_BINARY, "info.txt", "/dev/zero", "trans.txt", "lrt.txt"}, dir.path);
    std::string zeros;
    for (int i = 0; i < 40; i++)
        zeros += "\\x00";
    // The message writes a zero byte as the four characters \x00, and it quotes the first 40 bytes
    // of the token.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, std::string(kSummary) +
                         "/dev/zero: the header must be four integers (scan label, first position, last position, "
                         "map size), but the scan label is longer than 512 bytes (it starts \"" +
                         zeros + "...\")\n");
    EXPECT_EQ(r.err, "");
    // Nothing is removed before this comparison: the refusal comes before a result file is
    // created.
    EXPECT_EQ(folder_contents(dir.path), before);
}

// Devices are no stored files: both results may go to /dev/null.
TEST(RefusedInputs, BothResultsMayGoToADevice)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    write_data_set(dir, small_families());
    // Both names lead to the same device. The rule that the two results must be different files,
    // which refuses same.txt and ./same.txt above, does not apply to it.
    RunResult r = run_scan(dir, "/dev/null", "/dev/null");
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    // The closing word of the console output shows that the scan ran to its end.
    EXPECT_NE(r.out.find("END!"), std::string::npos) << r.out;
}

// Within-family pairs a pair file leaves out are unrelated: the scan goes on
// and says once how many there were.
TEST(RefusedInputs, MissingPairsAreCountedOnce)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    write_data_set(dir, small_families());
    // Position 1 lists self pairs only: 1 + 3 + 6 + 1 pairs of the families
    // of 2, 3, 4 and 2 members are missing; position 2 lacks one more.
    pairs_at_1(dir, selves());
    // A family of n members has n(n-1)/2 pairs, which makes 11 for this data set. Position 1 lacks
    // them all, and position 2 supplies the pair 2 3 and lacks 10, so the expected total is 11 +
    // 10 = 21 at 2 positions. Position 3 keeps its file and adds nothing.
    write_file(dir.file("pos2.ibd.gz"), gzip_bytes(selves() + "2 3 0.5 0.5\n"));
    RunResult r = run_scan(dir);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(without_tie_diagnostic(r.err, kSmallFamiliesTies),
              "tvcscan: 21 within-family pairs had no record in the IBD pair files, at 2 positions; each "
              "was taken as 0 (unrelated)\n");
    EXPECT_NE(r.out.find("END!"), std::string::npos);
}

}  // namespace

namespace {

// Sizes in the input that call for more memory than the machine has are one
// line naming what needs how much, before any output file is touched.
TEST(RefusedInputs, MemoryTheSizesCallForIsCheckedFirst)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    // The limit depends on the machine, so the expected texts are built from the same functions
    // the program's figures are compared with, not from fixed numbers.
    const double have = usable_memory();
    const std::string more = ", more than the " + memory_amount(have) + " this process may use\n";

    // One family of 46340 members among 1000 single ones: the pair matrices
    // alone are tens of terabytes.
    {
        TempDir dir;
        // 1001 * 46340 = 46386340 fits an int, so the counts pass the index check and the refusal
        // has to come from the memory estimate. One big family is enough, because the estimate
        // takes the largest size together with the number of families.
        std::string info = "pheno.txt 1001 46340";
        for (int i = 0; i < 1000; i++)
            info += " 1";
        write_file(dir.file("info.txt"), info + " 3 2 0 1\n");
        write_file(dir.file("trans.txt"), "kept\n");
        // The folder holds neither a phenotype file nor a mibd file. The expected message is about
        // memory, so the check must come before either is opened.
        RunResult r = run_scan(dir);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "info.txt: 1001 families of up to 46340 members with 0 covariates need " +
                             memory_amount(family_storage_bytes(1001, 46340, 0)) +
                             " of memory for their data and pair matrices" + more);
        // The old result file must keep its content: opening it for writing before the check would
        // have emptied it.
        EXPECT_EQ(read_file(dir.file("trans.txt")), "kept\n");
        EXPECT_FALSE(file_exists(dir.file("lrt.txt")));
    }

    // A family of 2000 fitted at 4096 positions at once.
    {
        TempDir dir;
        // The header gives scan label 7, positions 1 to 4096 and map size 2000. The pair files
        // named below it are not created, so the refusal must also come before the first of them
        // is opened.
        std::string pheno, mibd = "7 1 4096 2000\n";
        // Each trait value equals its identifier, so all 2000 values are distinct. Their mean is
        // 2001 / 2 = 1000.5, and their standard deviation with divisor n - 1 is the root of 2000 *
        // 2001 / 12 = 333500, about 577.494589.
        for (int id = 1; id <= 2000; id++)
            pheno += std::to_string(id) + " " + std::to_string(id) + "\n";
        for (int pos = 1; pos <= 4096; pos++)
            mibd += "p" + std::to_string(pos) + ".gz\n";
        write_file(dir.file("info.txt"), "pheno.txt 1 2000 2 2 0 1\n");
        write_file(dir.file("pheno.txt"), pheno);
        write_file(dir.file("mibd.txt"), mibd);
        // These sizes must describe the same input as the files above, or the amount computed here
        // would differ from the one in the message. With no covariates and 2000 distinct values, n
        // = 0 + 2000 + 2 = 2002.
        ScanSizes sizes;
        sizes.families = 1;
        sizes.kmax = 2000;
        sizes.distinct = 2000;
        sizes.map_size = 2000;
        // 2,001 null parameters: the summary is not formed unasked.
        sizes.null_summary = false;
        const double need = scan_bytes(sizes, 4096);
        // On a machine with enough memory the program would start the scan instead of refusing it.
        // GTEST_SKIP() returns from the test function, so the block after this one is not run then
        // either.
        if (need <= have)
            GTEST_SKIP() << "this machine has room for " << memory_amount(need);
        RunResult r = run_program({TVCSCAN_BINARY, "--threads", "4096", "info.txt", "mibd.txt", "trans.txt", "lrt.txt"},
                                  dir.path);
        EXPECT_EQ(r.exit_status, 1);
        // For n = 2002 the minimiser's triangle has 2002 * 2003 / 2 = 2005003 doubles, about 16 MB
        // per worker. For 4096 workers that alone is about 66 GB, before the pair matrices.
        EXPECT_EQ(r.out, "meany=1000.500000 sdy=577.494589\nfitting 4096 positions at once (--threads) need " +
                             memory_amount(need) +
                             " of memory, each worker with the minimiser's n(n+1)/2 doubles for n = p + L + 2 = "
                             "2002 parameters and two positions' pair matrices" + more);
        EXPECT_FALSE(file_exists(dir.file("trans.txt")));
        EXPECT_FALSE(file_exists(dir.file("lrt.txt")));
        // Without --threads, the scan takes as many workers as fit.
        EXPECT_LT(threads_that_fit(sizes, 4096), 4096);
    }

    // The largest map size there is.
    {
        TempDir dir;
        write_data_set(dir, small_families());
        std::string mibd = read_file(dir.file("mibd.txt"));
        // Replaces the header line alone: the text from the first line break on, with the pair
        // file names, is kept. The map size becomes the largest int, while positions 1 to 3 stay.
        write_file(dir.file("mibd.txt"), "7 1 3 2147483647" + mibd.substr(mibd.find('\n')));
        // The five families of up to 4 members and the two covariates are those of
        // small_families(). The map outweighs them by far, so these sizes serve to decide whether
        // the machine has room, not to predict the exact amount.
        ScanSizes sizes;
        sizes.families = 5;
        sizes.kmax = 4;
        sizes.covariates = 2;
        sizes.map_size = 2147483647;
        if (scan_bytes(sizes, 1) <= have)
            GTEST_SKIP() << "this machine has room for the map";
        RunResult r = run_scan(dir);
        EXPECT_EQ(r.exit_status, 1);
        std::string expected = std::string(kSummary) +
                               "mibd.txt: the individual map for identifiers 1..2147483647 (the map size) needs ";
        // Compares the beginning alone, because the amount that follows it is not worked out here.
        EXPECT_EQ(r.out.substr(0, expected.size()), expected);
        // The message goes on after the limit, so the line break at the end of the shared text is
        // cut off before the search.
        EXPECT_NE(r.out.find(more.substr(0, more.size() - 1) + " beside the data of "), std::string::npos) << r.out;
        // The refusal comes before the transformation file is created.
        EXPECT_FALSE(file_exists(dir.file("trans.txt")));
    }
}

}  // namespace
