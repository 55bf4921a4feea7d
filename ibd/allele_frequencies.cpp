// Allele frequencies: counted from the data or read from a file.
#include "ibd/allele_frequencies.h"

#include <cmath>
#include <unordered_map>

#include "io/line_reader.h"
#include "io/text_input.h"

// Gives every marker of the chromosome a vector of allele frequencies in the order of the marker's
// labels, either by counting the pedigree's genotypes or by looking the labels up in a file. Both
// ways refuse a label whose frequency would be zero, so a successful result holds only positive
// values. The file is parsed completely before any label is looked up, so its markers may come in
// any order and may include ones the pedigree lacks. Results are stored marker by marker, so after
// a failure freq may be partly filled.
bool count_frequencies(const Pedigree& ped, const ChromosomeMarkers& markers, bool founders_only,
                       AlleleFrequencies* freq, std::string& error)
{
    freq->assign(markers.marker.size(), {});
    for (std::size_t m = 0; m < markers.marker.size(); m++) {
        const PedMarker& marker = ped.markers[static_cast<std::size_t>(markers.marker[m])];
        std::vector<double> count(marker.labels.size(), 0.0);
        double total = 0.0;
        // A person's alleles lie in pairs by the marker's number in the whole pedigree, not by m:
        // marker 3 uses slots 6 and 7. A stored allele k stands for labels[k - 1], and values of 0
        // or less are not counted.
        std::size_t at = 2 * static_cast<std::size_t>(markers.marker[m]);
        for (const PedFamily& family : ped.families) {
            for (const Person& p : family.people) {
                // One known parent is enough to make a person a non-founder.
                if (founders_only && (p.father >= 0 || p.mother >= 0))
                    continue;
                for (std::size_t a = at; a < at + 2; a++) {
                    if (p.alleles[a] > 0) {
                        count[static_cast<std::size_t>(p.alleles[a]) - 1] += 1.0;
                        total += 1.0;
                    }
                }
            }
        }
        for (std::size_t a = 0; a < count.size(); a++) {
            // Testing before dividing also covers a marker without any counted genotype: its first
            // label fails here, so total is never 0 at the division. Counts of 3 and 1 become 0.75
            // and 0.25.
            if (count[a] == 0.0) {
                error = ped.path + ": allele " + quoted_token(marker.labels[a]) + " of marker " +
                        quoted_token(marker.name) +
                        " is carried by no founder with a genotype, so --founder-frequencies gives it none"
                        " (counting all members or --freq FILE would)";
                return false;
            }
            count[a] /= total;
        }
        (*freq)[m] = std::move(count);
    }
    return true;
}

namespace {

// What the file gives for one marker, either through one F line or through A lines; the parser
// refuses a mix, so by_number and listed are never both filled.
struct FileMarker {
    long long line = 0;
    std::vector<double> by_number;                   // F line: alleles 1, 2, ...
    std::vector<double> listed;                        // A lines, in file order
    std::unordered_map<std::string, std::size_t> by_label;  // label to listed index
    std::unordered_map<std::string, long long> label_line;
    bool has_f = false;
};

}  // namespace

bool read_frequency_file(const std::string& path, const Pedigree& ped, const ChromosomeMarkers& markers,
                         AlleleFrequencies* freq, std::string& error)
{
    LineReader reader;
    if (!open_lines(path, &reader, error))
        return false;
    std::unordered_map<std::string, FileMarker> file;
    FileMarker* current = nullptr;
    std::string line;
    std::vector<std::string_view> fields;
    // Fields are numbered from 1 in messages, while the fields vector starts at 0.
    auto where = [&](std::size_t field) {
        return path + " line " + std::to_string(reader.line_number) + ", field " + std::to_string(field);
    };
    auto frequency = [&](std::size_t field, double* f) {
        // The finite check is needed because parse_number accepts forms such as "inf" and "nan".
        // Zero passes here and is refused later only if the pedigree holds that allele.
        if (!parse_number(fields[field - 1], f) || !std::isfinite(*f) || *f < 0.0) {
            error = where(field) + ": " + quoted_token(fields[field - 1]) +
                    " is not a frequency (a finite number, 0 or more)";
            return false;
        }
        return true;
    };
    while (next_line(&reader, line, error)) {
        split_fields(line, &fields);
        if (fields.empty())
            continue;
        std::string_view code = fields[0];
        if (code == "M" || code == "m") {
            if (fields.size() != 2) {
                error = path + " line " + std::to_string(reader.line_number) + ": " + std::to_string(fields.size()) +
                        " fields where M and a marker name are expected";
                return false;
            }
            // emplace leaves an existing entry alone, so slot then leads to the first M line for
            // the message.
            auto [slot, added] = file.emplace(std::string(fields[1]), FileMarker());
            if (!added) {
                error = where(2) + ": marker " + quoted_token(fields[1]) + " is also on line " +
                        std::to_string(slot->second.line);
                return false;
            }
            slot->second.line = reader.line_number;
            // The pointer survives later insertions, since an unordered_map does not move its
            // elements when it rehashes.
            current = &slot->second;
        } else if (code == "F" || code == "f") {
            if (current == nullptr || current->has_f || !current->by_label.empty()) {
                error = where(1) + ": an F line " +
                        (current == nullptr ? std::string("before any M line")
                                            : std::string("after the marker's frequencies were given"));
                return false;
            }
            // Set even when the line lists no numbers, so a bare F still rules out a second F line
            // and any A line for this marker.
            current->has_f = true;
            for (std::size_t i = 2; i <= fields.size(); i++) {
                double f = 0.0;
                if (!frequency(i, &f))
                    return false;
                current->by_number.push_back(f);
            }
        } else if (code == "A" || code == "a") {
            if (fields.size() != 3) {
                error = path + " line " + std::to_string(reader.line_number) + ": " + std::to_string(fields.size()) +
                        " fields where A, an allele and its frequency are expected";
                return false;
            }
            if (current == nullptr || current->has_f) {
                error = where(1) + ": an A line " +
                        (current == nullptr ? std::string("before any M line")
                                            : std::string("after the marker's F line"));
                return false;
            }
            double f = 0.0;
            if (!frequency(3, &f))
                return false;
            std::string label(fields[1]);
            auto [slot, added] = current->label_line.emplace(label, reader.line_number);
            if (!added) {
                error = where(2) + ": allele " + quoted_token(label) + " is also on line " +
                        std::to_string(slot->second);
                return false;
            }
            // The index is taken before the push_back, so it is that of the entry added next.
            current->by_label.emplace(label, current->listed.size());
            current->listed.push_back(f);
        } else {
            error = where(1) + ": " + quoted_token(code) + " is not M, F or A";
            return false;
        }
    }
    // The loop ends at the end of the file and on a read failure alike; a non-empty error tells
    // the two apart.
    if (!error.empty())
        return false;

    freq->assign(markers.marker.size(), {});
    for (std::size_t m = 0; m < markers.marker.size(); m++) {
        const PedMarker& marker = ped.markers[static_cast<std::size_t>(markers.marker[m])];
        auto found = file.find(marker.name);
        const FileMarker* fm = found == file.end() ? nullptr : &found->second;
        // Every frequency the file gives the marker counts towards its total.
        double total = 0.0;
        if (fm != nullptr) {
            for (double f : fm->by_number)
                total += f;
            for (double f : fm->listed)
                total += f;
        }
        std::vector<double> f(marker.labels.size(), 0.0);
        for (std::size_t a = 0; a < marker.labels.size(); a++) {
            const std::string& label = marker.labels[a];
            double value = 0.0;
            if (fm != nullptr) {
                auto by_label = fm->by_label.find(label);
                int number = 0;
                // An A line matches the label's exact text. With an F line the label must be a
                // number within the list: label "2" takes by_number[1], and a label that is no
                // integer finds nothing.
                if (by_label != fm->by_label.end())
                    value = fm->listed[by_label->second];
                else if (fm->has_f && parse_int(label, &number) == IntParse::ok && number >= 1 &&
                         static_cast<std::size_t>(number) <= fm->by_number.size())
                    value = fm->by_number[static_cast<std::size_t>(number) - 1];
            }
            // Passing this test also makes total positive, because value is one of its
            // non-negative terms.
            if (!(value > 0.0)) {
                if (fm == nullptr)
                    error = path + ": no frequencies for marker " + quoted_token(marker.name) + ", whose allele " +
                            quoted_token(label) + " " + ped.path + " holds";
                else
                    error = path + " line " + std::to_string(fm->line) + ": marker " + quoted_token(marker.name) +
                            " gives no frequency above 0 for allele " + quoted_token(label) + ", which " + ped.path +
                            " holds";
                return false;
            }
            // The file's numbers need not add up to 1: 2, 1 and 1 give 0.5, 0.25 and 0.25. If the
            // pedigree holds only the first two alleles, f is 0.5 and 0.25 and sums to less than
            // 1.
            f[a] = value / total;
        }
        (*freq)[m] = std::move(f);
    }
    return true;
}
