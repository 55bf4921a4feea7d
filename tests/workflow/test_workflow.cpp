// End-to-end tests of the Snakemake workflow on its example config: scans
// equal direct tvcscan runs, empirical genome-wide p-values and thresholds
// equal a computation by hand from the replicate maxima, a killed run
// resumes to the same files, a bad config stops before any job, and the tie
// options of the config reach every tvcscan run of their trait.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/browser.h"
#include "workflow/workflow_run.h"

namespace {

#define SKIP_WITHOUT_SNAKEMAKE()                                                                  \
    if (!snakemake_available())                                                                   \
    GTEST_SKIP() << "snakemake is not on the PATH (scripts/install_dependencies.sh installs it)"

// LOD 0 at an LRT at or below 0, never "-0".
double lod_of(double lrt)
{
    return lrt > 0.0 ? lrt / (2.0 * std::log(10.0)) : 0.0;
}

std::string fixed6(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

std::string general6(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// The largest LRT of an LRT file, first of equals.
double largest_lrt(const std::string& lrt_text)
{
    double best = -HUGE_VAL;
    for (const auto& row : table_rows(lrt_text)) {
        if (row.size() >= 3 && std::stod(row[2]) > best)
            best = std::stod(row[2]);
    }
    return best;
}

// The smallest of values that at most limit of them exceed.
double threshold(std::vector<double> values, double limit)
{
    std::sort(values.begin(), values.end());
    for (double v : values) {
        long above = std::count_if(values.begin(), values.end(), [v](double x) { return x > v; });
        if (above <= limit)
            return v;
    }
    return NAN;
}

TEST(Workflow, ExampleScansEqualDirectRunsAndPValuesEqualHandComputation)
{
    SKIP_WITHOUT_SNAKEMAKE();
    TempDir dir;
    RunResult run = run_program(example_command(dir.path, {"--cores", "2"}));
    ASSERT_EQ(run.exit_status, 0) << run.err;

    // Every scan equals tvcscan run by hand: inside the data set's folder
    // where the trait and the chromosome share one, and across folders with
    // the copies whose names the workflow resolved, which name each set's
    // own files.
    for (std::size_t t = 0; t < kExampleTraits.size(); t++) {
        const std::string& trait = kExampleTraits[t];
        const std::string set = "example_data/set" + std::to_string(t + 1);
        EXPECT_EQ(read_file(dir.file("results/inputs/" + trait + "/pheno_info.txt")).rfind(set + "/pheno.txt ", 0), 0u);
        for (const std::string& label : kExampleLabels) {
            std::string lrt = dir.file("direct.lrt"), trans = dir.file("direct.trans");
            RunResult direct;
            if ("example_data/set" + label == set) {
                direct = run_program({TVCSCAN_BINARY, "pheno_info.txt", "mibd.txt", lrt + ".t", lrt},
                                     dir.file(set));
                trans = lrt + ".t";
            } else {
                std::string mibd = read_file(dir.file("results/inputs/" + trait + "/chromosome_" + label + "/mibd.txt"));
                EXPECT_NE(mibd.find("\nexample_data/set" + label + "/ibd_001.txt.gz\n"), std::string::npos) << mibd;
                direct = run_program({TVCSCAN_BINARY, "results/inputs/" + trait + "/pheno_info.txt",
                                      "results/inputs/" + trait + "/chromosome_" + label + "/mibd.txt", trans, lrt},
                                     dir.path);
            }
            ASSERT_EQ(direct.exit_status, 0) << direct.out;
            std::string scans = dir.file("results/scans/" + trait + "/" + label);
            EXPECT_EQ(read_file(scans + ".lrt.txt"), read_file(lrt)) << trait << " " << label;
            EXPECT_EQ(read_file(scans + ".trans.txt"), read_file(trans)) << trait << " " << label;
        }
    }

    for (std::size_t t = 0; t < kExampleTraits.size(); t++) {
        const std::string& trait = kExampleTraits[t];
        // Replicate maxima: one row per replicate and chromosome.
        auto rows = table_rows(read_file(dir.file("results/" + trait + "/null_maxima.tsv")));
        ASSERT_EQ(rows.size(), 1u + kExampleReplicates * kExampleLabels.size()) << trait;
        EXPECT_EQ(rows[0], (std::vector<std::string>{"REPLICATE", "LABEL", "LRT", "LOD"}));
        std::map<int, double> genome_max;
        std::vector<double> chromosome_peaks;
        for (std::size_t i = 1; i < rows.size(); i++) {
            int r = std::stoi(rows[i][0]);
            double lrt = std::stod(rows[i][2]);
            EXPECT_EQ(rows[i][3], fixed6(lod_of(lrt)));
            genome_max[r] = genome_max.count(r) ? std::max(genome_max[r], lrt) : lrt;
            chromosome_peaks.push_back(lrt);
        }
        ASSERT_EQ(genome_max.size(), static_cast<std::size_t>(kExampleReplicates));

        // Two replicates redone by hand: the permutation with seed r, every
        // chromosome scanned.
        for (int r : {1, kExampleReplicates}) {
            std::string info = "hand_" + std::to_string(r) + "_info.txt";
            RunResult p = run_program({TVCPERMUTE_BINARY, "--seed", std::to_string(r),
                                       "results/inputs/" + trait + "/pheno_info.txt",
                                       "results/inputs/" + trait + "/chromosome_1/mibd.txt", info, "hand_pheno.txt"},
                                      dir.path);
            ASSERT_EQ(p.exit_status, 0) << p.err;
            for (std::size_t c = 0; c < kExampleLabels.size(); c++) {
                RunResult s = run_program({TVCSCAN_BINARY, info, "results/inputs/" + trait + "/chromosome_" + kExampleLabels[c] + "/mibd.txt",
                                           "hand.trans", "hand.lrt"},
                                          dir.path);
                ASSERT_EQ(s.exit_status, 0) << s.out;
                const auto& row = rows[1 + (r - 1) * kExampleLabels.size() + c];
                EXPECT_EQ(row[0], std::to_string(r));
                EXPECT_EQ(row[1], kExampleLabels[c]);
                EXPECT_EQ(std::stod(row[2]), largest_lrt(read_file(dir.file("hand.lrt"))))
                    << trait << " replicate " << r << " chromosome " << kExampleLabels[c];
            }
        }

        // The peaks: (1 + #{replicate max >= peak LRT}) / (R + 1), and the
        // thresholds from their definitions.
        std::vector<double> maxima;
        for (auto [r, m] : genome_max)
            maxima.push_back(m);
        double five = threshold(maxima, 0.05 * kExampleReplicates);
        double suggestive = threshold(chromosome_peaks, kExampleReplicates);
        auto peaks = table_rows(read_file(dir.file("results/" + trait + "/peaks.tsv")));
        ASSERT_EQ(peaks.size(), 3u + kExampleLabels.size());
        EXPECT_EQ(peaks[0], (std::vector<std::string>{"#", "threshold_5pct", fixed6(lod_of(five))}));
        EXPECT_EQ(peaks[1], (std::vector<std::string>{"#", "threshold_suggestive", fixed6(lod_of(suggestive))}));
        EXPECT_EQ(peaks[2], (std::vector<std::string>{"LABEL", "CM", "LOD", "PVALUE", "GENOMEWIDE_P"}));
        auto report = table_rows(read_file(dir.file("results/" + trait + "/report.tsv")));
        ASSERT_GE(report.size(), 3u);
        EXPECT_EQ(report[0], peaks[0]);
        EXPECT_EQ(report[1], peaks[1]);
        // The trait's name comes last, after the genome-wide p.
        ASSERT_GE(report[2].size(), 2u);
        EXPECT_EQ(report[2][report[2].size() - 2], "GENOMEWIDE_P");
        EXPECT_EQ(report[2].back(), "TRAIT");
        for (std::size_t c = 0; c < kExampleLabels.size(); c++) {
            const std::string& label = kExampleLabels[c];
            double peak = largest_lrt(read_file(dir.file("results/scans/" + trait + "/" + label + ".lrt.txt")));
            long at_least = std::count_if(maxima.begin(), maxima.end(), [peak](double m) { return m >= peak; });
            const auto& row = peaks[3 + c];
            EXPECT_EQ(row[0], label);
            EXPECT_EQ(row[2], fixed6(lod_of(peak)));
            EXPECT_EQ(row[4], general6((1.0 + at_least) / (kExampleReplicates + 1.0)))
                << trait << " chromosome " << label << ": " << at_least << " replicate maxima at or above " << peak;
            // The report's row at the peak gives the same cM, LOD and p-values.
            bool found = false;
            for (const auto& line : report) {
                if (line.size() > 6 && line[0] == label && line[2] == row[1] && line[4] == row[2]) {
                    found = true;
                    EXPECT_EQ(line[5], row[3]) << "pointwise p-value";
                    EXPECT_EQ(line[line.size() - 2], row[4]) << "genome-wide p-value";
                    EXPECT_EQ(line.back(), trait);
                }
            }
            EXPECT_TRUE(found) << trait << ": no report row at the peak of chromosome " << label;
        }
    }
    // Each trait's locus stands out genome-wide on its own chromosome.
    auto trait1 = table_rows(read_file(dir.file("results/trait1/peaks.tsv")));
    auto trait2 = table_rows(read_file(dir.file("results/trait2/peaks.tsv")));
    EXPECT_EQ(trait1[3][4], general6(1.0 / 21.0));
    EXPECT_EQ(trait2[4][4], general6(1.0 / 21.0));

    // A page per trait, and an index that links each and shows its peaks:
    // the rows of peaks.tsv below its two threshold lines.
    std::string index = read_file(dir.file("results/index.html"));
    for (const std::string& trait : kExampleTraits) {
        std::string page = read_file(dir.file("results/" + trait + "/report.html"));
        EXPECT_NE(page.find("<table id=\"positions\""), std::string::npos) << trait;
        EXPECT_NE(index.find("<a href=\"" + trait + "/report.html\">"), std::string::npos) << trait;
        std::size_t at = index.find("<table id=\"peaks-" + trait + "\">");
        ASSERT_NE(at, std::string::npos) << trait;
        std::string table = index.substr(at, index.find("</table>", at) - at);
        std::vector<std::vector<std::string>> rows;
        for (std::size_t tr = table.find("<tr>"); tr != std::string::npos; tr = table.find("<tr>", tr + 1)) {
            std::vector<std::string> row;
            std::size_t end = table.find("</tr>", tr);
            for (std::size_t c = table.find("<t", tr + 4); c < end; c = table.find("<t", c + 1)) {
                std::size_t open = table.find('>', c) + 1;
                row.push_back(table.substr(open, table.find("</t", open) - open));
                c = table.find("</t", open);
            }
            rows.push_back(row);
        }
        auto peaks = table_rows(read_file(dir.file("results/" + trait + "/peaks.tsv")));
        EXPECT_EQ(rows, std::vector<std::vector<std::string>>(peaks.begin() + 2, peaks.end())) << trait;
    }
    for (const char* outside : {"src=", "http:", "https:", "<script", "<link"})
        EXPECT_EQ(index.find(outside), std::string::npos) << outside;
    // In a browser the index and a trait's page load without a console message.
    if (have_chromium()) {
        for (const char* page : {"results/index.html", "results/trait1/report.html"}) {
            RunResult shown = run_chromium(dir.file(page), {"--dump-dom"});
            EXPECT_EQ(shown.exit_status, 0) << page;
            EXPECT_EQ(console_messages(shown.err), "") << page;
            EXPECT_NE(shown.out.find("<table"), std::string::npos) << page;
        }
    }
}

// Starts argv in its own process group in folder cwd, output to log.
pid_t start_group(const std::vector<std::string>& argv, const std::string& log)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        if (out == nullptr || dup2(fileno(stdout), 2) < 0)
            _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

long count_files(const std::string& folder, const std::string& suffix)
{
    namespace fs = std::filesystem;
    long n = 0;
    if (!fs::exists(folder))
        return 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            n++;
    }
    return n;
}

TEST(Workflow, KilledRunResumesToTheSameFilesRedoingOnlyUnfinishedJobs)
{
    SKIP_WITHOUT_SNAKEMAKE();
    TempDir whole, killed;
    RunResult reference = run_program(example_command(whole.path, {"--cores", "2"}));
    ASSERT_EQ(reference.exit_status, 0) << reference.err;

    // SIGKILL to snakemake and every job it runs, mid-way through the replicates.
    pid_t pid = start_group(example_command(killed.path, {"--cores", "2"}), killed.file("first.log"));
    const std::string replicates = killed.file("results/null/trait1");
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (count_files(replicates, ".tsv") < 6 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(-pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the workflow ended before it was killed:\n" << read_file(killed.file("first.log"));
    ASSERT_FALSE(file_exists(killed.file("results/trait1/peaks.tsv")));

    // What was finished before the kill, with its modification time.
    std::map<std::string, std::string> done = result_files(killed.path);
    std::map<std::string, long long> mtimes;
    for (const auto& [name, bytes] : done) {
        struct stat st;
        ASSERT_EQ(stat(killed.file(name).c_str(), &st), 0);
        mtimes[name] = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }

    // A kill leaves snakemake's lock; --unlock lifts it. Jobs that were
    // running when it came are marked incomplete, even where their output
    // had reached its place; a dry run lists them.
    RunResult unlock = run_program(example_command(killed.path, {"--cores", "2", "--unlock"}));
    ASSERT_EQ(unlock.exit_status, 0) << unlock.err;
    RunResult dry = run_program(example_command(killed.path, {"--cores", "2", "-n"}));
    std::vector<std::string> incomplete;
    std::string listing = dry.out + dry.err;
    std::size_t at = listing.find("Incomplete files:\n");
    if (at != std::string::npos) {
        for (const auto& row : table_rows(listing.substr(at + 18))) {
            if (row.size() != 1)
                break;
            incomplete.push_back(row[0]);
        }
    }
    RunResult resumed = run_program(example_command(killed.path, {"--cores", "2", "--rerun-incomplete"}));
    ASSERT_EQ(resumed.exit_status, 0) << resumed.err;

    std::map<std::string, std::string> expected = result_files(whole.path);
    std::map<std::string, std::string> got = result_files(killed.path);
    std::vector<std::string> names_expected, names_got;
    for (const auto& [name, bytes] : expected)
        names_expected.push_back(name);
    for (const auto& [name, bytes] : got)
        names_got.push_back(name);
    ASSERT_EQ(names_got, names_expected);
    for (const auto& [name, bytes] : expected)
        EXPECT_TRUE(got[name] == bytes) << name << " differs from the uninterrupted run's";

    // Complete outputs of the first run were not made again.
    long kept = 0;
    for (const auto& [name, ns] : mtimes) {
        if (name.find(".part") != std::string::npos || expected.count(name) == 0 ||
            std::find(incomplete.begin(), incomplete.end(), name) != incomplete.end())
            continue;
        struct stat st;
        ASSERT_EQ(stat(killed.file(name).c_str(), &st), 0);
        EXPECT_EQ(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, ns)
            << name << " was made again";
        kept++;
    }
    EXPECT_GE(kept, 6);
}

TEST(Workflow, SlurmRunOnASingleNodeClusterEqualsTheLocalRun)
{
    SKIP_WITHOUT_SNAKEMAKE();
    if (geteuid() != 0)
        GTEST_SKIP() << "the test's SLURM daemons run as root";
    const std::string cluster_script = std::string(TVCSCAN_TEST_DATA) + "/../workflow/single_node_slurm.sh";
    // Fewer replicates than the example's 20: this SLURM client checks one
    // job's state a second at most, so each job costs a second or more.
    const std::vector<std::string> config = {"replicates=4"};
    TempDir local, cluster;
    RunResult here = run_program(example_command(local.path, {"--cores", "2"}, config));
    ASSERT_EQ(here.exit_status, 0) << here.err;

    std::vector<std::string> argv = {"bash", cluster_script, cluster.file("slurm")};
    for (const std::string& a :
         example_command(cluster.file("work"), {"--slurm", "--jobs", "8", "--max-status-checks-per-second", "1",
                                                "--default-resources", "runtime=10", "mem_mb=100"},
                         config))
        argv.push_back(a);
    std::filesystem::create_directories(cluster.file("work"));
    RunResult slurm = run_program(argv);
    ASSERT_EQ(slurm.exit_status, 0) << (slurm.exit_status == 77 ? "no cluster: " : "") << slurm.err;
    // Every job went through the cluster: snakemake keeps a SLURM log of each.
    EXPECT_GE(count_files(cluster.file("work/.snakemake/slurm_logs/rule_null_replicate"), ".log"), 8);
    EXPECT_EQ(count_files(cluster.file("work/.snakemake/slurm_logs/rule_scan"), ".log"), 4);

    std::map<std::string, std::string> expected = result_files(local.path);
    std::map<std::string, std::string> got = result_files(cluster.file("work"));
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        ASSERT_EQ(got.count(name), 1u) << name << " is missing from the SLURM run";
        EXPECT_TRUE(got[name] == bytes) << name << " differs from the local run's";
    }
}

// A data set of 10 families and 3 positions in dir/data, its inner names
// relative to that folder, as tvcsim writes them; further tvcsim options extra.
void write_small_data_set(const TempDir& dir, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv = {TVCSIM_BINARY, "--families", "10", "--grid", "0:10:5", "--locus", "5"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("data");
    RunResult sim = run_program(argv, dir.path);
    ASSERT_EQ(sim.exit_status, 0) << sim.err;
    write_file(dir.file("data/info.txt"), read_file(dir.file("data/pheno_info.txt")));
    write_file(dir.file("data/map.txt"), "1 1 0\n1 2 5\n1 3 10\n");
}

std::vector<std::string> snakemake_command(const TempDir& dir, const std::vector<std::string>& extra)
{
    std::string programs = std::filesystem::path(TVCSCAN_BINARY).parent_path().string();
    std::vector<std::string> argv = {"snakemake", "-s", std::string(TVCSCAN_WORKFLOW) + "/Snakefile", "--configfile",
                                     dir.file("config.yaml"), "--config", "programs=" + programs, "-d", dir.path};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

struct BadConfig {
    const char* what;
    const char* change;  // YAML lines appended to a valid config
    const char* message; // the one line on standard error
};

TEST(Workflow, BadConfigStopsBeforeAnyJobNamingTheEntry)
{
    SKIP_WITHOUT_SNAKEMAKE();
    TempDir dir;
    write_small_data_set(dir);
    write_file(dir.file("data/bad_info.txt"), "data/pheno.txt 2 x 2\n");
    write_file(dir.file("data/map_back.txt"), "1 1 0\n1 2 5\n1 3 4\n");
    write_file(dir.file("data/map_short.txt"), "1 1 0\n1 2 5\n");
    write_file(dir.file("data/map_bad.txt"), "1 1 0\n1 2 0x5\n1 3 10\n");
    const std::string valid = "traits:\n  t: data/info.txt\n";
    const std::string chromosomes = "chromosomes:\n  1: {mibd: data/mibd.txt, map: data/map.txt}\n";
    const BadConfig cases[] = {
        {"missing trait file", "traits:\n  t: data/nothing.txt\n", "config: traits: t: data/nothing.txt: no such file"},
        {"trait file that does not parse", "traits:\n  t: data/bad_info.txt\n",
         "config: traits: t: data/bad_info.txt: the size of family 1: expected a whole number, found \"x\""},
        {"negative replicates", "replicates: -1\n", "config: replicates: -1 is not a whole number of at least 0"},
        {"missing map", "chromosomes:\n  1: {mibd: data/mibd.txt, map: data/none.txt}\n",
         "config: chromosomes: 1: map: data/none.txt: no such file"},
        {"label not the mibd file's", "chromosomes:\n  2: {mibd: data/mibd.txt, map: data/map.txt}\n",
         "config: chromosomes: 2: mibd: data/mibd.txt has the scan label 1"},
        {"ties neither keep nor break", "ties: sometimes\n", "config: ties: 'sometimes' is not keep or break"},
        {"even tie breaks", "ties: break\ntie_breaks: 2\n",
         "config: tie_breaks: 2 is not an odd whole number of at least 1 (the median of the breaks is reported)"},
        {"no tie breaks", "ties: break\ntie_breaks: 0\n",
         "config: tie_breaks: 0 is not an odd whole number of at least 1 (the median of the breaks is reported)"},
        {"tie breaks of kept ties", "tie_breaks: 3\n", "config: tie_breaks: given with ties keep; it needs ties: break"},
        {"negative tie seed", "ties: break\ntie_seed: -1\n",
         "config: tie_seed: -1 is not a whole number in 0..2147483647"},
        {"tie seed above 2^31 - 1", "ties: break\ntie_seed: 2147483648\n",
         "config: tie_seed: 2147483648 is not a whole number in 0..2147483647"},
        {"a trait's own even tie breaks", "traits:\n  t: {info: data/info.txt, ties: break, tie_breaks: 4}\n",
         "config: traits: t: tie_breaks: 4 is not an odd whole number of at least 1 (the median of the breaks is "
         "reported)"},
        {"a trait's tie breaks with its ties kept",
         "traits:\n  t: {info: data/info.txt, ties: keep, tie_breaks: 3}\nties: break\n",
         "config: traits: t: tie_breaks: given with ties keep; it needs ties: break"},
        {"a trait entry with an unknown key", "traits:\n  t: {info: data/info.txt, seed: 3}\n",
         "config: traits: t: expected a file name or {info: FILE} with any of ties, tie_seed, tie_breaks"},
        {"a misspelt entry", "replicatse: 3\n",
         "config: replicatse: not an entry of the config; did you mean replicates? (those are programs, threads, "
         "replicates, seed, ties, tie_seed, tie_breaks, simulate, pedigree, traits, chromosomes)"},
        {"a chromosome's misspelt entry", "chromosomes:\n  1: {mibd: data/mibd.txt, map: data/map.txt, mpa: x}\n",
         "config: chromosomes: 1: mpa: not an entry of a chromosome; did you mean map? (those are mibd, map)"},
        {"too many replicates", "replicates: 1000000000\n",
         "config: replicates: 1000000000 is more than the 10000 a run plans (each replicate is a job)"},
        // Maps are read before any job, not by the report after every scan.
        {"a map going back", "chromosomes:\n  1: {mibd: data/mibd.txt, map: data/map_back.txt}\n",
         "config: chromosomes: 1: map: data/map_back.txt: line 3: label 1 position 3 is at 4 cM, below the 5 cM of "
         "position 2 (line 2); the cM must not decrease along a label"},
        {"a map without a position", "chromosomes:\n  1: {mibd: data/mibd.txt, map: data/map_short.txt}\n",
         "config: chromosomes: 1: map: data/map_short.txt has no line for label 1 position 3, which data/mibd.txt "
         "lists"},
        {"a map cM that is no number", "chromosomes:\n  1: {mibd: data/mibd.txt, map: data/map_bad.txt}\n",
         "config: chromosomes: 1: map: data/map_bad.txt: line 2: the cM \"0x5\" is not a finite number"},
    };
    for (const BadConfig& c : cases) {
        // Later keys of a YAML mapping would clash; the change replaces its section.
        std::string config = "replicates: 2\n";
        std::string change = c.change;
        if (change.rfind("traits:", 0) != 0)
            config += valid;
        if (change.rfind("chromosomes:", 0) != 0)
            config += chromosomes;
        if (change.rfind("replicates:", 0) == 0)
            config = valid + chromosomes;
        config += change;
        write_file(dir.file("config.yaml"), config);
        RunResult r = run_program(snakemake_command(dir, {"--cores", "1"}));
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.what << "\n" << config;
        EXPECT_FALSE(file_exists(dir.file("results"))) << c.what << ": a job ran";
    }
    // The valid config passes the checks (a dry run lists its jobs).
    write_file(dir.file("config.yaml"), valid + chromosomes + "replicates: 2\n");
    RunResult dry = run_program(snakemake_command(dir, {"--cores", "1", "-n"}));
    EXPECT_EQ(dry.exit_status, 0) << dry.err;

    // Snakemake reads the config file before the workflow's checks can run;
    // run.py reads it first, so that a YAML syntax error is one line too.
    auto run_py = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> argv = snakemake_command(dir, extra);
        argv.erase(argv.begin(), argv.begin() + 3);  // snakemake -s Snakefile
        argv.insert(argv.begin(), {"python3", std::string(TVCSCAN_WORKFLOW) + "/run.py"});
        return run_program(argv);
    };
    const BadConfig syntax[] = {
        {"an unclosed list", "traits: [t\nreplicates: 2\n",
         "config: {} line 2, column 11: expected ',' or ']', but got ':' (a YAML syntax error)"},
        {"a tab for indentation", "traits:\n\tt: data/info.txt\n",
         "config: {} line 2, column 1: found character '\\t' that cannot start any token (a YAML syntax error)"},
        {"a list at the top level", "- traits\n- chromosomes\n",
         "config: {}: the file must hold entries (key: value) at its top level"},
    };
    for (const BadConfig& c : syntax) {
        write_file(dir.file("config.yaml"), c.change);
        RunResult r = run_py({"--cores", "1"});
        std::string message = c.message;
        message.replace(message.find("{}"), 2, dir.file("config.yaml"));
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(r.err, message + "\n") << c.what;
        EXPECT_FALSE(file_exists(dir.file("results"))) << c.what << ": a job ran";
    }
    write_file(dir.file("config.yaml"), valid + chromosomes + "replicates: 2\n");
    dry = run_py({"--cores", "1", "-n"});
    EXPECT_EQ(dry.exit_status, 0) << dry.err;
}

// The lines of text that hold every one of words.
std::vector<std::string> lines_with(const std::string& text, const std::vector<std::string>& words)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (std::all_of(words.begin(), words.end(), [&](const std::string& w) { return line.find(w) != std::string::npos; }))
            found.push_back(line);
    }
    return found;
}

// The LRT text of an LRT file's largest LRT, first of equals.
std::string largest_lrt_text(const std::string& lrt_text)
{
    std::string text;
    double best = -HUGE_VAL;
    for (const auto& row : table_rows(lrt_text)) {
        if (row.size() >= 3 && std::stod(row[2]) > best) {
            best = std::stod(row[2]);
            text = row[2];
        }
    }
    return text;
}

TEST(Workflow, TieOptionsReachEveryScanAndNullReplicateOfTheirTrait)
{
    SKIP_WITHOUT_SNAKEMAKE();
    TempDir dir;
    // Whole-number trait values: 9 distinct among 28 individuals.
    write_small_data_set(dir, {"--decimals", "0"});
    // Trait t breaks its ties as the top level says; u, the same data, keeps them.
    write_file(dir.file("config.yaml"),
               "replicates: 2\nseed: 5\nties: break\ntie_seed: 7\ntie_breaks: 3\n"
               "traits:\n  t: data/info.txt\n  u: {info: data/info.txt, ties: keep}\n"
               "chromosomes:\n  1: {mibd: data/mibd.txt, map: data/map.txt}\n");

    // Every scan and replicate command of the dry run carries its trait's options.
    RunResult dry = run_program(snakemake_command(dir, {"--cores", "1", "-n", "-p"}));
    ASSERT_EQ(dry.exit_status, 0) << dry.err;
    std::string listing = dry.out + dry.err;
    const std::string tvcscan = std::string(TVCSCAN_BINARY) + " --threads 1 ";
    EXPECT_EQ(lines_with(listing, {tvcscan, "results/scans/t/"}).size(), 1u) << listing;
    EXPECT_EQ(lines_with(listing, {tvcscan + "--ties break --seed 7 --tie-breaks 3 --null-summary ",
                                   "results/scans/t/"})
                  .size(),
              1u)
        << listing;
    EXPECT_EQ(lines_with(listing, {tvcscan, "results/scans/u/"}).size(), 1u) << listing;
    EXPECT_EQ(lines_with(listing, {tvcscan + "--ties keep --null-summary ", "results/scans/u/"}).size(), 1u) << listing;
    EXPECT_EQ(lines_with(listing, {" replicate ", "results/null/t/"}).size(), 2u) << listing;
    EXPECT_EQ(lines_with(listing, {" replicate ", "results/null/t/", " --ties break --tie-seed 7 --tie-breaks 3 "}).size(),
              2u)
        << listing;
    EXPECT_EQ(lines_with(listing, {" replicate ", "results/null/u/"}).size(), 2u) << listing;
    EXPECT_EQ(lines_with(listing, {" replicate ", "results/null/u/", " --ties keep "}).size(), 2u) << listing;

    // The scans and one replicate of each trait, run for real, equal direct runs.
    RunResult run = run_program(snakemake_command(
        dir, {"--cores", "2", "results/scans/t/1.lrt.txt", "results/scans/t/1.trans.txt", "results/scans/u/1.lrt.txt",
              "results/scans/u/1.trans.txt", "results/null/t/replicate_2.tsv", "results/null/u/replicate_2.tsv"}));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // By hand inside the data set's folder, whose names are relative to it.
    RunResult permute = run_program(
        {TVCPERMUTE_BINARY, "--seed", "6", "info.txt", "mibd.txt", "permuted_info.txt", "permuted_pheno.txt"},
        dir.file("data"));
    ASSERT_EQ(permute.exit_status, 0) << permute.err;
    struct Direct {
        const char* what;
        std::vector<std::string> options;
        std::string lrt = "", trans = "", replicate_lrt = "";
    };
    std::vector<Direct> direct = {{"ties broken with seed 7, 3 breaks", {"--ties", "break", "--seed", "7", "--tie-breaks", "3"}},
                                  {"ties kept", {}},
                                  {"ties broken with the permutation seed", {"--ties", "break", "--seed", "5", "--tie-breaks", "3"}},
                                  {"ties broken once", {"--ties", "break", "--seed", "7"}}};
    for (Direct& d : direct) {
        for (const char* info : {"info.txt", "permuted_info.txt"}) {
            std::vector<std::string> argv = {TVCSCAN_BINARY};
            argv.insert(argv.end(), d.options.begin(), d.options.end());
            argv.insert(argv.end(), {info, "mibd.txt", "direct.trans", "direct.lrt"});
            RunResult r = run_program(argv, dir.file("data"));
            ASSERT_EQ(r.exit_status, 0) << d.what << "\n" << r.err;
            if (std::string(info) == "info.txt") {
                d.lrt = read_file(dir.file("data/direct.lrt"));
                d.trans = read_file(dir.file("data/direct.trans"));
            } else {
                d.replicate_lrt = largest_lrt_text(read_file(dir.file("data/direct.lrt")));
            }
        }
    }
    // The options change the results on these data, so equality below shows
    // which options the workflow gave.
    for (std::size_t i = 1; i < direct.size(); i++) {
        ASSERT_NE(direct[i].lrt, direct[0].lrt) << direct[i].what;
        ASSERT_NE(direct[i].replicate_lrt, direct[0].replicate_lrt) << direct[i].what;
    }
    EXPECT_EQ(read_file(dir.file("results/scans/t/1.lrt.txt")), direct[0].lrt);
    EXPECT_EQ(read_file(dir.file("results/scans/t/1.trans.txt")), direct[0].trans);
    EXPECT_EQ(read_file(dir.file("results/scans/u/1.lrt.txt")), direct[1].lrt);
    EXPECT_EQ(read_file(dir.file("results/scans/u/1.trans.txt")), direct[1].trans);
    // Replicate 2 is permuted with seed 5 + 2 - 1 and scanned as the data were.
    auto t_row = table_rows(read_file(dir.file("results/null/t/replicate_2.tsv")));
    auto u_row = table_rows(read_file(dir.file("results/null/u/replicate_2.tsv")));
    ASSERT_EQ(t_row.size(), 1u);
    ASSERT_EQ(u_row.size(), 1u);
    EXPECT_EQ(t_row[0], (std::vector<std::string>{"2", "1", direct[0].replicate_lrt,
                                                  fixed6(lod_of(std::stod(direct[0].replicate_lrt)))}));
    EXPECT_EQ(u_row[0], (std::vector<std::string>{"2", "1", direct[1].replicate_lrt,
                                                  fixed6(lod_of(std::stod(direct[1].replicate_lrt)))}));
}

// Pedigree files with genotypes of two chromosomes: tvcsim's families with
// one seed (so the same traits), markers every 10 cM on chromosome 1 and
// every 20 cM on chromosome 2 (so other IBD estimates), joined column by
// column into study.ped, study.dat and study.map.
void write_two_chromosome_pedigree(const TempDir& dir)
{
    std::string ped[2], dat[2], map[2];
    for (int c = 0; c < 2; c++) {
        std::string sim = dir.file("sim" + std::to_string(c + 1));
        RunResult r = run_program({TVCSIM_BINARY, "--families", "60", "--sizes", "3", "--grid", "0:60:10", "--locus",
                                   "30", "--a", "2", "--seed", "4", "--label", std::to_string(c + 1), "--genotypes",
                                   "--marker-spacing", c == 0 ? "10" : "20", sim});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        ped[c] = read_file(sim + "/data.ped");
        dat[c] = read_file(sim + "/data.dat");
        map[c] = read_file(sim + "/data.map");
    }
    // The first eight fields (five, trait, sex, age) are the same in both.
    std::istringstream one(ped[0]), two(ped[1]);
    std::string joined, a, b;
    while (std::getline(one, a) && std::getline(two, b)) {
        std::istringstream fields(b);
        std::string field, rest;
        for (int k = 0; fields >> field; k++)
            if (k >= 8)
                rest += " " + field;
        joined += a + rest + "\n";
    }
    write_file(dir.file("study.ped"), joined);
    write_file(dir.file("study.dat"), dat[0] + dat[1].substr(dat[1].find("M ")));
    write_file(dir.file("study.map"), map[0] + map[1].substr(map[1].find('\n') + 1));
}

// The pedigree entry: each chromosome's IBD computed once, each trait's data
// sets imported from it, and the scans and the report's table the bytes of
// the three commands run by hand (tvcimport from the genotypes, tvcscan in
// its folder, tvcreport); the report names the chromosomes.
TEST(Workflow, PedigreeEntryEqualsTheThreeCommandsRunByHand)
{
    SKIP_WITHOUT_SNAKEMAKE();
    TempDir dir;
    write_two_chromosome_pedigree(dir);
    std::string programs = std::filesystem::path(TVCSCAN_BINARY).parent_path().string();
    write_file(dir.file("config.yaml"), "pedigree:\n  ped: study.ped\n  dat: study.dat\n  map: study.map\n"
                                        "  grid: 5\n  chromosomes: [1, 2]\n"
                                        "traits:\n  t1: {trait: trait, covariates: [sex, age]}\n"
                                        "  t2: {trait: age, covariates: [sex]}\n"
                                        "replicates: 2\nprograms: " + programs + "\n");
    RunResult run = run_program({"snakemake", "-s", std::string(TVCSCAN_WORKFLOW) + "/Snakefile", "--configfile",
                                 dir.file("config.yaml"), "-d", dir.path, "--cores", "2"});
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    for (const char* label : {"1", "2"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(std::string("results/ibd/") + label + ".ibd.gz")));

    struct Trait {
        const char* name;
        const char* field;
        const char* covariates;
    };
    std::string lrt[2];
    for (const Trait& t : {Trait{"t1", "trait", "sex,age"}, Trait{"t2", "age", "sex"}}) {
        for (int c = 1; c <= 2; c++) {
            std::string label = std::to_string(c), folder = dir.file(std::string("direct_") + t.name + label);
            RunResult import = run_program({TVCIMPORT_BINARY, "--ped", dir.file("study.ped"), "--dat",
                                            dir.file("study.dat"), "--map", dir.file("study.map"), "--grid", "5",
                                            "--trait", t.field, "--covariates", t.covariates, "--chromosome", label,
                                            folder});
            ASSERT_EQ(import.exit_status, 0) << import.err;
            RunResult scan = run_program({TVCSCAN_BINARY, "pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"}, folder);
            ASSERT_EQ(scan.exit_status, 0) << scan.err;
            std::string scans = dir.file(std::string("results/scans/") + t.name + "/" + label);
            EXPECT_EQ(read_file(scans + ".lrt.txt"), read_file(folder + "/lrt.txt")) << t.name << " " << label;
            EXPECT_EQ(read_file(scans + ".trans.txt"), read_file(folder + "/trans.txt")) << t.name << " " << label;
            if (std::string(t.name) == "t1")
                lrt[c - 1] = read_file(folder + "/lrt.txt");
        }
    }
    EXPECT_NE(lrt[0], lrt[1]) << "the chromosomes' IBD differ";
    // The third command by hand, on the scans by hand, with the workflow's
    // null maxima: the report's table.
    // The workflow names the trait as the config does.
    std::vector<std::string> report = {TVCREPORT_BINARY, "--html", "--trait", "t1", "--null-maxima",
                                       dir.file("results/t1/null_maxima.tsv")};
    for (const char* c : {"1", "2"})
        report.insert(report.end(), {"--map", dir.file(std::string("direct_t1") + c + "/map.txt"), "--names",
                                     dir.file(std::string("direct_t1") + c + "/names.tsv")});
    for (const char* c : {"1", "2"})
        report.insert(report.end(), {dir.file(std::string("direct_t1") + c + "/lrt.txt"),
                                     dir.file(std::string("direct_t1") + c + "/trans.txt")});
    report.push_back(dir.file("by_hand"));
    RunResult by_hand = run_program(report);
    ASSERT_EQ(by_hand.exit_status, 0) << by_hand.err;
    EXPECT_EQ(read_file(dir.file("by_hand.tsv")), read_file(dir.file("results/t1/report.tsv")));
    std::string page = read_file(dir.file("results/t1/report.html"));
    EXPECT_NE(page.find("chromosome 2"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.file("results/t1/report.genome.png")));

    // A pedigree entry that cannot work stops before any job.
    const std::string files = "pedigree:\n  ped: study.ped\n  dat: study.dat\n  map: study.map\n";
    const std::pair<std::string, std::string> bad[] = {
        {files + "  chromosomes: [1, 3]\ntraits:\n  t1: trait\n",
         "config: pedigree: chromosomes: 3: study.map has no chromosome 3"},
        {files + "  chromosomes: [1]\ntraits:\n  t1: {trait: bmi}\n",
         "config: traits: t1: study.dat has no quantitative field (T or C) bmi"},
        {files + "  chromosomes: [1]\ntraits:\n  t1: trait\nchromosomes:\n  1: {mibd: m.txt, map: m.txt}\n",
         "config: chromosomes: the pedigree entry makes the chromosomes' data sets; give one of the two"},
    };
    for (const auto& [config, message] : bad) {
        TempDir other;
        for (const char* name : {"study.ped", "study.dat", "study.map"})
            write_file(other.file(name), read_file(dir.file(name)));
        write_file(other.file("config.yaml"), config);
        RunResult r = run_program({"snakemake", "-s", std::string(TVCSCAN_WORKFLOW) + "/Snakefile", "--configfile",
                                   other.file("config.yaml"), "-d", other.path, "--cores", "1"});
        EXPECT_EQ(r.exit_status, 1) << config;
        EXPECT_EQ(r.err, message + "\n") << config;
    }
}

// --- A genome scan over an import: a pedigree with two traits and an IBD
// table of two chromosomes, imported once per trait, scanned through the
// workflow.

// 24 sibships of three with unknown parents; traits QT1 and QT2 with a
// family effect, the covariate AGE; markers A1..A3 on chromosome 1 and
// B1..B3 on chromosome 2 of the map.
struct ImportInputs {
    std::string ped, dat = "T QT1\nT QT2\nC AGE\nE\n", ibd = "FAMILY ID1 ID2 MARKER P0 P1 P2\n", map;
};

ImportInputs import_inputs()
{
    ImportInputs in;
    const char* markers[6] = {"A1", "A2", "A3", "B1", "B2", "B3"};
    const char* shares[4] = {"0.25 0.5 0.25", "0.5 0.5 0", "0 0.5 0.5", "0.3 0.5 0.2"};
    in.map = "CHROMOSOME MARKER POSITION\n";
    for (int m = 0; m < 6; m++)
        in.map += std::string(m < 3 ? "chr1 " : "chr2 ") + markers[m] + " " + std::to_string(10 * (m % 3)) + "\n";
    for (int f = 1; f <= 24; f++) {
        std::string fam = "F" + std::to_string(f);
        in.ped += fam + " 1 0 0 1 x x x\n" + fam + " 2 0 0 2 x x x\n";
        for (int c = 3; c <= 5; c++) {
            int v = (f * 37 + c * 11) % 29, w = (f * 13 + c * 7) % 31;
            in.ped += fam + " " + std::to_string(c) + " 1 2 " + std::to_string(1 + c % 2) + " " +
                      std::to_string(f % 5 + v / 10.0) + " " + std::to_string(f % 7 + w / 10.0) + " " +
                      std::to_string(20 + (f * c) % 17) + "\n";
        }
        for (int m = 0; m < 6; m++)
            for (int a = 3; a <= 5; a++)
                for (int b = a + 1; b <= 5; b++)
                    in.ibd += fam + " " + std::to_string(a) + " " + std::to_string(b) + " " + markers[m] + " " +
                              shares[(f * 5 + a * b + m * (f % 3 + 1)) % 4] + "\n";
    }
    return in;
}

TEST(Workflow, ImportedGenomeOfTwoTraitsEqualsScansInsideTheImportedFolders)
{
    SKIP_WITHOUT_SNAKEMAKE();
    TempDir dir;
    ImportInputs in = import_inputs();
    write_file(dir.file("study.ped"), in.ped);
    write_file(dir.file("study.dat"), in.dat);
    write_file(dir.file("ibd.txt"), in.ibd);
    write_file(dir.file("study.map"), in.map);
    for (const char* trait : {"QT1", "QT2"}) {
        RunResult r = run_program({TVCIMPORT_BINARY, "--ped", "study.ped", "--dat", "study.dat", "--ibd", "ibd.txt",
                                   "--map", "study.map", "--trait", trait, "--covariates", "AGE", "--chromosome",
                                   "all", std::string("imp_") + trait},
                                  dir.path);
        ASSERT_EQ(r.exit_status, 0) << r.err;
    }
    // A pheno.txt in the working folder must not be read in place of the
    // data sets' own.
    write_file(dir.file("pheno.txt"), "1 99 99\n");
    write_file(dir.file("config.yaml"),
               "replicates: 2\n"
               "traits:\n  q1: imp_QT1/chr1/pheno_info.txt\n  q2: imp_QT2/chr1/pheno_info.txt\n"
               "chromosomes:\n"
               "  1: {mibd: imp_QT1/chr1/mibd.txt, map: imp_QT1/chr1/map.txt}\n"
               "  2: {mibd: imp_QT1/chr2/mibd.txt, map: imp_QT1/chr2/map.txt}\n");
    RunResult run = run_program(snakemake_command(dir, {"--cores", "2"}));
    ASSERT_EQ(run.exit_status, 0) << run.err;

    // Each trait on each chromosome as a scan inside that chromosome's folder
    // of the trait's import gives it.
    for (const char* trait : {"QT1", "QT2"}) {
        std::string name = std::string(trait) == "QT1" ? "q1" : "q2";
        for (const char* label : {"1", "2"}) {
            std::string folder = dir.file(std::string("imp_") + trait + "/chr" + label);
            RunResult direct =
                run_program({TVCSCAN_BINARY, "pheno_info.txt", "mibd.txt", "direct.trans", "direct.lrt"}, folder);
            ASSERT_EQ(direct.exit_status, 0) << direct.out << direct.err;
            std::string scans = dir.file("results/scans/" + name + "/" + label);
            EXPECT_EQ(read_file(scans + ".lrt.txt"), read_file(folder + "/direct.lrt")) << name << " " << label;
            EXPECT_EQ(read_file(scans + ".trans.txt"), read_file(folder + "/direct.trans")) << name << " " << label;
        }
        // The report names the trait, the covariate and the chromosomes, and
        // shows the null model of the first chromosome's scan.
        std::string table = read_file(dir.file("results/" + name + "/report.tsv"));
        std::string header = table.substr(table.find("LABEL"));
        header = header.substr(0, header.find('\n'));
        EXPECT_EQ(header, "LABEL\tPOS\tCM\tLRT\tLOD\tPVALUE\tBETA_AGE\tS2M\tS2P\tH2_LOCUS\tH2_POLY\tGENOMEWIDE_P\tTRAIT");
        EXPECT_NE(table.find("\t" + name + "\n"), std::string::npos);
        std::string page = read_file(dir.file("results/" + name + "/report.html"));
        EXPECT_NE(page.find("<title>tvcscan report: " + name + "</title>"), std::string::npos);
        EXPECT_NE(page.find("LOD score along chromosome 2, "), std::string::npos);
        EXPECT_NE(page.find("<tr><td>BETA_1 (AGE)</td>"), std::string::npos);
        EXPECT_EQ(read_file(dir.file("results/" + name + "/null_summary.tsv")),
                  read_file(dir.file("results/scans/" + name + "/1.null.tsv")));
        EXPECT_EQ(read_file(dir.file("results/scans/" + name + "/1.null.tsv")).rfind("# label 1\n# position 1\n", 0), 0u);
    }
}

}  // namespace

