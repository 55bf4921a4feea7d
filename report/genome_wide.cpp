// Empirical genome-wide p-values and thresholds from null replicates.
#include "report/genome_wide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <set>
#include <string_view>

#include "io/text_input.h"
#include "report/report_table.h"
#include "report/text_lines.h"

namespace {

// Beyond the written digits, room for the rounding of the division itself.
constexpr double kLodAgreementSlack = 1e-12;

// Half a unit in the last digit a decimal number was written with: "7.84"
// may stand for anything within 0.005 of 7.84.
double half_last_digit(std::string_view token)
{
    // The exponent is split off first: "7.84e-3" has two decimals and exponent -3, which gives 0.5
    // · 10⁻⁵. Without an e the mantissa is the whole token.
    std::size_t e = token.find_first_of("eE");
    std::string_view mantissa = token.substr(0, e);
    int exponent = 0;
    if (e != std::string_view::npos && parse_int(token.substr(e + 1), &exponent) != IntParse::ok)
        exponent = 0;
    std::size_t point = mantissa.find('.');
    // A number without a point has no decimals, so "12" stands for anything within 0.5 of 12.
    long long decimals = point == std::string_view::npos ? 0 : static_cast<long long>(mantissa.size() - point - 1);
    return 0.5 * std::pow(10.0, static_cast<double>(exponent - decimals));
}

// A LOD written beside its LRT must be that LRT's, LRT / (2 ln 10), to the
// digits of the two numbers; 0 also stands for an LRT at or below 0.
bool lod_agrees(std::string_view lrt_token, double lrt, std::string_view lod_token, double lod)
{
    const double two_ln_10 = 2.0 * std::numbers::ln10;
    // The LRT's rounding is divided like the LRT itself. For an LRT of 7.84 and a LOD of 1.702,
    // about 0.0005 + 0.0011 is allowed and the difference is about 0.0004, so they agree.
    double allowed = half_last_digit(lod_token) + half_last_digit(lrt_token) / two_ln_10 +
                     kLodAgreementSlack * std::max(1.0, std::fabs(lod));
    return std::fabs(lod - lrt / two_ln_10) <= allowed || (lod == 0.0 && lrt <= 0.0);
}

}  // namespace

// Groups the lines by replicate, then requires each replicate to have every label once before
// taking its maximum. Lines of a replicate need not stand together. maxima is left alone until all
// lines have passed, but a replicate with a missing label is found later and can leave it partly
// filled.
bool read_null_maxima(const std::string& path, const std::vector<int>& labels, NullMaxima* maxima,
                      std::string& error)
{
    TextFile file;
    if (!read_text_file(path, &file, error) || !check_whole_last_line(file, error))
        return false;
    static const char* const kHeader[4] = {"REPLICATE", "LABEL", "LRT", "LOD"};
    // The count is tested first because std::equal reads as many entries of kHeader as the line
    // has tokens.
    if (file.lines.empty() || file.lines[0].tokens.size() != 4 ||
        !std::equal(file.lines[0].tokens.begin(), file.lines[0].tokens.end(), kHeader)) {
        error = path + ": the first line must be the header REPLICATE LABEL LRT LOD";
        return false;
    }
    // A set, so that a label given twice counts once and the size can be compared with a
    // replicate's number of labels.
    const std::set<int> wanted(labels.begin(), labels.end());
    std::map<int, std::map<int, double>> by_replicate;
    std::map<int, const TextLine*> first_line;
    for (std::size_t i = 1; i < file.lines.size(); i++) {
        const TextLine& line = file.lines[i];
        int replicate = 0, label = 0;
        double lrt = 0.0, lod = 0.0;
        // The order matters: the token count guards the indexing, and each number is parsed before
        // it is tested.
        if (line.tokens.size() != 4 || parse_int(line.tokens[0], &replicate) != IntParse::ok ||
            parse_int(line.tokens[1], &label) != IntParse::ok || !parse_number(line.tokens[2], &lrt) ||
            !std::isfinite(lrt) || !parse_number(line.tokens[3], &lod) || !std::isfinite(lod) || replicate < 1) {
            error = line_place(file, line) + "expected a replicate number, a label, a finite LRT and its LOD";
            return false;
        }
        if (!lod_agrees(line.tokens[2], lrt, line.tokens[3], lod)) {
            error = line_place(file, line) + "the LOD " + quoted_token(line.tokens[3]) + " is not that of the LRT " +
                    quoted_token(line.tokens[2]) + ", whose LOD is " +
                    number_text("%.6f", lrt / (2.0 * std::numbers::ln10)) + "; the file is damaged";
            return false;
        }
        if (wanted.count(label) == 0) {
            error = line_place(file, line) + "label " + std::to_string(label) + " is not a label of the scans";
            return false;
        }
        // emplace does not replace an existing entry, and its second result is false when the
        // label was already there. Together with the check above, this makes a replicate complete
        // exactly when it has as many labels as wanted.
        if (!by_replicate[replicate].emplace(label, lrt).second) {
            error = line_place(file, line) + "replicate " + std::to_string(replicate) + " has label " +
                    std::to_string(label) + " a second time";
            return false;
        }
        // Keeps the first line of each replicate for the message on a missing label. The pointers
        // stay valid because file.lines is not changed after reading.
        first_line.emplace(replicate, &line);
    }
    // Counts the distinct replicates, not the highest number: 1, 2 and 5 make three. A file with
    // only a header gives 0 and is accepted.
    maxima->replicates = static_cast<int>(by_replicate.size());
    maxima->genome.clear();
    maxima->chromosomes.clear();
    for (const auto& [replicate, peaks] : by_replicate) {
        if (peaks.size() != wanted.size()) {
            int missing = 0;
            for (int label : wanted) {
                if (peaks.count(label) == 0) {
                    missing = label;
                    break;
                }
            }
            error = line_place(file, *first_line[replicate]) + "replicate " + std::to_string(replicate) +
                    " has no line for label " + std::to_string(missing) +
                    "; a genome-wide maximum needs every label";
            return false;
        }
        // Starting from 0 would hide the maximum of a replicate whose LRTs are all negative.
        double largest = -HUGE_VAL;
        for (const auto& [label, lrt] : peaks) {
            largest = std::max(largest, lrt);
            maxima->chromosomes.push_back(lrt);
        }
        maxima->genome.push_back(largest);
    }
    return true;
}

// The observed scan counts as one more replicate, so the result is never 0: with 999 replicates,
// 49 of them at or above lrt, it is 50 / 1000 = 0.05. A maximum equal to lrt counts as reaching
// it.
double genome_wide_p(const NullMaxima& maxima, double lrt)
{
    long long at_least = std::count_if(maxima.genome.begin(), maxima.genome.end(), [lrt](double m) { return m >= lrt; });
    return (1.0 + static_cast<double>(at_least)) / (maxima.replicates + 1.0);
}

// When no replicate reaches lrt, the p-value is only bounded by the number of replicates, so 999
// of them give "<= 1/1000" and not an equality.
std::string genome_wide_p_words(const NullMaxima& maxima, double lrt)
{
    bool reached = std::any_of(maxima.genome.begin(), maxima.genome.end(), [lrt](double m) { return m >= lrt; });
    if (!reached)
        return "<= 1/" + std::to_string(maxima.replicates + 1);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", genome_wide_p(maxima, lrt));
    return std::string("= ") + buf;
}

// Finds the smallest of the values that at most numerator / denominator of them exceed. For 9, 7,
// 7, 5 and a limit of 4 / 4 = 1, the value 7 has one above it and 5 has three, so the answer is 7.
// An empty list returns false and leaves threshold untouched. The list is taken by value because
// it is sorted here.
bool smallest_exceeded_at_most(std::vector<double> values, long long numerator, long long denominator,
                               double* threshold)
{
    // In decreasing order, the values above values[i] are those before the
    // first of its equals; that count only grows along the list.
    std::sort(values.begin(), values.end(), [](double a, double b) { return a > b; });
    bool found = false;
    std::size_t first_equal = 0;
    for (std::size_t i = 0; i < values.size(); i++) {
        if (i > 0 && values[i] != values[i - 1])
            first_equal = i;
        // Multiplying out keeps the test in whole numbers, with no rounding of the limit. The
        // count cannot fall further down the list, so the first value over the limit ends the
        // search.
        if (static_cast<long long>(first_equal) * denominator > numerator)
            break;
        *threshold = values[i];
        found = true;
    }
    return found;
}

GenomeWideThresholds genome_wide_thresholds(const NullMaxima& maxima)
{
    GenomeWideThresholds t;
    // At most 5% of R, 0.05·R = R / 20, of the genome-wide maxima; at most R
    // of the R × labels chromosome peaks, once per replicate scan.
    t.known = smallest_exceeded_at_most(maxima.genome, maxima.replicates, 20, &t.five_percent);
    // True only when there is more than one label; with a single label the two lists hold the same
    // values. For 100 replicates of 22 labels, at most 100 of the 2200 peaks may lie above the
    // suggestive threshold.
    const bool several = maxima.replicates > 0 && maxima.chromosomes.size() > maxima.genome.size();
    t.suggestive_known = t.known && several &&
                         smallest_exceeded_at_most(maxima.chromosomes, maxima.replicates, 1, &t.suggestive);
    return t;
}
