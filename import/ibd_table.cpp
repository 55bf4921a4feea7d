// Reading an IBD table in one pass: memory holds the IBD proportions of the
// scanned pairs at every position, never the text.
#include "import/ibd_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "io/text_input.h"
#include "io/line_reader.h"

namespace {

// Streams the table row by row into a PairTable and checks order and completeness on the way, with
// all state between rows in TableReader. read_row first decides, when there is a map, whether the
// row is on the wanted chromosome; a change of family then leads to finish_family and
// start_family, and a change of marker to next_position. The first family read sets the list of
// positions, and later families must repeat it exactly. A position is checked when the next one
// begins, so read_ibd_table must close the last family itself after the loop.
const char* const kColumns[7] = {"FAMILY", "ID1", "ID2", "MARKER", "P0", "P1", "P2"};
// The values index both kColumns and TableReader::column, so the enumerators and the names must
// stay in the same order.
enum Column { kFamily, kId1, kId2, kMarker, kP0, kP1, kP2 };

// Folds just the letters a to z of the first argument, independent of the locale, so b must
// already be in capitals: "p0" matches "P0".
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
                const std::vector<MapChromosome>& chromosomes_, PairTable* table_)
        : path(path_), ped(ped_), map(map_), chromosomes(chromosomes_), table(table_), label(label_)
    {
    }
    const std::string& path;
    const Pedigree& ped;
    const MarkerMap* map;
    const std::vector<MapChromosome>& chromosomes;  // in the order of a genome-wide table's blocks
    PairTable* table;
    // Field index of each column, counted from 0; messages add 1.
    int column[7] = {};
    std::size_t width = 0;

    std::vector<long long> started;  // first row of each family, 0 before it
    int family = -1;                 // family of the rows being read
    int first_family = -1;           // the family that sets the positions
    // False while the first family is read and the position list still grows; true once
    // finish_family has closed that family, after which the list is fixed.
    bool positions_fixed = false;
    std::unordered_map<std::string, long long> first_family_markers;  // marker to its first row
    int label = 0;                   // the chromosome read, with a map
    // MARKER of the row before, with a map, and what it is: a marker of the
    // map (on the chromosome read or not) or a position in cM.
    std::string last_marker;
    // False until a MARKER has been looked up, so the first row cannot match the empty last_marker
    // by accident.
    bool marker_known = false;
    bool marker_named = false;
    bool marker_on_label = false;
    double marker_cm = 0.0;
    long long selected_rows = 0;     // rows of that chromosome
    // Blocks of a genome-wide table, with a map: a block ends where the rows
    // of a family of it begin again. Rows whose MARKER is a position belong
    // to the chromosome of their block; those of the first block are read
    // until a second block shows that they belong to another chromosome.
    int chosen_block = -1;           // index of chromosome label in chromosomes
    int block = 0;                   // block of the row being read
    long long second_block_line = 0;
    std::string run_family;          // FAMILY of the row before
    std::unordered_set<std::string> block_families;  // families with rows in this block
    long long position_rows = 0;     // rows whose MARKER is a position
    bool provisional = false;        // rows of the first block read for another block's chromosome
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

// Whether scanned members a and b of the family are MZ twins, who share
// both alleles at every position.
bool mz_twins(const PedFamily& fam, std::size_t a, std::size_t b)
{
    // A negative number means no twin, so two such people do not count as twins of each other. A
    // twin paired with itself gives true as well.
    int twin = fam.people[fam.scanned[a]].twin;
    return twin >= 0 && twin == fam.people[fam.scanned[b]].twin;
}

// Checks that the position just read has a row for every scanned pair and
// sets the self pairs and the pairs of MZ twins that had none.
bool finish_position(TableReader& r, std::string& error)
{
    const PedFamily& fam = r.ped.families[r.family];
    std::size_t k = fam.scanned.size();
    // Proportions lie position by position in blocks of pair_count(k); this is the start of the
    // block being closed.
    std::size_t base = static_cast<std::size_t>(r.position) * pair_count(k);
    for (std::size_t b = 0; b < k; b++) {
        for (std::size_t a = 0; a <= b; a++) {
            // seen tells a missing row from a row whose proportion is 0, which the stored value
            // alone could not.
            if (r.seen[pair_index(a, b)])
                continue;
            if (a == b || mz_twins(fam, a, b)) {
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
    // The first family has nothing to be compared with: its own positions become the list for the
    // others.
    if (!r.positions_fixed) {
        r.positions_fixed = true;
        return true;
    }
    // Catches a family with too few positions; one with too many is refused in next_position.
    // position counts from 0, so position + 1 is the number read.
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
    // Line numbers start at 1, so 0 can stand for a family without rows. A family that comes back
    // after another one is refused, since its earlier position state is gone.
    if (r.started[f] != 0) {
        error = field_place(r, line, kFamily) + ": the rows of family " + quoted_token(token) +
                " are not together; they began on line " + std::to_string(r.started[f]);
        return false;
    }
    r.started[f] = line;
    r.family = f;
    if (r.first_family < 0)
        r.first_family = f;
    // Makes the next comparison in read_row open position 0, even if the new family starts with
    // the marker the last one ended on.
    r.position = -1;
    const PedFamily& fam = r.ped.families[f];
    r.member.assign(fam.people.size(), -1);
    for (std::size_t m = 0; m < fam.scanned.size(); m++)
        r.member[fam.scanned[m]] = static_cast<int>(m);
    std::size_t pairs = pair_count(fam.scanned.size());
    r.seen.assign(pairs, 0);
    // For the first family the number of positions is still unknown, so its list grows in
    // next_position instead.
    if (r.positions_fixed)
        r.table->ibd[f].assign(r.table->positions.size() * pairs, 0.0);
    return true;
}

std::string cm_text(double cm)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", cm);
    return text;
}

// Forgets every row read so far, for a table whose first block turned out
// to hold another chromosome than the one read.
void reset_selection(TableReader& r)
{
    // Clears what was stored and the progress through families, but keeps the block counters,
    // position_rows and the marker cache, which describe the file itself. Clearing started lets
    // the same families begin again in the next block, and family = -1 makes the next selected row
    // call start_family, which refills member and seen.
    r.table->positions.clear();
    r.table->ibd.assign(r.ped.families.size(), {});
    r.started.assign(r.ped.families.size(), 0);
    r.family = -1;
    r.first_family = -1;
    r.positions_fixed = false;
    r.first_family_markers.clear();
    r.selected_rows = 0;
    r.position = -1;
    r.provisional = false;
}

// With a map: a family whose rows begin again starts the next block.
void track_block(TableReader& r, std::string_view family, long long line)
{
    // Rows of one family in a run are one appearance, so just a change of family needs a look at
    // the set.
    if (family == r.run_family)
        return;
    r.run_family = std::string(family);
    // A successful insert means the family is new to this block, so the block goes on. With
    // families A, B, A, B the second A fails to insert and starts block 1, and the second B then
    // belongs to that block.
    if (r.block_families.insert(r.run_family).second)
        return;
    r.block++;
    if (r.block == 1)
        r.second_block_line = line;
    // The new block has seen one family so far, the one that opened it.
    r.block_families.clear();
    r.block_families.insert(r.run_family);
    // A second block proves that the first belonged to the first chromosome of the list. If
    // another one is wanted, the rows taken from the first block are dropped before the current
    // row is handled.
    if (r.block == 1 && r.provisional)
        reset_selection(r);
}

// The position in cM of a marker of the first family.
bool marker_cm(TableReader& r, std::string_view marker, long long line, double* cm, std::string& error)
{
    // With a map, on_chromosome has already worked out the position for this same row, whether
    // from the map or from the number itself.
    if (r.map != nullptr) {
        *cm = r.marker_cm;
        return true;
    }
    // Without a map the MARKER text has to be a finite number, which is then the position.
    if (parse_number(marker, cm) && std::isfinite(*cm))
        return true;
    error = field_place(r, line, kMarker) + ": " + quoted_token(marker) +
            " is not a position in cM; for marker names give their map with --map";
    return false;
}

// With a map: whether the row lies on the chromosome read, by its marker's
// chromosome or, for a position, by its block; an error line when MARKER is
// neither a marker of the map nor a number.
bool on_chromosome(TableReader& r, std::string_view marker, long long line, bool* selected, std::string& error)
{
    // Neighbouring rows often share a marker, so the answer for the last one is kept and the map
    // is searched again just when MARKER changes.
    if (!r.marker_known || marker != r.last_marker) {
        r.last_marker = std::string(marker);
        auto found = r.map->markers.find(r.last_marker);
        if (found != r.map->markers.end()) {
            r.marker_named = true;
            // Both tests are needed: a marker on a chromosome without a known label is not
            // selected, whatever its label field holds.
            r.marker_on_label = found->second.label_known && found->second.label == r.label;
            r.marker_cm = found->second.cm;
        } else if (parse_number(marker, &r.marker_cm) && std::isfinite(r.marker_cm)) {
            r.marker_named = false;
        } else {
            r.marker_known = false;
            error = field_place(r, line, kMarker) + ": marker " + quoted_token(marker) + " is not in " + r.map->path;
            return false;
        }
        r.marker_known = true;
    }
    // A marker found in the map carries its own chromosome, so its block plays no part.
    if (r.marker_named) {
        *selected = r.marker_on_label;
        return true;
    }
    r.position_rows++;
    if (r.block == 0) {
        *selected = true;
        // With chosen_block 1, rows of block 0 are read provisionally and forgotten when block 1
        // begins; rows of block 1 are then kept and those of block 2 skipped. If no second block
        // appears, the rows of the single block stay as the chromosome asked for. A chosen_block
        // of -1 also counts as provisional.
        r.provisional = r.provisional || r.chosen_block != 0;
        return true;
    }
    *selected = r.block == r.chosen_block;
    return true;
}

bool next_position(TableReader& r, std::string_view marker, long long line, std::string& error)
{
    // Must come before position and seen change, as finish_position reads both. The first position
    // of a family has nothing before it to close.
    if (r.position >= 0 && !finish_position(r, error))
        return false;
    r.position++;
    r.position_line = line;
    std::size_t pairs = pair_count(r.ped.families[r.family].scanned.size());
    r.seen.assign(pairs, 0);
    std::vector<TablePosition>& positions = r.table->positions;
    if (!r.positions_fixed) {
        // emplace leaves an existing entry alone, so for a repeated marker slot still holds the
        // line of its first row for the message.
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
        // The scan's map runs along the chromosome; positions out of order
        // would give support intervals that run backwards.
        if (!positions.empty() && p.cm < positions.back().cm) {
            const TablePosition& before = positions.back();
            error = field_place(r, line, kMarker) + ": marker " + quoted_token(marker) + " at " + cm_text(p.cm) +
                    " cM follows marker " + quoted_token(before.marker) + " at " + cm_text(before.cm) + " cM (line " +
                    std::to_string(r.first_family_markers[before.marker]) + ")" +
                    (r.map != nullptr && r.marker_named ? ", by " + r.map->path : std::string()) +
                    "; a family's rows must run along the chromosome";
            return false;
        }
        positions.push_back(p);
        // Positions are the outer index, so growing at the end leaves the values of earlier
        // positions where they are.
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
    // Names are compared as text, also for positions in cM: "10" and "10.0" count as different
    // markers.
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
    // Written as a negated range so that a NaN, for which every comparison is false, is refused
    // too.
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
        // Runs for every row, before the selection, because skipped rows also count towards where
        // blocks begin.
        track_block(r, fields[r.column[kFamily]], line);
        bool selected = false;
        if (!on_chromosome(r, marker, line, &selected, error))
            return false;
        // A row of another chromosome ends here; its individuals and probabilities are not
        // checked.
        if (!selected)
            return true;
    }
    r.selected_rows++;
    std::string_view family_token = fields[r.column[kFamily]];
    if (r.family < 0 || family_token != r.ped.families[r.family].id) {
        // The old family must be closed first: finish_family works on r.family and r.position,
        // which start_family replaces.
        if (r.family >= 0 && !finish_family(r, error))
            return false;
        if (!start_family(r, family_token, line, error))
            return false;
    }
    // The sign test guards the index: right after start_family the position is -1 and there is no
    // marker to compare with.
    if (r.position < 0 || marker != r.table->positions[r.position].marker) {
        if (!next_position(r, marker, line, error))
            return false;
    }
    // Set after next_position, whose check of the previous position quotes last_line as the end of
    // that position's rows.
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
    // The tolerance leaves room for rounded table values, and the negated form also refuses a NaN
    // sum.
    if (!(std::fabs(sum - 1.0) <= kProbabilitySumTolerance)) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "%.6g", sum);
        error = r.path + " line " + std::to_string(line) + ", fields " + std::to_string(r.column[kP0] + 1) + ", " +
                std::to_string(r.column[kP1] + 1) + " and " + std::to_string(r.column[kP2] + 1) +
                " (P0, P1, P2): the probabilities add up to " + shown + ", not 1";
        return false;
    }
    // IBD proportion: the expected share of alleles identical by descent.
    double ibd = p1 / 2.0 + p2;
    if (people[0] == people[1]) {
        // An individual shares both of its alleles with itself.
        if (!(std::fabs(ibd - 1.0) <= kProbabilitySumTolerance)) {
            char shown[64];
            std::snprintf(shown, sizeof shown, "%.6g", ibd);
            error = r.path + " line " + std::to_string(line) + ": the row pairs individual " +
                    quoted_token(fields[r.column[kId1]]) + " of family " + quoted_token(fam.id) +
                    " with itself, with IBD proportion P1/2 + P2 = " + shown +
                    "; an individual shares all of its alleles with itself (P2 = 1)";
            return false;
        }
        // Replaces a value within the tolerance, such as one slightly under 1 from rounding, by
        // exactly 1, the value finish_position gives a self pair without a row.
        ibd = 1.0;
    }
    int a = r.member[people[0]];
    int b = r.member[people[1]];
    // Rows with an unscanned member have passed the checks above but are not stored, as the table
    // holds scanned pairs.
    if (a < 0 || b < 0)
        return true;
    if (a > b)
        std::swap(a, b);
    std::size_t slot = pair_index(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
    // Because of the swap, rows "A B" and "B A" share a slot, so the second is refused whichever
    // way round it is written.
    if (r.seen[slot]) {
        error = r.path + " line " + std::to_string(line) + ": a second row for the pair " +
                quoted_token(fields[r.column[kId1]]) + " " + quoted_token(fields[r.column[kId2]]) + " of family " +
                quoted_token(fam.id) + " at marker " + quoted_token(marker);
        return false;
    }
    r.seen[slot] = 1;
    if (mz_twins(fam, static_cast<std::size_t>(a), static_cast<std::size_t>(b))) {
        // A lower bound is enough: P1/2 + P2 cannot exceed the sum of the three, which has already
        // been held to 1 within the tolerance.
        if (!(ibd >= 1.0 - kProbabilitySumTolerance)) {
            char shown[64];
            std::snprintf(shown, sizeof shown, "%.6g", ibd);
            error = r.path + " line " + std::to_string(line) + ": " + quoted_token(fam.people[people[0]].id) +
                    " and " + quoted_token(fam.people[people[1]].id) + " of family " + quoted_token(fam.id) +
                    " are MZ twins in " + r.ped.path + " and share both alleles at every position, but the row "
                    "gives them an IBD proportion of " + shown;
            return false;
        }
        ibd = 1.0;
    }
    // The slot exists by now: start_family sized the list for a later family, and next_position
    // grew it for the first.
    r.table->ibd[r.family][static_cast<std::size_t>(r.position) * pair_count(fam.scanned.size()) + slot] = ibd;
    return true;
}

bool read_header(TableReader& r, const std::vector<std::string_view>& fields, long long line, std::string& error)
{
    // Columns beyond the seven are allowed and counted, and the seven may stand in any order; each
    // row must then have this many fields.
    r.width = fields.size();
    for (int c = 0; c < 7; c++) {
        r.column[c] = -1;
        // Goes on after a match so that a second column of the same name is found rather than
        // ignored.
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

std::vector<MapChromosome> map_chromosomes(const MarkerMap& map, const std::vector<std::string>& markers)
{
    // Each chromosome with the first map line that names it.
    std::unordered_map<std::string, std::pair<MapChromosome, long long>> seen;
    auto add = [&](const MapMarker& m) {
        MapChromosome c;
        c.name = m.chromosome;
        c.label_known = m.label_known;
        c.label = m.label;
        auto [slot, added] = seen.emplace(m.chromosome, std::make_pair(c, m.line));
        // The map is an unordered container, so markers may arrive in any order. Keeping the
        // smallest line makes the result independent of that order.
        if (!added)
            slot->second.second = std::min(slot->second.second, m.line);
    };
    for (const std::string& name : markers) {
        auto found = map.markers.find(name);
        if (found != map.markers.end())
            add(found->second);
    }
    // When none of the given names is in the map, as with an empty list, all markers of the map
    // are used instead.
    if (seen.empty())
        for (const auto& entry : map.markers)
            add(entry.second);
    std::vector<std::pair<MapChromosome, long long>> order;
    for (const auto& entry : seen)
        order.push_back(entry.second);
    // Chromosomes with a known label come first, by number; the others follow in the order the map
    // first names them. Labels 2 and 1 and one chromosome without a label come out as 1, 2 and
    // then the unlabelled one.
    std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
        if (x.first.label_known != y.first.label_known)
            return x.first.label_known;
        if (x.first.label_known && x.first.label != y.first.label)
            return x.first.label < y.first.label;
        return x.second < y.second;
    });
    std::vector<MapChromosome> chromosomes;
    for (const auto& entry : order)
        chromosomes.push_back(entry.first);
    return chromosomes;
}

bool read_ibd_table(const std::string& path, const Pedigree& ped, const MarkerMap* map, int label,
                    const std::vector<MapChromosome>& chromosomes, PairTable* table, std::string& error)
{
    table->positions.clear();
    table->ibd.assign(ped.families.size(), {});
    // The reader keeps references to path, ped and chromosomes and a pointer to table, so these
    // must outlive it.
    TableReader r(path, ped, map, label, chromosomes, table);
    r.started.assign(ped.families.size(), 0);
    // Stops at the first chromosome with this label; chosen_block stays -1 if none has it.
    for (std::size_t c = 0; c < chromosomes.size() && r.chosen_block < 0; c++)
        if (chromosomes[c].label_known && chromosomes[c].label == label)
            r.chosen_block = static_cast<int>(c);

    LineReader reader;
    if (!open_lines(path, &reader, error))
        return false;
    std::string line;
    std::vector<std::string_view> fields;
    bool header = false;
    while (next_line(&reader, line, error)) {
        split_fields(line, &fields);
        // Lines without fields are skipped, also before the header.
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
    // next_line returns false both at the end of the file and on a read failure; a nonempty error
    // tells the two apart.
    if (!error.empty())
        return false;
    if (!header) {
        error = path + " is empty; it needs the header FAMILY ID1 ID2 MARKER P0 P1 P2";
        return false;
    }
    // Matters just for rows given as positions, which get their chromosome from their block. Rows
    // with marker names are placed by the map, so their block count is not held against it.
    if (r.position_rows > 0 && r.block > 0) {
        std::size_t blocks = static_cast<std::size_t>(r.block) + 1;
        std::string where = path + " holds " + std::to_string(blocks) +
                            " blocks of rows (the families' rows begin again on line " +
                            std::to_string(r.second_block_line) + ")";
        // Blocks are matched to chromosomes by order alone, so the counts must agree: three blocks
        // against two chromosomes would leave the order open. r.block counts from 0, hence the 1
        // added above.
        if (blocks != chromosomes.size()) {
            error = where + ", but " + map->path + " has " + std::to_string(chromosomes.size()) +
                    " chromosomes with markers of the pedigree; a table of several chromosomes holds one block "
                    "a chromosome, in the order of their numbers";
            return false;
        }
        if (r.chosen_block < 0) {
            error = where + ", one for each chromosome of " + map->path + ", and none is chromosome " +
                    std::to_string(label);
            return false;
        }
    }
    // family is still -1 when no row was selected. With a map, the rows may all lie on other
    // chromosomes, so this case gets its own message.
    if (r.family < 0 && map != nullptr) {
        error = path + " has no row of a marker on chromosome " + std::to_string(label) + " of " + map->path;
        return false;
    }
    if (r.family < 0) {
        error = path + " has no rows after its header";
        return false;
    }
    // No later row closes the last family, so its last position and its number of positions are
    // checked here.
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
        // With one scanned member the sole pair at each position is the member with itself, so 1
        // is right throughout; without scanned members there are no pairs to fill.
        table->ibd[f].assign(count * pair_count(fam.scanned.size()), 1.0);
    }
    return true;
}
