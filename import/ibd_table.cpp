// Reading an IBD table in one pass: memory holds the IBD proportions of the
// scanned pairs at every position, never the text.
#include "import/ibd_table.h"

#include <cmath>
#include <unordered_map>

#include "io/text_input.h"
#include "io/line_reader.h"

namespace {

const char* const kColumns[7] = {"FAMILY", "ID1", "ID2", "MARKER", "P0", "P1", "P2"};
enum Column { kFamily, kId1, kId2, kMarker, kP0, kP1, kP2 };

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// Everything the pass keeps between rows.
struct TableReader {
    TableReader(const std::string& path_, const Pedigree& ped_, const MarkerMap* map_, int label_,
                PairTable* table_)
        : path(path_), ped(ped_), map(map_), table(table_), label(label_)
    {
    }
    const std::string& path;
    const Pedigree& ped;
    const MarkerMap* map;
    PairTable* table;
    int column[7] = {};
    std::size_t width = 0;

    std::vector<long long> started;  // first row of each family, 0 before it
    int family = -1;                 // family of the rows being read
    int first_family = -1;           // the family that sets the positions
    bool positions_fixed = false;
    std::unordered_map<std::string, long long> first_family_markers;  // marker to its first row
    int label = 0;                   // the chromosome read, with a map
    std::string last_marker;         // MARKER of the row before, with a map
    const MapMarker* last_map_marker = nullptr;
    long long selected_rows = 0;     // rows of that chromosome
    int position = -1;               // position of the rows being read, within family
    long long position_line = 0;     // first row of that position
    long long last_line = 0;         // last row read
    std::vector<int> member;         // scanned member index of each person of family, or -1
    std::vector<char> seen;          // pairs of the position read so far
};

std::string family_name(const TableReader& r, int f)
{
    return quoted_token(r.ped.families[f].id);
}

std::string field_place(const TableReader& r, long long line, Column c)
{
    return r.path + " line " + std::to_string(line) + ", field " + std::to_string(r.column[c] + 1) + " (" +
           kColumns[c] + ")";
}

// Checks that the position just read has a row for every scanned pair and
// sets the self pairs that had none.
bool finish_position(TableReader& r, std::string& error)
{
    const PedFamily& fam = r.ped.families[r.family];
    std::size_t k = fam.scanned.size();
    std::size_t base = static_cast<std::size_t>(r.position) * pair_count(k);
    for (std::size_t b = 0; b < k; b++) {
        for (std::size_t a = 0; a <= b; a++) {
            if (r.seen[pair_index(a, b)])
                continue;
            if (a == b) {
                r.table->ibd[r.family][base + pair_index(a, b)] = 1.0;
                continue;
            }
            error = r.path + " lines " + std::to_string(r.position_line) + "-" + std::to_string(r.last_line) +
                    ": family " + family_name(r, r.family) + " has no row for the pair " +
                    quoted_token(fam.people[fam.scanned[a]].id) + " " + quoted_token(fam.people[fam.scanned[b]].id) +
                    " at marker " + quoted_token(r.table->positions[r.position].marker) + " (position " +
                    std::to_string(r.position + 1) + ")";
            return false;
        }
    }
    return true;
}

bool finish_family(TableReader& r, std::string& error)
{
    if (!finish_position(r, error))
        return false;
    std::size_t count = r.table->positions.size();
    if (!r.positions_fixed) {
        r.positions_fixed = true;
        return true;
    }
    if (static_cast<std::size_t>(r.position) + 1 < count) {
        error = r.path + " line " + std::to_string(r.last_line) + ": the rows of family " + family_name(r, r.family) +
                " end after " + std::to_string(r.position + 1) + " positions, at marker " +
                quoted_token(r.table->positions[r.position].marker) + "; family " + family_name(r, r.first_family) +
                " has " + std::to_string(count) + " positions";
        return false;
    }
    return true;
}

bool start_family(TableReader& r, std::string_view token, long long line, std::string& error)
{
    auto found = r.ped.family_index.find(std::string(token));
    if (found == r.ped.family_index.end()) {
        error = field_place(r, line, kFamily) + ": family " + quoted_token(token) + " is not in " + r.ped.path;
        return false;
    }
    int f = found->second;
    if (r.started[f] != 0) {
        error = field_place(r, line, kFamily) + ": the rows of family " + quoted_token(token) +
                " are not together; they began on line " + std::to_string(r.started[f]);
        return false;
    }
    r.started[f] = line;
    r.family = f;
    if (r.first_family < 0)
        r.first_family = f;
    r.position = -1;
    const PedFamily& fam = r.ped.families[f];
    r.member.assign(fam.people.size(), -1);
    for (std::size_t m = 0; m < fam.scanned.size(); m++)
        r.member[fam.scanned[m]] = static_cast<int>(m);
    std::size_t pairs = pair_count(fam.scanned.size());
    r.seen.assign(pairs, 0);
    if (r.positions_fixed)
        r.table->ibd[f].assign(r.table->positions.size() * pairs, 0.0);
    return true;
}

// The position in cM of a marker of the first family, read without a map.
bool marker_cm(TableReader& r, std::string_view marker, long long line, double* cm, std::string& error)
{
    if (r.map != nullptr) {
        *cm = r.last_map_marker->cm;
        return true;
    }
    if (parse_number(marker, cm) && std::isfinite(*cm))
        return true;
    error = field_place(r, line, kMarker) + ": " + quoted_token(marker) +
            " is not a position in cM; for marker names give their map with --map";
    return false;
}

// With a map: whether the row's marker lies on the chromosome read; an
// error line when the map does not know it.
bool on_chromosome(TableReader& r, std::string_view marker, long long line, bool* selected, std::string& error)
{
    if (r.last_map_marker == nullptr || marker != r.last_marker) {
        auto found = r.map->markers.find(std::string(marker));
        if (found == r.map->markers.end()) {
            error = field_place(r, line, kMarker) + ": marker " + quoted_token(marker) + " is not in " + r.map->path;
            return false;
        }
        r.last_marker = std::string(marker);
        r.last_map_marker = &found->second;
    }
    *selected = r.last_map_marker->label_known && r.last_map_marker->label == r.label;
    return true;
}

bool next_position(TableReader& r, std::string_view marker, long long line, std::string& error)
{
    if (r.position >= 0 && !finish_position(r, error))
        return false;
    r.position++;
    r.position_line = line;
    std::size_t pairs = pair_count(r.ped.families[r.family].scanned.size());
    r.seen.assign(pairs, 0);
    std::vector<TablePosition>& positions = r.table->positions;
    if (!r.positions_fixed) {
        auto [slot, added] = r.first_family_markers.emplace(std::string(marker), line);
        if (!added) {
            error = field_place(r, line, kMarker) + ": family " + family_name(r, r.family) + " lists marker " +
                    quoted_token(marker) + " again; its rows began on line " + std::to_string(slot->second) +
                    " and a family's rows run position by position";
            return false;
        }
        TablePosition p;
        p.marker = std::string(marker);
        if (!marker_cm(r, marker, line, &p.cm, error))
            return false;
        positions.push_back(p);
        r.table->ibd[r.family].resize(positions.size() * pairs, 0.0);
        return true;
    }
    std::size_t at = static_cast<std::size_t>(r.position);
    if (at >= positions.size()) {
        error = field_place(r, line, kMarker) + ": family " + family_name(r, r.family) + " lists marker " +
                quoted_token(marker) + " after the " + std::to_string(positions.size()) + " positions of family " +
                family_name(r, r.first_family) + ", which end with marker " + quoted_token(positions.back().marker);
        return false;
    }
    if (marker != positions[at].marker) {
        error = field_place(r, line, kMarker) + ": family " + family_name(r, r.family) + " has marker " +
                quoted_token(marker) + " at position " + std::to_string(at + 1) + ", where family " +
                family_name(r, r.first_family) + " has marker " + quoted_token(positions[at].marker);
        return false;
    }
    return true;
}

bool read_probability(const TableReader& r, const std::vector<std::string_view>& fields, long long line, Column c,
                      double* p, std::string& error)
{
    std::string_view token = fields[r.column[c]];
    if (!parse_number(token, p)) {
        error = field_place(r, line, c) + ": " + quoted_token(token) + " is not a number";
        return false;
    }
    if (!(*p >= 0.0 && *p <= 1.0)) {
        error = field_place(r, line, c) + ": " + quoted_token(token) + " is not a probability in [0, 1]";
        return false;
    }
    return true;
}

bool read_row(TableReader& r, const std::vector<std::string_view>& fields, long long line, std::string& error)
{
    if (fields.size() != r.width) {
        error = r.path + " line " + std::to_string(line) + ": " + std::to_string(fields.size()) +
                " fields where the header has " + std::to_string(r.width);
        return false;
    }
    std::string_view marker = fields[r.column[kMarker]];
    if (r.map != nullptr) {
        bool selected = false;
        if (!on_chromosome(r, marker, line, &selected, error))
            return false;
        if (!selected)
            return true;
    }
    r.selected_rows++;
    std::string_view family_token = fields[r.column[kFamily]];
    if (r.family < 0 || family_token != r.ped.families[r.family].id) {
        if (r.family >= 0 && !finish_family(r, error))
            return false;
        if (!start_family(r, family_token, line, error))
            return false;
    }
    if (r.position < 0 || marker != r.table->positions[r.position].marker) {
        if (!next_position(r, marker, line, error))
            return false;
    }
    r.last_line = line;

    const PedFamily& fam = r.ped.families[r.family];
    int people[2] = {0, 0};
    for (int side = 0; side < 2; side++) {
        Column c = side == 0 ? kId1 : kId2;
        std::string_view id = fields[r.column[c]];
        auto found = fam.index.find(std::string(id));
        if (found == fam.index.end()) {
            error = field_place(r, line, c) + ": individual " + quoted_token(id) + " is not in family " +
                    quoted_token(fam.id) + " of " + r.ped.path;
            return false;
        }
        people[side] = found->second;
    }
    double p0 = 0.0, p1 = 0.0, p2 = 0.0;
    if (!read_probability(r, fields, line, kP0, &p0, error) || !read_probability(r, fields, line, kP1, &p1, error) ||
        !read_probability(r, fields, line, kP2, &p2, error))
        return false;
    double sum = p0 + p1 + p2;
    if (!(std::fabs(sum - 1.0) <= kProbabilitySumTolerance)) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "%.6g", sum);
        error = r.path + " line " + std::to_string(line) + ", fields " + std::to_string(r.column[kP0] + 1) + ", " +
                std::to_string(r.column[kP1] + 1) + " and " + std::to_string(r.column[kP2] + 1) +
                " (P0, P1, P2): the probabilities add up to " + shown + ", not 1";
        return false;
    }
    int a = r.member[people[0]];
    int b = r.member[people[1]];
    if (a < 0 || b < 0)
        return true;
    if (a > b)
        std::swap(a, b);
    std::size_t slot = pair_index(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
    if (r.seen[slot]) {
        error = r.path + " line " + std::to_string(line) + ": a second row for the pair " +
                quoted_token(fields[r.column[kId1]]) + " " + quoted_token(fields[r.column[kId2]]) + " of family " +
                quoted_token(fam.id) + " at marker " + quoted_token(marker);
        return false;
    }
    r.seen[slot] = 1;
    // IBD proportion: the expected share of alleles identical by descent.
    r.table->ibd[r.family][static_cast<std::size_t>(r.position) * pair_count(fam.scanned.size()) + slot] =
        p1 / 2.0 + p2;
    return true;
}

bool read_header(TableReader& r, const std::vector<std::string_view>& fields, long long line, std::string& error)
{
    r.width = fields.size();
    for (int c = 0; c < 7; c++) {
        r.column[c] = -1;
        for (std::size_t i = 0; i < fields.size(); i++) {
            if (!same_name(fields[i], kColumns[c]))
                continue;
            if (r.column[c] >= 0) {
                error = r.path + " line " + std::to_string(line) + ", field " + std::to_string(i + 1) +
                        ": a second column " + kColumns[c];
                return false;
            }
            r.column[c] = static_cast<int>(i);
        }
        if (r.column[c] < 0) {
            error = r.path + " line " + std::to_string(line) + ": the header has no column " + kColumns[c] +
                    " (FAMILY ID1 ID2 MARKER P0 P1 P2 expected)";
            return false;
        }
    }
    return true;
}

}  // namespace

bool read_ibd_table(const std::string& path, const Pedigree& ped, const MarkerMap* map, int label,
                    PairTable* table, std::string& error)
{
    table->positions.clear();
    table->ibd.assign(ped.families.size(), {});
    TableReader r(path, ped, map, label, table);
    r.started.assign(ped.families.size(), 0);

    LineReader reader;
    if (!open_lines(path, &reader, error))
        return false;
    std::string line;
    std::vector<std::string_view> fields;
    bool header = false;
    while (next_line(&reader, line, error)) {
        split_fields(line, &fields);
        if (fields.empty())
            continue;
        if (!header) {
            if (!read_header(r, fields, reader.line_number, error))
                return false;
            header = true;
            continue;
        }
        if (!read_row(r, fields, reader.line_number, error))
            return false;
    }
    if (!error.empty())
        return false;
    if (!header) {
        error = path + " is empty; it needs the header FAMILY ID1 ID2 MARKER P0 P1 P2";
        return false;
    }
    if (r.family < 0 && map != nullptr) {
        error = path + " has no row of a marker on chromosome " + std::to_string(label) + " of " + map->path;
        return false;
    }
    if (r.family < 0) {
        error = path + " has no rows after its header";
        return false;
    }
    if (!finish_family(r, error))
        return false;

    // A family without rows: one scanned member needs only the self pair.
    std::size_t count = table->positions.size();
    for (std::size_t f = 0; f < ped.families.size(); f++) {
        if (r.started[f] != 0)
            continue;
        const PedFamily& fam = ped.families[f];
        if (fam.scanned.size() >= 2) {
            error = path + ": family " + quoted_token(fam.id) + " of " + ped.path + " has no rows; its members " +
                    quoted_token(fam.people[fam.scanned[0]].id) + " and " + quoted_token(fam.people[fam.scanned[1]].id) +
                    " need a row at every position";
            return false;
        }
        table->ibd[f].assign(count * pair_count(fam.scanned.size()), 1.0);
    }
    return true;
}
