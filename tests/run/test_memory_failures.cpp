// End-to-end tests of scans that run out of memory or threads: an allocation
// that fails anywhere, in the main thread or any worker, ends the run with one
// line and exit status 1, the inputs as they were and the result files
// holding whole positions of the right results.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/sanitizer.h"
#include "support/scan_fixture.h"

namespace {

// Sixty families over five positions: small, yet large enough that the fits
// have helpers.
void simulate(const TempDir& dir)
{
    RunResult r = run_program(
        {TVCSIM_BINARY, "--families", "60", "--grid", "0:20:5", "--locus", "10", "--seed", "3", dir.path});
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
}

const std::regex kMemoryLine(
    "tvcscan: not enough memory for (this run|the fit of position [0-9]+|a worker of the scan|reading and "
    "writing the positions) \\((allocation failure( [12])? in [a-z]+\\(\\)|an allocation failed)\\)\n");

struct Solo {
    std::string trans, lrt;
};

// The results of a scan that did not fail, or whole leading positions of
// them for one that did.
void expect_whole_positions(const std::string& file, const std::string& solo, bool complete)
{
    if (!file_exists(file))
        return;
    std::string text = read_file(file);
    if (complete) {
        EXPECT_EQ(text, solo);
        return;
    }
    EXPECT_EQ(solo.compare(0, text.size(), text), 0) << text;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
}

// The kit's n-th allocation fails, for n over the whole run: during set-up,
// in a worker's own storage, in a fit and in a helper.
TEST(MemoryFailures, AFailedAllocationAnywhereIsOneLine)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir data, out;
    simulate(data);
    const std::string before = folder_contents(data.path);
    RunResult solo_run = run_program({TVCSCAN_BINARY, "--threads", "4", "--no-null-summary", "pheno_info.txt", "mibd.txt",
                                      out.file("t.txt"), out.file("l.txt")},
                                     data.path);
    ASSERT_EQ(solo_run.exit_status, 0) << solo_run.out << solo_run.err;
    const Solo solo{read_file(out.file("t.txt")), read_file(out.file("l.txt"))};

    int failed = 0, in_fits = 0, in_workers = 0;
    for (int n = 1; n <= 480; n += 13) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        const std::string trans = out.file("t" + std::to_string(n)), lrt = out.file("l" + std::to_string(n));
        RunResult r = run_program({"/usr/bin/env", "TVC_FAIL_ALLOCATION=" + std::to_string(n), TVCSCAN_BINARY,
                                   "--threads", "4", "--no-null-summary", "pheno_info.txt", "mibd.txt", trans, lrt},
                                  data.path);
        ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 1) << r.exit_status << "\n" << r.err;
        r.err = without_null_summary(r.err);
        if (r.exit_status == 1) {
            failed++;
            EXPECT_TRUE(std::regex_match(r.err, kMemoryLine)) << r.err;
            in_fits += r.err.find("the fit of position") != std::string::npos ? 1 : 0;
            in_workers += r.err.find("a worker of the scan") != std::string::npos ? 1 : 0;
        } else {
            EXPECT_EQ(r.err, "");
        }
        expect_whole_positions(trans, solo.trans, r.exit_status == 0);
        expect_whole_positions(lrt, solo.lrt, r.exit_status == 0);
        EXPECT_EQ(folder_contents(data.path), before);
    }
    // The sweep reached every kind of thread.
    EXPECT_GT(failed, 0);
    EXPECT_GT(in_fits, 0);
    EXPECT_GT(in_workers, 0);
}

// Under a limit on the address space, workers whose stacks do not fit are
// not started: the scan runs on those that could be, saying so in one line,
// or ends with the one line of memory; never with a signal.
TEST(MemoryFailures, ThreadsThatCannotStartLeaveTheScanToTheOthers)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir data, out;
    simulate(data);
    const std::string before = folder_contents(data.path);
    RunResult solo_run = run_program(
        {TVCSCAN_BINARY, "--threads", "1", "--no-null-summary", "pheno_info.txt", "mibd.txt", out.file("t.txt"), out.file("l.txt")},
        data.path);
    ASSERT_EQ(solo_run.exit_status, 0) << solo_run.out << solo_run.err;
    const Solo solo{read_file(out.file("t.txt")), read_file(out.file("l.txt"))};

    const std::regex running("tvcscan: running [0-9]+ of 8 workers: no more threads could be started \\(.*\\)\n");
    const std::regex none("tvcscan: no worker thread could be started \\(.*\\)\n");
    for (int kib : {12000, 20000, 28000, 36000, 44000, 60000}) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const std::string trans = out.file("t" + std::to_string(kib)), lrt = out.file("l" + std::to_string(kib));
        RunResult r = run_program({"/bin/sh", "-c",
                                   "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", TVCSCAN_BINARY,
                                   "--threads", "8", "--no-null-summary", "pheno_info.txt", "mibd.txt", trans, lrt},
                                  data.path);
        ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 1) << r.exit_status << "\n" << r.out << r.err;
        std::string err = without_null_summary(r.err);
        std::smatch m;
        if (std::regex_search(err, m, running) && m.position(0) == 0)
            err = m.suffix();
        if (r.exit_status == 0)
            EXPECT_EQ(err, "");
        else
            // Or the memory check's line on the console, before any worker.
            EXPECT_TRUE(std::regex_match(err, kMemoryLine) || std::regex_match(err, none) ||
                        (err.empty() && r.out.find("of memory") != std::string::npos))
                << r.out << r.err;
        expect_whole_positions(trans, solo.trans, r.exit_status == 0);
        expect_whole_positions(lrt, solo.lrt, r.exit_status == 0);
        EXPECT_EQ(folder_contents(data.path), before);
    }
}

// A worker that cannot be started, the first or a later one: the scan runs
// on those started before it, saying so in one line, to the same results;
// with none started it ends with one line.
TEST(MemoryFailures, AWorkerThatCannotStartLeavesTheScanToTheOthers)
{
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir data, out;
    simulate(data);
    RunResult solo_run = run_program(
        {TVCSCAN_BINARY, "--threads", "1", "--no-null-summary", "pheno_info.txt", "mibd.txt", out.file("t.txt"), out.file("l.txt")},
        data.path);
    ASSERT_EQ(solo_run.exit_status, 0) << solo_run.out << solo_run.err;
    for (int failing : {1, 2, 5, 8}) {
        SCOPED_TRACE("worker " + std::to_string(failing));
        RunResult r = run_program({"/usr/bin/env", "TVC_FAIL_THREAD=" + std::to_string(failing), TVCSCAN_BINARY,
                                   "--threads", "8", "--no-null-summary", "pheno_info.txt", "mibd.txt", out.file("t"), out.file("l")},
                                  data.path);
        if (failing == 1) {
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.err, "tvcscan: no worker thread could be started (Resource temporarily unavailable)\n");
            continue;
        }
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.err, "tvcscan: running " + std::to_string(failing - 1) +
                             " of 8 workers: no more threads could be started (Resource temporarily unavailable)\n");
        EXPECT_EQ(without_time(r.out), without_time(solo_run.out));
        EXPECT_EQ(read_file(out.file("t")), read_file(out.file("t.txt")));
        EXPECT_EQ(read_file(out.file("l")), read_file(out.file("l.txt")));
    }
}

}  // namespace
