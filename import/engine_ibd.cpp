// The engine's IBD as an import's pair table.
#include "import/engine_ibd.h"

#include <charconv>

#include "ibd/ibd_table_text.h"

namespace {

// x as the table of tvcibd holds it, with the given decimals, read back.
double as_written(double x, int decimals)
{
    char text[64];
    // to_chars and from_chars ignore the locale, so the point stays a point. With six decimals
    // 0.12345678 is written as 0.123457, and that value is returned.
    std::to_chars_result r = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, decimals);
    double back = 0.0;
    std::from_chars(text, r.ptr, back);
    return back;
}

}  // namespace

bool engine_pair_table(const Pedigree& ped, const std::string& dat_path, const MarkerMap& map,
                       const std::string& map_path, const IbdEngineOptions& run, PairTable* table,
                       std::string* inconsistencies, std::size_t* inconsistency_count, std::string* note,
                       std::string& error)
{
    IbdSetup setup;
    if (!set_up_ibd(ped, dat_path, map, run.sources, &setup, error))
        return false;
    *note = absent_markers_line(setup, dat_path, map_path);

    // Each family gets an empty list first, so table->ibd can be indexed by family number even for
    // a family the sink has not filled.
    table->positions.clear();
    table->ibd.assign(ped.families.size(), {});
    char text[64];
    for (const IbdPosition& p : setup.markers.positions) {
        // The marker name is the position's own text: 12.3456 cM gives the name "12.346" and the
        // value 12.346.
        std::to_chars_result r = std::to_chars(text, text + sizeof text, p.cm, std::chars_format::fixed, 3);
        TablePosition position;
        position.marker.assign(text, r.ptr);
        position.cm = as_written(p.cm, 3);
        table->positions.push_back(position);
    }
    const std::size_t positions = table->positions.size();

    // Each family's pairs of scanned members, in pair_index order, from the
    // engine's pairs of all members.
    IbdSink sink = [&](const FamilyIbd& result, std::string&) {
        const PedFamily& family = ped.families[static_cast<std::size_t>(result.family)];
        std::size_t k = family.scanned.size();
        // Maps a person's index to the place among the scanned members, or -1. With three people
        // of whom 0 and 2 are scanned it holds 0, -1, 1.
        std::vector<int> member(family.people.size(), -1);
        for (std::size_t m = 0; m < k; m++)
            member[static_cast<std::size_t>(family.scanned[m])] = static_cast<int>(m);
        std::vector<std::pair<int, int>> pairs = family_pairs(static_cast<int>(family.people.size()));
        std::vector<double>& ibd = table->ibd[static_cast<std::size_t>(result.family)];
        ibd.assign(positions * pair_count(k), 0.0);
        for (std::size_t q = 0; q < pairs.size(); q++) {
            int a = member[static_cast<std::size_t>(pairs[q].first)];
            int b = member[static_cast<std::size_t>(pairs[q].second)];
            if (a < 0 || b < 0)
                continue;
            // The engine orders pairs by person, the table by scanned place. pair_index is given
            // the smaller place first throughout, so the pair is swapped if needed.
            if (a > b)
                std::swap(a, b);
            std::size_t slot = pair_index(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
            // The sign test matters: two people without a twin number must not match as twins.
            bool one_genome = a == b || (family.people[family.scanned[a]].twin >= 0 &&
                                         family.people[family.scanned[a]].twin == family.people[family.scanned[b]].twin);
            for (std::size_t p = 0; p < positions; p++) {
                // Three probabilities per pair, pairs within positions. With 6 pairs, position 2
                // and pair 1 start at 3 * (2 * 6 + 1) = 39, so P1 is at 40 and P2 at 41.
                const double* x = result.p.data() + 3 * (p * pairs.size() + q);
                // IBD proportion: the expected share of alleles identical by descent.
                double value = as_written(x[1], 6) / 2.0 + as_written(x[2], 6);
                // P1 and P2 are rounded separately before they are combined, as happens when they
                // are read back from text. P1 = 0.5 and P2 = 0.25 give 0.5.
                ibd[p * pair_count(k) + slot] = one_genome ? 1.0 : value;
            }
        }
        return true;
    };
    // Leaves result.p in place, because the sink here reads the probabilities and not the text.
    IbdFormat keep = [](FamilyIbd*) {};
    std::vector<Inconsistency> found;
    if (!run_ibd(ped, setup.markers, setup.freq, run.options, keep, sink, &found, error))
        return false;
    if (!found.empty()) {
        // Cutting after the first newline drops the header, so the lines of several calls can be
        // appended to one list.
        std::string list = inconsistency_table(ped, setup.markers, found);
        *inconsistencies += list.substr(list.find('\n') + 1);
        *inconsistency_count += found.size();
    }
    return true;
}
