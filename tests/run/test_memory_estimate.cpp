// The memory a scan is estimated to need against what a run of it holds at
// its peak: the estimate counts everything the workers allocate, so that the
// check before a run and the default number of workers rest on it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "run/memory_needs.h"
#include "support/process.h"
#include "support/sanitizer.h"

namespace {

// Runs tvcscan in folder with its output thrown away; the peak resident
// memory of the run in bytes, or -1 when it did not exit with status 0.
double peak_resident_bytes(const std::string& folder, const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {TVCSCAN_BINARY};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"pheno_info.txt", "mibd.txt", "t.txt", "l.txt"});
    pid_t pid = start_quiet_program(argv, folder);
    if (pid < 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_maxrss) * 1024.0;  // reported in KiB
}

// 3,000 sibships of two with 6,000 distinct trait values: the dense
// minimiser's 6,004 parameters make each worker's inverse Hessian 138 MiB,
// beside the null fit's record of its evaluations.
TEST(MemoryEstimate, WithinATenthOfThePeakOfARun)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's own memory is no part of the estimate";
    ASSERT_TRUE(file_exists(TVCSCAN_BINARY)) << TVCSCAN_BINARY << " is not built";
    TempDir data;
    RunResult sim = run_program(
        {TVCSIM_BINARY, "--families", "3000", "--sizes", "2", "--grid", "40:60:10", "--seed", "2", data.path});
    ASSERT_EQ(sim.exit_status, 0) << sim.err;
    ScanSizes sizes;
    sizes.families = 3000;
    sizes.kmax = 2;
    sizes.covariates = 2;
    sizes.distinct = 6000;
    sizes.map_size = 6000;
    for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " workers");
        double peak = peak_resident_bytes(data.path, {"--threads", std::to_string(threads)});
        ASSERT_GT(peak, 0.0);
        double estimate = scan_bytes(sizes, threads);
        std::printf("%d workers: estimate %s, peak resident %s\n", threads, memory_amount(estimate).c_str(),
                    memory_amount(peak).c_str());
        EXPECT_LE(estimate, 1.1 * peak);
        EXPECT_GE(estimate, 0.9 * peak);
    }

    // Under a limit on the address space that holds two workers' fits but
    // not three, the default takes as many workers as fit and the scan runs;
    // three asked for are refused before any output is made.
    const double limit = (scan_address_space(sizes, 2) + scan_address_space(sizes, 3)) / 2;
    const std::string ulimit = "ulimit -v " + std::to_string(static_cast<long long>(limit / 1024)) +
                               " && exec \"$0\" \"$@\"";
    RunResult fits = run_program({"/bin/sh", "-c", ulimit, TVCSCAN_BINARY, "--no-null-summary", "pheno_info.txt",
                                  "mibd.txt", "t2.txt", "l2.txt"},
                                 data.path);
    EXPECT_EQ(fits.exit_status, 0) << fits.out << fits.err;
    EXPECT_EQ(fits.err, "");
    RunResult three = run_program({"/bin/sh", "-c", ulimit, TVCSCAN_BINARY, "--threads", "3", "--no-null-summary",
                                   "pheno_info.txt", "mibd.txt", "t3.txt", "l3.txt"},
                                  data.path);
    EXPECT_EQ(three.exit_status, 1);
    EXPECT_NE(three.out.find("fitting 3 positions at once (--threads) need " +
                             memory_amount(scan_address_space(sizes, 3)) + " of memory"),
              std::string::npos)
        << three.out;
    EXPECT_EQ(three.err, "");
    EXPECT_FALSE(file_exists(data.file("t3.txt")));
}

}  // namespace
