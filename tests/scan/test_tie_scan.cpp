// End-to-end tests of tied trait values through the real binaries: the same
// bytes under keep and break without ties, broken ties fixed by the seed with
// the transformation file's columns at the values as read, the diagnostic
// lines, and with three breaks the middle break's results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scan_fixture.h"

#ifdef TVCSIM_BINARY

namespace {

struct Streams {
    int status = -1;
    std::string out;  // without the time line's number
    std::string err;
    std::string trans;
    std::string lrt;
};

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

// 15 sibships, three positions, a locus at the second and a skewed trait;
// decimals 0 rounds it to whole numbers (heavy ties), -1 keeps every digit.
void simulate(const TempDir& dir, int decimals)
{
    RunResult r = run_program({TVCSIM_BINARY, "--families", "15", "--grid", "0:10:5", "--locus", "5", "--a", "1.5",
                               "--transform", "skewed", "--decimals", std::to_string(decimals), "--seed", "4",
                               dir.path});
    ASSERT_EQ(r.exit_status, 0) << r.err;
}

Streams scan(const TempDir& dir, const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {TVCSCAN_BINARY};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"});
    RunResult r = run_program(argv, dir.path);
    Streams s{r.exit_status, r.out, without_null_summary(r.err), read_file(dir.file("trans.txt")),
              read_file(dir.file("lrt.txt"))};
    std::size_t at = s.out.rfind("Time = ");
    if (at != std::string::npos)
        s.out = s.out.substr(0, at);
    return s;
}

void expect_same_results(const Streams& a, const Streams& b)
{
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.trans, b.trans);
    EXPECT_EQ(a.lrt, b.lrt);
}

// The counts of the trait column (4th) of the simulated pheno.txt.
struct Counts {
    long individuals = 0;
    long distinct = 0;
    long largest = 0;
    long tied = 0;
};

Counts count_ties(const TempDir& dir)
{
    std::map<double, long> groups;
    for (const std::string& line : lines_of(read_file(dir.file("pheno.txt"))))
        groups[std::strtod(fields_of(line).at(3).c_str(), nullptr)]++;
    Counts c;
    for (const auto& [value, n] : groups) {
        c.individuals += n;
        c.distinct++;
        c.largest = std::max(c.largest, n);
        c.tied += n >= 2 ? n : 0;
    }
    return c;
}

// The console's pieces, one per position: label, position, LRT, β1, β2,
// log s2m, log s2p.
std::vector<std::string> console_pieces(const std::string& out)
{
    std::vector<std::string> f = fields_of(lines_of(out).at(1));
    std::vector<std::string> pieces;
    for (std::size_t k = 0; k + 7 <= f.size(); k += 7) {
        std::string piece;
        for (std::size_t j = k; j < k + 7; j++)
            piece += f[j] + " ";
        pieces.push_back(piece);
    }
    return pieces;
}

}  // namespace

// Without ties a break changes nothing: the same bytes as the ties kept,
// nothing on standard error.
TEST(TieScan, UntiedDataGiveTheSameBytesUnderKeepAndBreak)
{
    TempDir dir;
    simulate(dir, -1);
    Counts c = count_ties(dir);
    ASSERT_EQ(c.distinct, c.individuals);
    Streams keep = scan(dir, {});
    ASSERT_EQ(keep.status, 0) << keep.out << keep.err;
    EXPECT_EQ(keep.err, "");
    Streams broken = scan(dir, {"--ties", "break", "--seed", "9"});
    expect_same_results(broken, keep);
    EXPECT_EQ(broken.err, "");
}

// With whole-number values: the summary line and the transformation file's
// header as with the ties kept, one increasing column per value as read, the
// same seed the same bytes with any number of workers, another seed other
// estimates, and the diagnostic lines with the counts of the data.
TEST(TieScan, BrokenTiesFixedBySeedWithColumnsAtTheValuesAsRead)
{
    TempDir dir;
    simulate(dir, 0);
    Counts c = count_ties(dir);
    ASSERT_LT(2 * c.distinct, c.individuals) << "the data set should tie heavily";

    Streams keep = scan(dir, {});
    ASSERT_EQ(keep.status, 0) << keep.out << keep.err;
    EXPECT_EQ(keep.err.rfind("tvcscan: warning: the trait has " + std::to_string(c.distinct) +
                                 " distinct values among " + std::to_string(c.individuals) + " individuals (up to " +
                                 std::to_string(c.largest) +
                                 " share one); the fit compresses such ties (mean squared standardised residual ",
                             0),
              0u)
        << keep.err;
    // Whole numbers: the LRT collapses, and the warning says so.
    EXPECT_NE(keep.err.find("\ntvcscan: with ties like these the LRT is 0 or nearly so at every position, with a "
                            "locus or without: this scan cannot show linkage. --ties break would give tied values "
                            "distinct ranks in a random order (from --seed) and scan those"),
              std::string::npos)
        << keep.err;

    Streams broken = scan(dir, {"--ties", "break", "--seed", "5"});
    ASSERT_EQ(broken.status, 0) << broken.out << broken.err;
    EXPECT_EQ(lines_of(broken.out).at(0), lines_of(keep.out).at(0));
    std::vector<std::string> trans = lines_of(broken.trans);
    ASSERT_EQ(trans.size(), 4u);
    EXPECT_EQ(trans[0], lines_of(keep.trans).at(0));
    for (std::size_t k = 1; k < trans.size(); k++) {
        std::vector<std::string> f = fields_of(trans[k]);
        ASSERT_EQ(f.size(), static_cast<std::size_t>(c.distinct) + 2) << trans[k];
        // Means of log Λ over blocks of increasing ranks increase.
        for (std::size_t j = 3; j < f.size(); j++)
            EXPECT_LT(std::strtod(f[j - 1].c_str(), nullptr), std::strtod(f[j].c_str(), nullptr)) << trans[k];
    }

    const std::string head = "tvcscan: ties broken at random (seed 5): " + std::to_string(c.tied) + " of " +
                             std::to_string(c.individuals) + " individuals shared a value with others (" +
                             std::to_string(c.distinct) + " distinct values, up to " + std::to_string(c.largest) +
                             " sharing one) and are scanned as distinct ranks; mean squared standardised residual at "
                             "the null fit ";
    ASSERT_EQ(broken.err.rfind(head, 0), 0u) << broken.err;
    EXPECT_EQ(broken.err.size(), head.size() + 6) << broken.err;  // "0.ddd\n"
    EXPECT_GT(std::strtod(broken.err.c_str() + head.size(), nullptr),
              std::strtod(keep.err.c_str() + keep.err.find("residual ") + 9, nullptr));

    Streams again = scan(dir, {"--ties", "break", "--seed", "5", "--threads", "3"});
    expect_same_results(again, broken);
    EXPECT_EQ(again.err, broken.err);
    Streams other = scan(dir, {"--ties", "break", "--seed", "6"});
    EXPECT_NE(other.lrt, broken.lrt);
    EXPECT_EQ(lines_of(other.trans).at(0), trans[0]);
}

// With three breaks each position reports the break with the middle LRT of
// the three (each seen alone with --seed 5, 6 and 7): its console piece,
// transformation line, LRT line and per-family rows; the smallest and
// largest LRT follow the three diagnostic lines on standard error.
TEST(TieScan, ThreeBreaksReportTheMiddleOne)
{
    TempDir dir;
    simulate(dir, 0);
    std::vector<Streams> single;
    std::vector<std::string> single_families;
    for (const char* seed : {"5", "6", "7"}) {
        single.push_back(scan(dir, {"--ties", "break", "--seed", seed, "--per-family", "fam.tsv"}));
        single_families.push_back(read_file(dir.file("fam.tsv")));
    }
    Streams three = scan(dir, {"--ties", "break", "--seed", "5", "--tie-breaks", "3", "--threads", "2",
                               "--per-family", "fam.tsv"});
    ASSERT_EQ(three.status, 0) << three.out << three.err;
    const std::string three_families = read_file(dir.file("fam.tsv"));
    // The per-family rows of position k + 1 (label 1) in a per-family file.
    auto family_rows = [](const std::string& file, std::size_t k) {
        std::string rows;
        const std::string head = "1\t" + std::to_string(k + 1) + "\t";
        for (const std::string& line : lines_of(file))
            if (line.rfind(head, 0) == 0)
                rows += line + "\n";
        return rows;
    };

    std::vector<std::string> pieces = console_pieces(three.out);
    std::vector<std::string> trans = lines_of(three.trans);
    std::vector<std::string> lrt = lines_of(three.lrt);
    ASSERT_EQ(lrt.size(), 3u);
    ASSERT_EQ(pieces.size(), 3u) << three.out;
    // Three diagnostic lines, one per seed, then one line per position.
    std::vector<std::string> err = lines_of(three.err);
    ASSERT_EQ(err.size(), 6u) << three.err;
    for (std::size_t k = 0; k < 3; k++)
        EXPECT_EQ(err[k], lines_of(single[k].err).at(0));
    bool breaks_differ = false;
    for (std::size_t k = 0; k < 3; k++) {
        SCOPED_TRACE("position " + std::to_string(k + 1));
        std::vector<double> v;
        for (const Streams& s : single)
            v.push_back(std::strtod(fields_of(lines_of(s.lrt).at(k)).at(2).c_str(), nullptr));
        breaks_differ = breaks_differ || v[0] != v[1] || v[1] != v[2];
        std::vector<double> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        // The files round to six decimals: any break whose rounded LRT is the
        // middle value may be the one the full values put in the middle.
        bool found = false;
        for (std::size_t b = 0; b < 3; b++) {
            if (v[b] != sorted[1] || lrt[k] != lines_of(single[b].lrt).at(k))
                continue;
            found = true;
            EXPECT_EQ(trans[k + 1], lines_of(single[b].trans).at(k + 1));
            EXPECT_EQ(pieces[k], console_pieces(single[b].out).at(k));
            EXPECT_EQ(family_rows(three_families, k), family_rows(single_families[b], k));
        }
        EXPECT_TRUE(found) << lrt[k] << " is not the line of a break with the middle LRT " << sorted[1];
        const std::string head = "tvcscan: 1 " + std::to_string(k + 1) + ": LRT over 3 tie breaks from ";
        ASSERT_EQ(err[3 + k].rfind(head, 0), 0u) << err[3 + k];
        std::vector<std::string> f = fields_of(err[3 + k]);
        ASSERT_EQ(f.size(), 15u) << err[3 + k];
        EXPECT_EQ(std::strtod(f[9].c_str(), nullptr), sorted[0]) << err[3 + k];
        EXPECT_EQ(std::strtod(f[11].c_str(), nullptr), sorted[2]) << err[3 + k];
        EXPECT_EQ(f[12] + " " + f[13] + " " + f[14], "the median reported") << err[3 + k];
    }
    EXPECT_TRUE(breaks_differ) << "the three breaks gave the same LRTs everywhere";
}

// A second pair coefficient so large at position 5 that the minimiser never
// converges there.
double overflowing_second(int pos, int f, int a, int b)
{
    return pos == 5 && f == 4 && a == 1 && b == 2 ? 1e300 : 0.5;
}

// A fatal error of the kit in a fit on broken ties ends the run as with the
// ties kept: positions 1 to 4 written, the kit's lines last, exit status 1,
// the same bytes with one worker or several, for one break and for three.
TEST(TieScan, FatalErrorOnBrokenTiesEndsTheRunAsWithKeptTies)
{
    DataSet d = small_families();
    d.last = 9;
    d.second = overflowing_second;
    for (const char* breaks : {"1", "3"}) {
        SCOPED_TRACE(std::string("--tie-breaks ") + breaks);
        std::vector<Streams> runs;
        for (const char* threads : {"1", "3"}) {
            TempDir dir;
            write_data_set(dir, d);
            std::vector<std::string> argv = {TVCSCAN_BINARY, "--ties", "break", "--tie-breaks", breaks,
                                             "--threads", threads, "info.txt", "mibd.txt", "trans.txt", "lrt.txt"};
            RunResult r = run_program(argv, dir.path);
            runs.push_back({r.exit_status, r.out, r.err, read_file(dir.file("trans.txt")),
                            read_file(dir.file("lrt.txt"))});
        }
        const Streams& one = runs[0];
        EXPECT_EQ(one.status, 1);
        EXPECT_EQ(lines_of(one.lrt).size(), 4u) << one.lrt;
        const std::string kit = "Numerical Recipes run-time error...\nToo many iterations in DFPMIN\n"
                                "...now exiting to system...\n";
        ASSERT_GE(one.err.size(), kit.size());
        EXPECT_EQ(one.err.substr(one.err.size() - kit.size()), kit) << one.err;
        expect_same_results(runs[1], one);
        EXPECT_EQ(runs[1].err, one.err);
    }
}

#endif  // TVCSIM_BINARY
