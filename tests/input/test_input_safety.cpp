// End-to-end tests that a scan never changes its inputs: two scans at once
// over one folder, scans killed at any moment, and a folder nobody may write
// to all leave every input byte for byte as it was and give the results of a
// scan run alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/scan_fixture.h"


namespace {

namespace fs = std::filesystem;

// A simulated data set large enough that a scan takes a moment.
void simulate(const TempDir& dir)
{
    RunResult r = run_program({TVCSIM_BINARY, "--families", "40", "--grid", "0:100:10", "--seed", "7", dir.path});
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
}

RunResult scan(const std::string& data, const std::string& trans, const std::string& lrt)
{
    RunResult r = run_program({TVCSCAN_BINARY, "pheno_info.txt", "mibd.txt", trans, lrt}, data);
    r.err = without_null_summary(r.err);
    return r;
}

struct Results {
    std::string console, trans, lrt;
};

Results solo_results(const TempDir& data, const TempDir& out)
{
    RunResult r = scan(data.path, out.file("trans.txt"), out.file("lrt.txt"));
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    return {without_time(r.out), read_file(out.file("trans.txt")), read_file(out.file("lrt.txt"))};
}

TEST(InputSafety, TwoScansAtOnceGiveTheSoloResults)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir data, out;
    simulate(data);
    const std::string before = folder_contents(data.path);
    const Results solo = solo_results(data, out);
    const int kRounds = 3;
    for (int round = 1; round <= kRounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunResult runs[2];
        std::thread other([&] { runs[1] = scan(data.path, out.file("t1.txt"), out.file("l1.txt")); });
        runs[0] = scan(data.path, out.file("t0.txt"), out.file("l0.txt"));
        other.join();
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(runs[k].exit_status, 0) << runs[k].out << runs[k].err;
            EXPECT_EQ(runs[k].err, "");
            EXPECT_EQ(without_time(runs[k].out), solo.console);
            EXPECT_EQ(read_file(out.file("t" + std::to_string(k) + ".txt")), solo.trans);
            EXPECT_EQ(read_file(out.file("l" + std::to_string(k) + ".txt")), solo.lrt);
        }
        EXPECT_EQ(folder_contents(data.path), before);
    }
}

// Starts tvcscan in data with its output thrown away; returns its pid.
pid_t start_scan(const std::string& data, const std::string& trans, const std::string& lrt)
{
    return start_quiet_program({TVCSCAN_BINARY, "pheno_info.txt", "mibd.txt", trans, lrt}, data);
}

// A scan killed at any moment leaves its inputs as they were, its result
// files hold whole positions of the right results, and a rerun is right.
TEST(InputSafety, KilledScansLeaveTheInputsAndARerunIsRight)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir data, out;
    simulate(data);
    const std::string before = folder_contents(data.path);
    auto t0 = std::chrono::steady_clock::now();
    const Results solo = solo_results(data, out);
    const double solo_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

    // Moments spread over the whole run, the same ones on every test run.
    std::mt19937 moments(12);
    std::uniform_real_distribution<double> at(0.0, solo_ms);
    const int kKills = 8;
    for (int kill_no = 1; kill_no <= kKills; kill_no++) {
        const double delay = at(moments);
        SCOPED_TRACE("kill " + std::to_string(kill_no) + " after " + std::to_string(delay) + " ms");
        pid_t pid = start_scan(data.path, out.file("t.txt"), out.file("l.txt"));
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay));
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        EXPECT_EQ(folder_contents(data.path), before);
        // Every position written before the kill is whole and right.
        if (file_exists(out.file("l.txt"))) {
            std::string lrt = read_file(out.file("l.txt"));
            EXPECT_EQ(solo.lrt.compare(0, lrt.size(), lrt), 0) << lrt;
            EXPECT_TRUE(lrt.empty() || lrt.back() == '\n') << lrt;
            // The report, given the scan's mibd file, never takes the
            // positions left for a whole scan.
            long long k = std::count(lrt.begin(), lrt.end(), '\n');
            std::string trans = file_exists(out.file("t.txt")) ? read_file(out.file("t.txt")) : "";
            const std::string prefix = out.file("report" + std::to_string(kill_no));
            RunResult report = run_program(
                {TVCREPORT_BINARY, "--mibd", data.file("mibd.txt"), out.file("l.txt"), out.file("t.txt"), prefix});
            if (k < 11) {
                EXPECT_EQ(report.exit_status, 1) << report.out;
                EXPECT_EQ(std::count(report.err.begin(), report.err.end(), '\n'), 1) << report.err;
                EXPECT_FALSE(file_exists(prefix + ".tsv"));
            }
            if (k >= 1 && k < 11 && std::count(trans.begin(), trans.end(), '\n') == k + 1) {
                EXPECT_EQ(report.err, "tvcreport: " + out.file("l.txt") + " holds " + std::to_string(k) +
                                          " of the 11 positions of label 1 that " + data.file("mibd.txt") +
                                          " lists (positions 1 to 11); position " + std::to_string(k + 1) +
                                          " is missing: the scan did not finish\n");
            }
        }
    }
    RunResult rerun = scan(data.path, out.file("t.txt"), out.file("l.txt"));
    EXPECT_EQ(rerun.exit_status, 0) << rerun.out << rerun.err;
    EXPECT_EQ(without_time(rerun.out), solo.console);
    EXPECT_EQ(read_file(out.file("t.txt")), solo.trans);
    EXPECT_EQ(read_file(out.file("l.txt")), solo.lrt);
}

// A scan holds its result files for the whole run: a second scan, of other
// data, given the same LRT file is refused with one line before it writes
// anything, and the first scan's results are as if it had run alone.
TEST(InputSafety, ASecondScanIntoAFileBeingWrittenIsRefused)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir data, other, out;
    simulate(data);
    write_data_set(other, small_families());
    const Results solo = solo_results(data, out);

    // Stopped once its first position is on disk, so that it is surely
    // running and holding its files while the second scan starts; on a
    // loaded machine it may end before the stop arrives, and starts again.
    pid_t pid = -1;
    int status = 0;
    for (int attempt = 1; attempt <= 5 && pid < 0; attempt++) {
        std::remove(out.file("l.txt").c_str());
        std::remove(out.file("t.txt").c_str());
        pid = start_scan(data.path, out.file("t.txt"), out.file("l.txt"));
        ASSERT_GT(pid, 0);
        bool running = true;
        while (running && (!file_exists(out.file("l.txt")) || read_file(out.file("l.txt")).empty())) {
            running = waitpid(pid, &status, WNOHANG) == 0;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (running) {
            kill(pid, SIGSTOP);
            while (waitpid(pid, &status, WUNTRACED) < 0) {
            }
            running = WIFSTOPPED(status);
        }
        if (!running)
            pid = -1;
    }
    ASSERT_GT(pid, 0) << "the first scan ended before it could be stopped, five times";
    const std::string first_lines = read_file(out.file("l.txt"));
    const std::string before = folder_contents(out.path);

    RunResult second = run_program({TVCSCAN_BINARY, "info.txt", "mibd.txt", out.file("t2.txt"), out.file("l.txt")},
                                   other.path);
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.out, "meany=2.708333 sdy=1.421560\nFail to write the output file for LRT, regression and "
                          "variance parameter estimates " + out.file("l.txt") + ": another run is writing it\n");
    EXPECT_EQ(second.err, "");
    // Not even the transformation file it would have created.
    EXPECT_EQ(folder_contents(out.path), before);
    EXPECT_EQ(read_file(out.file("l.txt")), first_lines);

    kill(pid, SIGCONT);
    while (waitpid(pid, &status, 0) < 0) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(out.file("t.txt")), solo.trans);
    EXPECT_EQ(read_file(out.file("l.txt")), solo.lrt);
    // Once the first scan is over, the file is free again.
    RunResult after = run_program({TVCSCAN_BINARY, "info.txt", "mibd.txt", out.file("t2.txt"), out.file("l.txt")},
                                  other.path);
    EXPECT_EQ(after.exit_status, 0) << after.out << after.err;
}

TEST(InputSafety, ReadOnlyDataFolderScans)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir data, out;
    simulate(data);
    const Results solo = solo_results(data, out);
    for (const auto& entry : fs::directory_iterator(data.path))
        fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::perms read_and_list = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(data.path, read_and_list);
    const std::string before = folder_contents(data.path);
    RunResult r = scan(data.path, out.file("t.txt"), out.file("l.txt"));
    const std::string after = folder_contents(data.path);
    fs::permissions(data.path, fs::perms::owner_all);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_time(r.out), solo.console);
    EXPECT_EQ(read_file(out.file("t.txt")), solo.trans);
    EXPECT_EQ(read_file(out.file("l.txt")), solo.lrt);
    EXPECT_EQ(after, before);
}

}  // namespace
