// Text of IBD tables and inconsistency lists.
#include "ibd/ibd_table_text.h"

#include <cstdio>

const char* ibd_table_header()
{
    return "FAMILY ID1 ID2 MARKER P0 P1 P2\n";
}

void append_family_rows(const Pedigree& ped, const ChromosomeMarkers& markers, const FamilyIbd& result,
                        std::string* text)
{
    const PedFamily& family = ped.families[static_cast<std::size_t>(result.family)];
    std::vector<std::pair<int, int>> pairs = family_pairs(static_cast<int>(family.people.size()));
    char number[64];
    for (std::size_t p = 0; p < markers.positions.size(); p++) {
        std::snprintf(number, sizeof number, "%.3f", markers.positions[p].cm);
        std::string position = number;
        for (std::size_t q = 0; q < pairs.size(); q++) {
            const double* x = result.p.data() + 3 * (p * pairs.size() + q);
            *text += family.id;
            *text += ' ';
            *text += family.people[static_cast<std::size_t>(pairs[q].first)].id;
            *text += ' ';
            *text += family.people[static_cast<std::size_t>(pairs[q].second)].id;
            *text += ' ';
            *text += position;
            std::snprintf(number, sizeof number, " %.6f %.6f %.6f\n", x[0], x[1], x[2]);
            *text += number;
        }
    }
}

std::string inconsistency_table(const Pedigree& ped, const ChromosomeMarkers& markers,
                                const std::vector<Inconsistency>& found)
{
    std::string text = "FAMILY\tMARKER\tMEMBERS\tPROBLEM\n";
    for (const Inconsistency& bad : found) {
        const PedFamily& family = ped.families[static_cast<std::size_t>(bad.family)];
        text += family.id + "\t" + ped.markers[static_cast<std::size_t>(markers.marker[static_cast<std::size_t>(bad.marker)])].name + "\t";
        for (std::size_t i = 0; i < bad.members.size(); i++)
            text += (i > 0 ? " " : "") + family.people[static_cast<std::size_t>(bad.members[i])].id;
        text += bad.twins ? "\tMZ twins with different genotypes\n" : "\tgenotypes no inheritance allows\n";
    }
    return text;
}
