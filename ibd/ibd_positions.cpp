// Markers of one chromosome and the positions an IBD run reports.
#include "ibd/ibd_positions.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "io/text_input.h"

namespace {

// Whether a map chromosome is the one asked for: the same name, or the same
// whole number once a leading "chr" goes.
bool same_chromosome(const MapMarker& marker, const std::string& wanted)
{
    // Names that are not numbers, such as X, can match only here, by exact spelling.
    if (marker.chromosome == wanted)
        return true;
    std::string_view name = wanted;
    // The length test keeps a bare "chr" whole. "chr7" becomes "7" and then matches a marker whose
    // known label is 7.
    if (name.size() > 3 && (name[0] == 'c' || name[0] == 'C') && (name[1] == 'h' || name[1] == 'H') &&
        (name[2] == 'r' || name[2] == 'R'))
        name.remove_prefix(3);
    int label = 0;
    return marker.label_known && parse_int(name, &label) == IntParse::ok && label == marker.label;
}

long long position_key(double cm)
{
    return std::llround(cm / kPositionResolution);
}

}  // namespace

bool select_markers(const Pedigree& ped, const std::string& dat_path, const MarkerMap& map,
                    const std::string& chromosome, double grid, ChromosomeMarkers* out, std::vector<std::string>* absent,
                    std::string& error)
{
    *out = ChromosomeMarkers();
    absent->clear();
    std::string wanted = chromosome;
    if (wanted.empty()) {
        std::set<std::string> names;
        for (const auto& [name, marker] : map.markers)
            names.insert(marker.chromosome);
        // An empty map fails here as well, with a count of 0.
        if (names.size() != 1) {
            error = map.path + " holds " + std::to_string(names.size()) +
                    " chromosomes; --chromosome names the one to read";
            return false;
        }
        wanted = *names.begin();
    }
    // Checked apart from the choice of markers below, so that a chromosome the map lacks and one
    // without markers of this pedigree get different messages.
    bool known = false;
    for (const auto& [name, marker] : map.markers)
        known = known || same_chromosome(marker, wanted);
    if (!known) {
        error = map.path + " has no chromosome " + quoted_token(wanted) + " (--chromosome)";
        return false;
    }
    out->chromosome = wanted;
    // The pointers lead into map.markers, which stays unchanged throughout; the int is the
    // Pedigree::markers index.
    std::vector<std::pair<const MapMarker*, int>> chosen;
    for (std::size_t m = 0; m < ped.markers.size(); m++) {
        auto found = map.markers.find(ped.markers[m].name);
        if (found == map.markers.end()) {
            absent->push_back(ped.markers[m].name);
            continue;
        }
        // A marker the map places on another chromosome is dropped without going into *absent.
        if (same_chromosome(found->second, wanted))
            chosen.emplace_back(&found->second, static_cast<int>(m));
    }
    if (chosen.empty()) {
        error = map.path + " places no marker of " + dat_path + " on chromosome " + quoted_token(wanted);
        return false;
    }
    // With the map's line deciding ties, markers at one position keep the map's order whatever
    // their order in the pedigree.
    std::sort(chosen.begin(), chosen.end(), [](const auto& x, const auto& y) {
        return x.first->cm != y.first->cm ? x.first->cm < y.first->cm : x.first->line < y.first->line;
    });
    for (const auto& [marker, index] : chosen) {
        out->marker.push_back(index);
        out->cm.push_back(marker->cm);
    }

    // Markers, then grid points strictly between two markers, each apart
    // from every position before it.
    std::size_t count = out->cm.size();
    long long last_key = 0;
    for (std::size_t m = 0; m < count; m++) {
        long long key = position_key(out->cm[m]);
        // A marker that shares its key with the one before gets no position of its own but stays
        // in marker and cm. The test on m keeps a first marker at 0 cM, whose key equals the
        // initial last_key.
        if (m > 0 && key == last_key)
            continue;
        if (grid > 0.0 && m > 0) {
            // Points first + k·grid that fall between the previous marker and this one.
            double first = out->cm[0];
            double from = out->cm[m - 1];
            // Starts at the last grid point not beyond the previous marker. With first 10, grid 5
            // and markers at 17 and 28, k0 is 1: 15 is skipped, 20 and 25 are added and 30 ends
            // the loop.
            double k0 = std::floor((from - first) / grid);
            for (double k = std::max(k0, 0.0);; k += 1.0) {
                // Computed from k each time, since adding grid repeatedly would pile up rounding
                // errors.
                double x = first + k * grid;
                if (x >= out->cm[m])
                    break;
                if (x <= from)
                    continue;
                // A point that would be written like the marker on either side gives way to that
                // marker.
                long long xk = position_key(x);
                if (xk == last_key || xk == key)
                    continue;
                IbdPosition point;
                point.cm = x;
                point.right = static_cast<int>(m);
                out->positions.push_back(point);
                last_key = xk;
            }
        }
        IbdPosition at;
        at.cm = out->cm[m];
        at.marker = static_cast<int>(m);
        out->positions.push_back(at);
        last_key = key;
    }
    return true;
}
