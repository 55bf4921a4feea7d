// End-to-end tests of runs that stop before the scan: the exact console
// line, the exit status, and output files neither created nor changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

// Runs the scan binary on inputs that must stop it early and checks its streams, its exit status
// and the output files. Each row of a table becomes files in a fresh temporary folder, with
// placeholders replaced by that folder's paths, since these are known only at run time. Input
// faults are expected on standard output with status 1, too few arguments on standard error with
// status 2.
struct StoppedRun {
    const char* what;
    const char* info;   // null: no information file; "{pheno}" for the phenotype path
    const char* pheno;  // null: no phenotype file
    const char* out;    // expected standard output; "{info}" and "{pheno}" for the paths
    bool lrt_exists;    // which output file exists before the run (the other does not)
};

// The search resumes after the inserted text, so a replacement that itself contains the searched
// text is not expanded again. The searched text must not be empty, or the loop would match at each
// step and never end.
std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(RunErrors, RunStoppedByInputLeavesOutputFilesAlone)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    // Records are counted in numbers, not lines: with 3 numbers to a record, "1 2 3 4" fills
    // record 1 and leaves record 2 with only its first column, so the end of the file is reported
    // at column 2.
    const StoppedRun cases[] = {
        {"missing information file", nullptr, nullptr,
         "Fail to read the phenotype infomation file {info}!\n", false},
        {"missing phenotype file", "{pheno} 2 1 1 3 1 0 3", nullptr,
         "Fail to read the phenotype file {pheno}!\n", true},
        {"malformed phenotype file", "{pheno} 2 1 1 3 1 0 3", "1 2 3\n4 x 6\n",
         "{pheno}: record 2 (family 2, member 1), column 2: expected a number, found \"x\"\n", false},
        {"short phenotype file", "{pheno} 2 1 1 3 1 0 3", "1 2 3 4\n",
         "{pheno}: the file ends in record 2 (family 2, member 1), column 2; a record holds 3 numbers\n",
         true},
        {"trait not a number", "{pheno} 2 1 1 3 1 0 3", "1 2 3 nan 5 6\n",
         "{pheno}: record 2 (family 2, member 1), column 1: the trait value is \"nan\", not a finite number\n",
         false},
        {"empty family", "{pheno} 2 1 0 3 1 0 3", "1 2 3\n",
         "{info}: the size of family 2 is 0; a family needs at least one member\n", true},
    };
    const std::string kept = "an earlier result\n";
    for (const StoppedRun& c : cases) {
        TempDir dir;
        std::string info = dir.file("info.txt"), pheno = dir.file("pheno.txt");
        std::string trans = dir.file("trans.txt"), lrt = dir.file("lrt.txt");
        // A null entry writes nothing, so the path passed to the program names a file that does
        // not exist.
        if (c.info != nullptr)
            write_file(info, replace_all(c.info, "{pheno}", pheno));
        if (c.pheno != nullptr)
            write_file(pheno, c.pheno);
        // One output file holds earlier text and the other is absent, so each run checks both that
        // nothing is overwritten and that nothing is created.
        const std::string& existing = c.lrt_exists ? lrt : trans;
        const std::string& absent = c.lrt_exists ? trans : lrt;
        write_file(existing, kept);

        // The file mibd.txt is not written in any case; the exact message expected below shows
        // that the run stopped at the phenotype input.
        RunResult r = run_program({TVCSCAN_BINARY, info, dir.file("mibd.txt"), trans, lrt});
        std::string expected = replace_all(replace_all(c.out, "{info}", info), "{pheno}", pheno);
        EXPECT_EQ(r.out, expected) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(read_file(existing), kept) << c.what << ": " << existing << " changed";
        EXPECT_FALSE(file_exists(absent)) << c.what << ": " << absent << " created";
    }
}

TEST(RunErrors, FewerThanFourArgumentsPrintUsage)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    // The usage line names the program by the path it was started with.
    const std::string usage = std::string("usage: ") + TVCSCAN_BINARY +
                              " [options] PHENOTYPE_INFO_FILE MIBD_FILE TRANSFORMATION_FILE LRT_FILE\n";
    const std::vector<std::vector<std::string>> cases = {
        {},
        {dir.file("info.txt")},
        {dir.file("info.txt"), dir.file("mibd.txt"), dir.file("trans.txt")},
    };
    for (const auto& args : cases) {
        std::vector<std::string> argv = {TVCSCAN_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r = run_program(argv);
        EXPECT_EQ(r.err, usage) << args.size() << " arguments";
        EXPECT_EQ(r.out, "") << args.size() << " arguments";
        EXPECT_EQ(r.exit_status, 2) << args.size() << " arguments";
        EXPECT_FALSE(file_exists(dir.file("trans.txt"))) << args.size() << " arguments";
    }
}

}  // namespace
