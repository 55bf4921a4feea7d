// Reading a scan's two result files and the map, each checked line by line.
#include "report/scan_results.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "io/text_input.h"
#include "report/report_table.h"
#include "report/text_lines.h"

namespace {

// Turns the result files of a scan and the map files into checked numbers, and answers bad input
// with false and an error that names the place. read_scan and read_map collect what they read in
// local containers and add it to the caller's ScanResults or ScanMap after the whole input has
// passed, so a refused file leaves those as they were. The checks on positions, on map order and
// on places in cM work on what has been collected and therefore come after the reads. Line numbers
// and paths are stored with the values so that these later checks can still name their source.
bool read_int(const TextFile& file, const TextLine& line, std::size_t index, const char* what, int* value,
              std::string& error)
{
    std::string_view token = line.tokens[index];
    switch (parse_int(token, value)) {
    case IntParse::ok:
        return true;
    case IntParse::malformed:
        error = line_place(file, line) + what + " is " + quoted_token(token) + ", not a whole number";
        return false;
    case IntParse::out_of_range:
        error = line_place(file, line) + what + " " + quoted_token(token) + " is out of range";
        return false;
    }
    return false;
}

// The name is a std::string because callers build it with a number, such as "beta 2" or "trait
// value 5". The index must lie within the line's tokens.
bool read_finite(const TextFile& file, const TextLine& line, std::size_t index, const std::string& what,
                 double* value, std::string& error)
{
    std::string_view token = line.tokens[index];
    // isfinite turns away an infinity or a NaN even if the parser takes it as a number; one such
    // value would spoil later comparisons and sums.
    if (!parse_number(token, value) || !std::isfinite(*value)) {
        error = line_place(file, line) + what + " is " + quoted_token(token) + ", not a finite number";
        return false;
    }
    return true;
}

std::string position_name(int label, int position)
{
    return "label " + std::to_string(label) + " position " + std::to_string(position);
}

// Fields of an LRT line: label, position, LRT, p coefficients, s2m, s2p.
constexpr std::size_t kLrtFixedFields = 5;

// Needs a line of exactly kLrtFixedFields + covariates tokens, which read_scan checks before the
// call. With 2 covariates that is 7 tokens: label, position and LRT at 0 to 2, beta at 3 and 4,
// s2m at 5, s2p at 6. The scan index, log_lambda and cm are left for others to fill.
bool read_lrt_line(const TextFile& file, const TextLine& line, std::size_t covariates, ScanPosition* p,
                   std::string& error)
{
    if (!read_int(file, line, 0, "the scan label", &p->label, error) ||
        !read_int(file, line, 1, "the position", &p->position, error) ||
        !read_finite(file, line, 2, "the LRT", &p->lrt, error))
        return false;
    p->beta.resize(covariates);
    for (std::size_t i = 0; i < covariates; i++) {
        if (!read_finite(file, line, 3 + i, "beta " + std::to_string(i + 1), &p->beta[i], error))
            return false;
    }
    if (!read_finite(file, line, 3 + covariates, "s2m", &p->s2m, error) ||
        !read_finite(file, line, 4 + covariates, "s2p", &p->s2p, error))
        return false;
    // Both are exp of a fitted log variance.
    if (p->s2m < 0.0 || p->s2p < 0.0) {
        // Zero passes, since a very small variance can be printed as 0. When both are negative the
        // message names s2m.
        error = line_place(file, line) + (p->s2m < 0.0 ? "s2m" : "s2p") + " is negative, not a variance";
        return false;
    }
    // Kept because the TextFile is gone when later checks want to name this line.
    p->lrt_line = line.number;
    return true;
}

}  // namespace

bool read_scan(const std::string& lrt_path, const std::string& transformation_path, ScanResults* results,
               std::string& error)
{
    // These own the text that the tokens view, so they must outlive the parsing below; what is
    // kept in results are numbers and copied paths.
    TextFile lrt, trans;
    // The first failure decides the message. The last-line check has to come before any parsing: a
    // final number cut from 0.0123 to 0.01 would still read as a valid one.
    if (!read_text_file(lrt_path, &lrt, error) || !read_text_file(transformation_path, &trans, error) ||
        !check_whole_last_line(lrt, error) || !check_whole_last_line(trans, error))
        return false;
    // Both emptiness checks guard the uses of lines[0] below.
    if (lrt.lines.empty()) {
        error = lrt_path + ": the file holds no positions";
        return false;
    }
    if (trans.lines.empty()) {
        error = transformation_path + ": the file is empty; expected the header line \"0 0\" and the trait values";
        return false;
    }

    // Covariates: from the first line of the first scan, the same for all.
    const std::size_t fields = lrt.lines[0].tokens.size();
    // Without this check the unsigned subtraction below would wrap around for a short line.
    if (fields < kLrtFixedFields) {
        error = line_place(lrt, lrt.lines[0]) + "expected the scan label, the position, the LRT, beta, s2m and s2p "
                "(at least 5 numbers), found " + std::to_string(fields);
        return false;
    }
    // A first line of 7 fields means 2 covariates; one of 5 means none, which is valid.
    const int covariates = static_cast<int>(fields - kLrtFixedFields);
    // A count of 0 or more means that a scan has been stored, so scans[0] exists to be named; both
    // are set together at the end.
    if (results->covariates >= 0 && covariates != results->covariates) {
        error = line_place(lrt, lrt.lines[0]) + std::to_string(covariates) + " covariates, but " +
                results->scans[0].lrt_path + " has " + std::to_string(results->covariates);
        return false;
    }

    ScanFiles files{lrt_path, transformation_path, {}};
    const TextLine& header = trans.lines[0];
    // The two zeros stand where the other lines have label and position. They are compared as
    // text, so "0.0" is refused. The size is tested first, which makes both indexes valid and
    // guarantees at least one trait value.
    if (header.tokens.size() < 3 || header.tokens[0] != "0" || header.tokens[1] != "0") {
        error = line_place(trans, header) + "expected the header \"0 0\" followed by the distinct trait values";
        return false;
    }
    // For "0 0 1.5 2.0 3.7" this is 3, with the values at tokens 2 to 4.
    const std::size_t values = header.tokens.size() - 2;
    files.trait_values.resize(values);
    for (std::size_t l = 0; l < values; l++) {
        if (!read_finite(trans, header, 2 + l, "trait value " + std::to_string(l + 1), &files.trait_values[l],
                         error))
            return false;
        // Distinct values come in ascending order; "%f" may print two as one.
        if (l > 0 && files.trait_values[l] < files.trait_values[l - 1]) {
            // Equal neighbours are accepted and just a real decrease is refused. The plot relies
            // on this order when it takes the first and last value as the range of its axis.
            error = line_place(trans, header) + "trait value " + std::to_string(l + 1) +
                    " is below the one before; the values must ascend";
            return false;
        }
    }

    // Positions already read, also from this scan, and where.
    std::map<std::pair<int, int>, std::size_t> seen;
    // Indexes below results->positions.size() mean positions of earlier scans; those from there on
    // mean entries of read, counted from 0.
    for (std::size_t k = 0; k < results->positions.size(); k++) {
        const ScanPosition& p = results->positions[k];
        seen[{p.label, p.position}] = k;
    }
    // The index this scan's files will have once they are appended below.
    const std::size_t scan = results->scans.size();
    std::vector<ScanPosition> read;
    read.reserve(lrt.lines.size());
    for (std::size_t k = 0; k < lrt.lines.size(); k++) {
        const TextLine& line = lrt.lines[k];
        // Compared with the first line's count, so the field indexes worked out from it hold for
        // this line too.
        if (line.tokens.size() != fields) {
            error = line_place(lrt, line) + std::to_string(line.tokens.size()) + " numbers, but line " +
                    std::to_string(lrt.lines[0].number) + " has " + std::to_string(fields);
            return false;
        }
        ScanPosition p;
        if (!read_lrt_line(lrt, line, static_cast<std::size_t>(covariates), &p, error))
            return false;
        p.scan = scan;
        // The index stored is the one p will have after the append at the end. try_emplace leaves
        // an existing entry alone, so on a duplicate where points to the earlier holder.
        auto [where, fresh] = seen.try_emplace({p.label, p.position}, results->positions.size() + read.size());
        if (!fresh) {
            std::size_t other = where->second;
            bool earlier = other < results->positions.size();
            // With 100 positions from earlier scans, index 103 is read[3]. This scan is not yet in
            // results->scans, so its path has to come from lrt_path in the message.
            const ScanPosition& o = earlier ? results->positions[other] : read[other - results->positions.size()];
            error = line_place(lrt, line) + position_name(p.label, p.position) + " is also on line " +
                    std::to_string(o.lrt_line) + " of " + (earlier ? results->scans[o.scan].lrt_path : lrt_path);
            return false;
        }

        // The transformation line of the same position.
        if (k + 1 >= trans.lines.size()) {
            error = transformation_path + ": the file ends after " + std::to_string(k) + " positions, but " +
                    lrt_path + " line " + std::to_string(line.number) + " holds " +
                    position_name(p.label, p.position);
            return false;
        }
        // Lines pair by their order among those holding tokens, shifted by one for the header.
        // Blank lines are not in the list, so the line numbers of a pair may differ.
        const TextLine& tline = trans.lines[k + 1];
        int label = 0, position = 0;
        if (!read_int(trans, tline, 0, "the scan label", &label, error) ||
            !read_int(trans, tline, 1, "the position", &position, error))
            return false;
        // Equal label and position prove that the two lines belong together; without this test a
        // swapped or dropped line would attach log Lambda to the wrong LRT.
        if (label != p.label || position != p.position) {
            error = line_place(trans, tline) + position_name(label, position) + ", but " + lrt_path + " line " +
                    std::to_string(line.number) + " holds " + position_name(p.label, p.position);
            return false;
        }
        if (tline.tokens.size() != values + 2) {
            error = line_place(trans, tline) + std::to_string(tline.tokens.size() - 2) +
                    " values of log Lambda, but the header has " + std::to_string(values) + " trait values";
            return false;
        }
        p.log_lambda.resize(values);
        for (std::size_t l = 0; l < values; l++) {
            if (!read_finite(trans, tline, 2 + l, "log Lambda " + std::to_string(l + 1), &p.log_lambda[l], error))
                return false;
        }
        // p is empty after the move; its index was worked out from read.size() before this push.
        read.push_back(std::move(p));
    }
    // The loop has already refused a file that is too short, so this leaves the opposite case. The
    // first surplus line sits right after the header and the paired lines.
    if (trans.lines.size() > lrt.lines.size() + 1) {
        const TextLine& extra = trans.lines[lrt.lines.size() + 1];
        error = line_place(trans, extra) + "a position after the last one of " + lrt_path + " (line " +
                std::to_string(lrt.lines.back().number) + ")";
        return false;
    }

    // Everything has passed, so results changes from here on. The positions are appended in
    // reading order, which makes the indexes and the scan number assigned above come true.
    results->covariates = covariates;
    results->scans.push_back(std::move(files));
    for (ScanPosition& p : read)
        results->positions.push_back(std::move(p));
    return true;
}

// A failure can leave range partly filled, so its numbers are usable after a true result.
bool read_mibd_range(const std::string& path, MibdRange* range, std::string& error)
{
    // check_scan_positions quotes this path in its messages.
    range->path = path;
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    int* fields[3] = {&range->label, &range->first, &range->last};
    std::string token;
    // The order of the pointers is the order of the numbers in the file. Reading stops after the
    // third, without touching the map size.
    for (int* field : fields) {
        if (!read_token(f.get(), token) || parse_int(token, field) != IntParse::ok) {
            error = path + ": the header must be four integers (scan label, first position, last position, map "
                           "size), as tvcscan reads it";
            return false;
        }
    }
    return true;
}

// Collects the distinct positions of the label and compares their number with the length of the
// range. Since anything outside the range is refused first, equal counts prove that none is
// missing.
bool check_scan_positions(const ScanResults& results, const MibdRange& range, std::string& error)
{
    const std::string listed = "positions " + std::to_string(range.first) + " to " + std::to_string(range.last);
    std::set<int> held;
    const ScanPosition* any = nullptr;
    for (const ScanPosition& p : results.positions) {
        if (p.label != range.label)
            continue;
        if (p.position < range.first || p.position > range.last) {
            error = results.scans[p.scan].lrt_path + " line " + std::to_string(p.lrt_line) + ": " +
                    position_name(p.label, p.position) + " is not among the " + listed + " that " + range.path +
                    " lists for label " + std::to_string(range.label);
            return false;
        }
        held.insert(p.position);
        if (any == nullptr)
            any = &p;
    }
    // Computed in long long because last - first + 1 can overflow an int. The range 1 to 50 gives
    // 50; a last below first gives 0, which matches a label that no scan holds.
    long long count = range.last >= range.first ? static_cast<long long>(range.last) - range.first + 1 : 0;
    if (static_cast<long long>(held.size()) == count)
        return true;
    // Without a position of this label there is no LRT file to name, so this case has its own
    // message.
    if (any == nullptr) {
        error = "no scan holds label " + std::to_string(range.label) + ", whose " + listed + " " + range.path +
                " lists";
        return false;
    }
    // held has fewer members than the range and all lie within it, so the search stops at a gap no
    // later than last. For 1 to 4 with 1, 2 and 4 held it stops at 3.
    long long missing = range.first;
    while (held.count(static_cast<int>(missing)) != 0)
        missing++;
    error = results.scans[any->scan].lrt_path + " holds " + std::to_string(held.size()) + " of the " +
            std::to_string(count) + " positions of label " + std::to_string(range.label) + " that " + range.path +
            " lists (" + listed + "); position " + std::to_string(missing) +
            " is missing: the scan did not finish";
    return false;
}

bool read_map(const std::string& path, ScanMap* map, std::string& error)
{
    TextFile file;
    if (!read_text_file(path, &file, error))
        return false;
    if (file.lines.empty()) {
        error = path + ": the map file holds no positions";
        return false;
    }
    // Filled apart from map, so an error on a late line adds nothing to map.
    ScanMap read;
    for (const TextLine& line : file.lines) {
        if (line.tokens.size() != 3) {
            error = line_place(file, line) + "expected three fields (label, position, cM), found " +
                    std::to_string(line.tokens.size());
            return false;
        }
        int label = 0, position = 0;
        // Path and line go along with the cM so that a duplicate or a decrease found later can be
        // traced to its file.
        MapPlace place{0.0, path, line.number};
        if (!read_int(file, line, 0, "the label", &label, error) ||
            !read_int(file, line, 1, "the position", &position, error) ||
            !read_finite(file, line, 2, "the cM", &place.cm, error))
            return false;
        // Looks in the maps read before and in this file's own entries, so a repeated position is
        // caught in either and the message names the file it came from.
        for (const ScanMap* m : {static_cast<const ScanMap*>(map), static_cast<const ScanMap*>(&read)}) {
            auto found = m->find({label, position});
            if (found != m->end()) {
                error = line_place(file, line) + position_name(label, position) + " is also on line " +
                        std::to_string(found->second.line) + " of " + found->second.path;
                return false;
            }
        }
        read.emplace(std::make_pair(label, position), place);
    }
    // merge moves over entries whose key is not yet present; the lookups above made sure that this
    // holds for all of them.
    map->merge(read);
    return true;
}

// The map sorts by label and then position, so comparing neighbours is enough, even when a label
// is spread over several files.
bool check_map_order(const ScanMap& map, std::string& error)
{
    const std::pair<const std::pair<int, int>, MapPlace>* before = nullptr;
    for (const auto& entry : map) {
        // The first entry of a label has no predecessor to compare with. Equal cM pass: 10.0,
        // 10.0, 12.5 is accepted, while 10.0, 9.5 is refused.
        if (before != nullptr && before->first.first == entry.first.first && entry.second.cm < before->second.cm) {
            const auto& [label, position] = entry.first;
            error = entry.second.path + " line " + std::to_string(entry.second.line) + ": " +
                    position_name(label, position) + " is at " + number_text("%g", entry.second.cm) +
                    " cM, below the " + number_text("%g", before->second.cm) + " cM of position " +
                    std::to_string(before->first.second) + " (line " + std::to_string(before->second.line) +
                    (before->second.path != entry.second.path ? " of " + before->second.path : std::string()) +
                    "); the cM must not decrease along a label";
            return false;
        }
        before = &entry;
    }
    return true;
}

// After a failure the positions before the one named already have their cM, but has_map stays as
// it was.
bool place_on_map(const ScanMap& map, ScanResults* results, std::string& error)
{
    for (ScanPosition& p : results->positions) {
        auto found = map.find({p.label, p.position});
        if (found == map.end()) {
            error = results->scans[p.scan].lrt_path + " line " + std::to_string(p.lrt_line) + ": " +
                    position_name(p.label, p.position) + " is on no map";
            return false;
        }
        p.cm = found->second.cm;
    }
    // Set last, because label_scans takes this flag as leave to use cm in place of the position
    // counter.
    results->has_map = true;
    return true;
}
