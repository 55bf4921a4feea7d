// End-to-end test support for whole scans.
#include "support/scan_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Builds the input of a scan, runs it, and takes its output apart for comparison. write_data_set
// turns a DataSet into files, using this pattern where the set has no ibd function, and run_scan
// then starts the program in the same folder, since the files name each other by relative names.
// The remaining functions check the number format of output text or cut out parts, such as the
// running time and the diagnostics, that would get in the way of an exact comparison.
double default_ibd(int pos, int f, int a, int b)
{
    // Some pattern of 0, 1/2 and 1 that changes from position to position.
    return 0.5 * ((pos + f + a * b) % 3);
}

}  // namespace

// Writes the information file, the phenotype file, the mibd file and one
// gzip pair file per position into dir; returns the listed names.
std::vector<std::string> write_data_set(const TempDir& dir, const DataSet& d)
{
    std::ostringstream info, pheno, mibd;
    int individuals = 0;
    info << "pheno.txt\n" << d.families.size() << "\n";
    for (const auto& family : d.families) {
        info << family.size() << " ";
        individuals += static_cast<int>(family.size());
    }
    // Record: id, trait, cov1, cov2.
    if (d.covariates == 2)
        info << "\n4 2 2 3 4 1\n";
    else
        info << "\n4 2 0 1\n";
    for (const auto& family : d.families)
        for (const Member& m : family)
            pheno << m.id << " " << m.trait << " " << m.cov1 << " " << m.cov2 << "\n";
    write_file(dir.file("info.txt"), info.str());
    write_file(dir.file("pheno.txt"), pheno.str());

    std::vector<std::string> names;
    // The header carries the position range and the total number of members: small_families with
    // positions 1 to 3 gives "7 1 3 12".
    mibd << "7 " << d.first << " " << d.last << " " << individuals << "\n";
    for (int pos = d.first; pos <= d.last; pos++) {
        std::string name = "pos" + std::to_string(pos) + ".ibd";
        std::ostringstream pairs;
        for (std::size_t f = 0; f < d.families.size(); f++) {
            const auto& family = d.families[f];
            for (std::size_t a = 0; a < family.size(); a++) {
                // Each member's self pair comes first, then its pairs with later members, the
                // later one named first. A family of three gives six lines: 1-1, 2-1, 3-1, 2-2,
                // 3-2, 3-3. The functions of the data set get 1-based indexes, hence the + 1 on f,
                // a and b.
                pairs << family[a].id << " " << family[a].id << " 1 1\n";
                for (std::size_t b = a + 1; b < family.size(); b++)
                    pairs << family[b].id << " " << family[a].id << " "
                          << (d.ibd ? d.ibd : default_ibd)(pos, static_cast<int>(f) + 1,
                                                          static_cast<int>(a) + 1, static_cast<int>(b) + 1)
                          << " "
                          << (d.second ? d.second(pos, static_cast<int>(f) + 1, static_cast<int>(a) + 1,
                                                  static_cast<int>(b) + 1)
                                       : 0.5)
                          << "\n";
            }
        }
        write_file(dir.file(name), pairs.str());
        // gzip_file removes the plain file, so the list and the returned names must carry the .gz
        // ending.
        gzip_file(dir.file(name));
        names.push_back(name + ".gz");
        mibd << name << ".gz\n";
    }
    write_file(dir.file("mibd.txt"), mibd.str());
    return names;
}

// Families of sizes 1 to 4 with tied trait values within and across families.
DataSet small_families()
{
    // The ties are 2.5 (members 1 and 4), 1.0 (2 and 6) and 3.0 (3 and 10). A changed trait value
    // or member may require a new kSmallFamiliesTies.
    DataSet d;
    d.families = {
        {{1, 2.5, 0, 41}},
        {{2, 1.0, 1, 35}, {3, 3.0, 0, 52}},
        {{4, 2.5, 1, 28}, {5, 4.0, 0, 47}, {6, 1.0, 1, 60}},
        {{7, 3.5, 0, 33}, {8, 2.0, 1, 39}, {9, 4.5, 1, 44}, {10, 3.0, 0, 58}},
        {{11, 5.0, 1, 25}, {12, 0.5, 0, 30}},
    };
    return d;
}

RunResult run_scan(const TempDir& dir, const std::string& trans, const std::string& lrt)
{
    return run_program({TVCSCAN_BINARY, "info.txt", "mibd.txt", trans, lrt}, dir.path);
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Blank lines are kept as empty strings, while a newline at the very end adds no extra entry.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> split_fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    // Any run of white space separates fields, so the spacing is lost; is_record checks it
    // separately.
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

// A number as "%f" writes it: an optional minus, digits, a point and six digits.
bool is_fixed(const std::string& t)
{
    // Index of the first digit, past a minus if there is one.
    std::size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
    std::size_t point = t.find('.');
    // The point and six digits make 7 characters: "-0.125000" has size 9 and its point at 2, and 9
    // - 2 = 7. ".500000" fails because no digit precedes the point, and "nan" because it has none.
    if (point == std::string::npos || point == i || t.size() - point != 7)
        return false;
    for (std::size_t k = i; k < t.size(); k++)
        if (k != point && !std::isdigit(static_cast<unsigned char>(t[k])))
            return false;
    return true;
}

// Text made of the given integers, then n "%f " values, each item followed
// by exactly one blank.
bool is_record(const std::string& text, const std::vector<std::string>& ints, int n)
{
    std::vector<std::string> f = split_fields(text);
    if (f.size() != ints.size() + static_cast<std::size_t>(n))
        return false;
    // Splitting accepts any spacing, so the text is put together again and compared. With one
    // integer and n = 1, "4 0.500000 " passes, but without its last blank, or with two blanks
    // between the items, it fails.
    std::string rebuilt;
    for (std::size_t i = 0; i < f.size(); i++) {
        if (i < ints.size() ? f[i] != ints[i] : !is_fixed(f[i]))
            return false;
        rebuilt += f[i] + " ";
    }
    return rebuilt == text;
}

// "Time = N(s)" with N in whole seconds becomes "Time = N(s)" with a letter N.
std::string without_time(const std::string& console)
{
    // The last occurrence is taken. If it or the "(s)" after it is missing, end is npos and the
    // text comes back unchanged.
    std::size_t at = console.rfind("Time = ");
    std::size_t end = at == std::string::npos ? at : console.find("(s)", at);
    if (end == std::string::npos)
        return console;
    return console.substr(0, at) + "Time = N" + console.substr(end);
}

// The names in a folder with the bytes of each file.
std::string folder_contents(const std::string& path)
{
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(path)) {
        std::string name = entry.path().filename().string();
        lines.push_back(name + "\n" + (entry.is_regular_file() ? read_file(entry.path().string()) : "(folder)"));
    }
    // Directory iteration has no fixed order; sorting makes the texts of two folders comparable.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// Must agree with the trait values in small_families; tests can pass it as counts to
// without_tie_diagnostic.
const char* const kSmallFamiliesTies = "9 distinct values among 12 individuals (up to 2 share one)";

std::string without_null_summary(const std::string& err)
{
    const std::string head = "tvcscan: the null model at ";
    std::string out;
    bool in_block = false;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t end = err.find('\n', at);
        // end is moved past the newline so that kept lines keep theirs; a last line without one
        // runs to the end of the text.
        end = end == std::string::npos ? err.size() : end + 1;
        std::string line = err.substr(at, end - at);
        // The head line opens the block and lines indented by two blanks continue it; the first
        // other line closes it and is kept. Indented lines outside a block are kept as well.
        if (line.rfind(head, 0) == 0)
            in_block = true;
        else if (!in_block || line.rfind("  ", 0) != 0)
            in_block = false;
        if (!in_block)
            out += line;
        at = end;
    }
    return out;
}

std::string without_tie_diagnostic(const std::string& raw, const std::string& counts)
{
    // The null model's block goes first, because the warning is looked for only at the very start
    // of what remains.
    const std::string err = without_null_summary(raw);
    // Ends in "0." on purpose: the further digits are not compared, but the mean has to print as a
    // value below 1.
    const std::string head = "tvcscan: warning: the trait has " + counts +
                             "; the fit compresses such ties (mean squared standardised residual 0.";
    const std::string tail = "\ntvcscan: with ties like these ";
    if (err.rfind("tvcscan: warning: the trait has ", 0) != 0)
        return err;
    std::size_t end = err.find(tail);
    // tail begins with the newline that ends the first line, so the search starts one past it and
    // finds the end of the second line.
    std::size_t line_end = end == std::string::npos ? end : err.find('\n', end + 1);
    // A warning with other counts, or without a complete second line, fails the test but does not
    // stop it, and the text is returned with the warning still in it.
    if (err.rfind(head, 0) != 0 || line_end == std::string::npos) {
        ADD_FAILURE() << "a tie warning, but not the one for " << counts << " in: " << err;
        return err;
    }
    return err.substr(line_end + 1);
}
