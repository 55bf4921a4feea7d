// Tests of the scan's progress line: its text, the choice of mode, and whole
// scans with standard error on a pseudo-terminal (one line kept up to date,
// cleared at the end), on a file with --progress (one line per position) and
// on a file without it (nothing), every other output byte unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "run/progress.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

const std::string kKept = std::string(TVCSCAN_TEST_DATA) + "/golden";

// The golden data set (three positions) in dir, its pair files compressed.
void install_golden_input(const TempDir& dir)
{
    for (const auto& entry : fs::directory_iterator(kKept + "/input")) {
        std::string name = entry.path().filename().string();
        fs::copy_file(entry.path(), dir.file(name));
        if (name.rfind("ibd_", 0) == 0)
            gzip_file(dir.file(name));
    }
}

std::string without_time(const std::string& console)
{
    std::size_t at = console.rfind("Time = ");
    std::size_t end = at == std::string::npos ? at : console.find("(s)", at);
    if (end == std::string::npos)
        return console;
    return console.substr(0, at) + "Time = N" + console.substr(end);
}

std::vector<std::string> scan_argv(const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {TVCSCAN_BINARY};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const char* path : {"pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"})
        argv.push_back(path);
    return argv;
}

// The result files and the console are those of the kept golden run.
void expect_golden_outputs(const TempDir& dir, const std::string& console)
{
    EXPECT_EQ(without_time(console), without_time(read_file(kKept + "/expected/console.txt")));
    EXPECT_EQ(read_file(dir.file("trans.txt")), read_file(kKept + "/expected/trans.txt"));
    EXPECT_EQ(read_file(dir.file("lrt.txt")), read_file(kKept + "/expected/lrt.txt"));
}

// The tie warning of the golden data set (its trait has ties) and the null
// model's block, a pattern: whole lines after the first position.
const std::string kGoldenTies =
    "tvcscan: warning: the trait has 29 distinct values among 56 individuals [(]up to 7 share one[)]; the fit "
    "compresses such ties [(]mean squared standardised residual 0[.]846 at the null fit, about 0[.]920 for an "
    "untied trait of this size[)]\n"
    "tvcscan: with ties like these the scan is conservative and loses power, [^\n]*\n"
    // The null model's block follows in the same message.
    "tvcscan: the null model at label 1 position 1: [^\n]*\n(  [^\n]*\n)+";

// One line of progress for k of n positions done, k ≥ 1.
std::string line_pattern(int k, int n)
{
    std::string tail = k == n ? "done in [0-9]+ s" : "about [0-9]+ s left";
    return "position " + std::to_string(k) + "/" + std::to_string(n) +
           " · [0-9]+\\.[0-9]+ s/position · " + tail;
}

}  // namespace

TEST(Progress, TextOfTheLine)
{
    struct Case {
        long long done, total;
        double elapsed;
        const char* text;
    };
    const Case cases[] = {
        {0, 400, 0.0, "position 0/400"},
        {37, 400, 77.7, "position 37/400 · 2.1 s/position · about 13 min left"},
        {1, 3, 0.004, "position 1/3 · 0.004 s/position · about 0 s left"},
        {2, 3, 0.5, "position 2/3 · 0.25 s/position · about 0 s left"},
        {10, 100, 300.0, "position 10/100 · 30 s/position · about 45 min left"},
        {10, 1000, 1200.0, "position 10/1000 · 120 s/position · about 33 h 0 min left"},
        {5, 100, 20.0, "position 5/100 · 4.0 s/position · about 6 min left"},
        {5, 20, 20.0, "position 5/20 · 4.0 s/position · about 60 s left"},
        {100, 100, 754.0, "position 100/100 · 7.5 s/position · done in 13 min"},
        {100, 100, 5400.0, "position 100/100 · 54 s/position · done in 1 h 30 min"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progress_text(c.done, c.total, c.elapsed), c.text)
            << c.done << "/" << c.total << " after " << c.elapsed << " s";
}

TEST(Progress, ModeFromTheOptionAndTheStream)
{
    struct Case {
        int option;
        bool terminal;
        ProgressMode mode;
    };
    const Case cases[] = {
        {-1, true, ProgressMode::in_place}, {-1, false, ProgressMode::off},
        {1, true, ProgressMode::in_place},  {1, false, ProgressMode::lines},
        {0, true, ProgressMode::off},       {0, false, ProgressMode::off},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_progress_mode(c.option, c.terminal), c.mode)
            << "option " << c.option << (c.terminal ? " on a terminal" : " on a file");
}

// On a terminal: "position 0/3" at once, then one line per position, each
// drawn over the last from the start of the row, and at the end the row
// blanked and the cursor back at its start; standard output as always. The
// tie diagnostic after the first position gets a blanked row of its own.
TEST(Progress, KeptUpToDateOnATerminalAndCleared)
{
    ASSERT_TRUE(fs::exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    for (const char* option : {"", "--progress"}) {
        SCOPED_TRACE(std::string("option \"") + option + "\"");
        TempDir dir;
        install_golden_input(dir);
        std::vector<std::string> argv = scan_argv(*option ? std::vector<std::string>{option}
                                                          : std::vector<std::string>{});
        RunResult r = run_program_on_terminal(argv, dir.path);
        EXPECT_EQ(r.exit_status, 0) << r.out;
        expect_golden_outputs(dir, r.out);

        std::regex expected("\rposition 0/3\r +\r" + kGoldenTies + ("\r" + line_pattern(1, 3) + " *") +
                            ("\r" + line_pattern(2, 3) + " *") + ("\r" + line_pattern(3, 3) + " *") +
                            "\r +\r");
        EXPECT_TRUE(std::regex_match(r.err, expected)) << r.err;
        // The warning's two lines, the block's head, column names, two betas,
        // s2p, H2 and what H2 is.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2 + 7)
            << "only the line breaks of the warning and the null model's block";
    }
}

// With standard output on the same screen each position's console text gets
// the row the line had, and the line moves one row down; the bytes of
// standard output are those of any run.
TEST(Progress, MakesWayForConsoleTextOnTheSameScreen)
{
    ASSERT_TRUE(fs::exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir dir;
    install_golden_input(dir);
    RunResult r = run_program_on_terminal(scan_argv({}), dir.path, true);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string console = read_file(kKept + "/expected/console.txt");
    // The position texts of the kept console, in order.
    std::smatch m;
    std::regex piece("(1 [123] [^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+ )");
    std::string rest = console;
    std::string blank = "\r +\r";
    std::string expected = "meany=[^\n]*\n\rposition 0/3";
    for (int k = 1; k <= 3; k++) {
        ASSERT_TRUE(std::regex_search(rest, m, piece)) << rest;
        std::string text = std::regex_replace(m.str(1), std::regex("[.]"), "[.]");
        expected += blank + (k == 1 ? kGoldenTies : "") + text + "\n\r" + line_pattern(k, 3) + " *";
        rest = m.suffix();
    }
    expected += blank + "END!Time = [0-9]+\\(s\\)\n";
    EXPECT_TRUE(std::regex_match(r.err, std::regex(expected))) << r.err;
    EXPECT_EQ(r.out, "");
}

// Not a terminal: nothing without --progress (nor with --no-progress on a
// terminal), one line per position with it.
TEST(Progress, OneLinePerPositionOnAFileWithTheOptionOnly)
{
    ASSERT_TRUE(fs::exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    struct Case {
        std::vector<std::string> options;
        bool terminal;
        std::string err;  // a pattern
    };
    const Case cases[] = {
        {{}, false, kGoldenTies},
        {{"--no-progress"}, true, kGoldenTies},
        {{"--progress", "--no-progress"}, true, kGoldenTies},
        {{"--progress"}, false,
         kGoldenTies + line_pattern(1, 3) + "\n" + line_pattern(2, 3) + "\n" + line_pattern(3, 3) + "\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& o : c.options)
            shown += o + " ";
        SCOPED_TRACE("options \"" + shown + (c.terminal ? "\" on a terminal" : "\" on a file"));
        TempDir dir;
        install_golden_input(dir);
        RunResult r = c.terminal ? run_program_on_terminal(scan_argv(c.options), dir.path)
                                 : run_program(scan_argv(c.options), dir.path);
        EXPECT_EQ(r.exit_status, 0) << r.out;
        expect_golden_outputs(dir, r.out);
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
    }
}
