// Text of IBD tables and inconsistency lists, and the removal of a stale list.
#include "ibd/ibd_table_text.h"

#include <charconv>

#include "io/output_files.h"

namespace {

// x with the given decimals, as printf's %.Nf writes it (both round the
// binary value exactly).
void append_fixed(double x, int decimals, std::string* text)
{
    // to_chars writes no terminating null, so the text's end is taken from r.ptr. The buffer
    // bounds the number's length: sign, whole digits, point and decimals together must fit in 64
    // characters.
    char number[64];
    std::to_chars_result r = std::to_chars(number, number + sizeof number, x, std::chars_format::fixed, decimals);
    text->append(number, r.ptr);
}

}  // namespace

const char* ibd_table_header()
{
    return "FAMILY ID1 ID2 MARKER P0 P1 P2\n";
}

// Reads result.p, so it must run before p is freed. Rows are added after whatever text already
// holds.
void append_family_rows(const Pedigree& ped, const ChromosomeMarkers& markers, const FamilyIbd& result,
                        std::string* text)
{
    const PedFamily& family = ped.families[static_cast<std::size_t>(result.family)];
    // Must be the order the engine used for p, as the offset below relies on it. A family of 3 has
    // 6 pairs, self pairs included.
    std::vector<std::pair<int, int>> pairs = family_pairs(static_cast<int>(family.people.size()));
    std::string position;
    for (std::size_t p = 0; p < markers.positions.size(); p++) {
        // Formatted once for each position and reused for all its pairs.
        position.clear();
        append_fixed(markers.positions[p].cm, 3, &position);
        for (std::size_t q = 0; q < pairs.size(); q++) {
            // With 6 pairs, position 2 and pair 1 start at 3 · (2 · 6 + 1) = 39.
            const double* x = result.p.data() + 3 * (p * pairs.size() + q);
            *text += family.id;
            *text += ' ';
            *text += family.people[static_cast<std::size_t>(pairs[q].first)].id;
            *text += ' ';
            *text += family.people[static_cast<std::size_t>(pairs[q].second)].id;
            *text += ' ';
            *text += position;
            for (int k = 0; k < 3; k++) {
                *text += ' ';
                append_fixed(x[k], 6, text);
            }
            *text += '\n';
        }
    }
}

std::string inconsistency_table(const Pedigree& ped, const ChromosomeMarkers& markers,
                                const std::vector<Inconsistency>& found)
{
    std::string text = "FAMILY\tMARKER\tMEMBERS\tPROBLEM\n";
    for (const Inconsistency& bad : found) {
        const PedFamily& family = ped.families[static_cast<std::size_t>(bad.family)];
        // Two lookups: bad.marker counts along the chromosome's list, whose entry is the
        // Pedigree::markers index that leads to the name.
        text += family.id + "\t" + ped.markers[static_cast<std::size_t>(markers.marker[static_cast<std::size_t>(bad.marker)])].name + "\t";
        for (std::size_t i = 0; i < bad.members.size(); i++)
            text += (i > 0 ? " " : "") + family.people[static_cast<std::size_t>(bad.members[i])].id;
        text += bad.twins ? "\tMZ twins with different genotypes\n" : "\tgenotypes no inheritance allows\n";
    }
    return text;
}

bool remove_stale_inconsistencies(const std::string& list_path, std::string* note, std::string& error)
{
    // Stays false when there was no list to remove, which leaves the note empty; on failure *note
    // is not touched.
    bool removed = false;
    if (!remove_stale_output(list_path, &removed, error))
        return false;
    *note = removed ? "no genotype inconsistencies; " + list_path + " of an earlier run removed" : "";
    return true;
}
