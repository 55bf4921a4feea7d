// Marker maps of linkage programs.
#include "pedigree/marker_map.h"

#include <cmath>
#include <vector>

#include "io/text_input.h"
#include "io/line_reader.h"

bool read_marker_map(const std::string& path, MarkerMap* map, std::string& error)
{
    map->path = path;
    map->markers.clear();
    LineReader reader;
    if (!open_lines(path, &reader, error))
        return false;
    std::string line;
    std::vector<std::string_view> fields;
    bool first = true;
    while (next_line(&reader, line, error)) {
        split_fields(line, &fields);
        if (fields.empty())
            continue;
        // Blank lines were skipped above but still count in the line number reported.
        std::string where = path + " line " + std::to_string(reader.line_number);
        if (fields.size() < 3) {
            error = where + ": " + std::to_string(fields.size()) +
                    " fields where CHROMOSOME MARKER POSITION are expected";
            return false;
        }
        double cm = 0.0;
        bool number = parse_number(fields[2], &cm);
        // Only the first non-blank line may be a header, such as "CHR MARKER CM". Once it has been
        // read, a position that is not a number is an error.
        if (first && !number) {
            first = false;
            continue;
        }
        first = false;
        if (!number || !std::isfinite(cm)) {
            error = where + ", field 3 (POSITION): " + quoted_token(fields[2]) + " is not a finite number of cM";
            return false;
        }
        MapMarker marker;
        marker.chromosome = std::string(fields[0]);
        std::string_view name = fields[0];
        // Asking for more than three characters keeps a bare "chr" whole instead of leaving an
        // empty name. "chr7" becomes label 7, while "chrX" leaves label_known false.
        if (name.size() > 3 && (name[0] == 'c' || name[0] == 'C') && (name[1] == 'h' || name[1] == 'H') &&
            (name[2] == 'r' || name[2] == 'R'))
            name.remove_prefix(3);
        marker.label_known = parse_int(name, &marker.label) == IntParse::ok;
        marker.cm = cm;
        marker.line = reader.line_number;
        // emplace does not overwrite, so on a repeated name slot still holds the earlier marker
        // and its line.
        auto [slot, added] = map->markers.emplace(std::string(fields[1]), marker);
        if (!added) {
            error = where + ", field 2 (MARKER): marker " + quoted_token(fields[1]) + " is also on line " +
                    std::to_string(slot->second.line);
            return false;
        }
    }
    // The loop also ends when reading fails; a message in error tells that from the end of the
    // file.
    if (!error.empty())
        return false;
    if (map->markers.empty()) {
        error = path + " holds no marker";
        return false;
    }
    return true;
}

double haldane_theta(double distance_cm)
{
    // For example, 10 cM gives (1 - exp(-0.2)) / 2, about 0.0906. The absolute value lets the two
    // positions be subtracted in either order, and the result never exceeds 0.5.
    return 0.5 * (1.0 - std::exp(-2.0 * std::fabs(distance_cm) / 100.0));
}
