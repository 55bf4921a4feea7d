// IBD input per position: the mibd file header and listed names, the map from
// individual identifiers to (family, member), and the pair records of each
// position's IBD pair file, read into its pair matrices.
#include "input/ibd_input.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "io/gzip_input.h"
#include "io/text_input.h"
#include "numerics/arrays.h"

namespace {

// The suffix dropped from a listed name to give the name in the message
// callers know for a pair file that cannot be read.
constexpr std::size_t kSuffixLength = 3;

const char* const kFieldNames[4] = {
    "first individual identifier",
    "second individual identifier",
    "IBD proportion",
    "second pair coefficient",
};

// A pair value the model can use: a proportion of alleles shared lies in
// [0, 1]; the second coefficient scales a covariance and cannot be negative.
// On a bad value returns false with the fault in problem.
bool check_pair_value(int field, std::string_view token, double value, std::string& problem)
{
    const char* why = nullptr;
    if (!std::isfinite(value))
        why = "is not a finite number";
    else if (field == 2 && (value < 0.0 || value > 1.0))
        why = "is outside [0, 1]";
    else if (field == 3 && value < 0.0)
        why = "is negative";
    if (why == nullptr)
        return true;
    problem = std::string("the ") + kFieldNames[field] + " '" + shown_token(token) + "' " + why;
    return false;
}

std::string number_text(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

bool read_pair_records(const RunData& run, TokenReader& reader, int** map, int map_size, double** sigma_m,
                       double** sigma_p, PairLoad* load, std::string& problem)
{
    // Every pair starts at 0 at every position: what an earlier position's
    // file set must not pass for this one's.
    std::vector<long>& written = load->written;
    std::vector<long>& start = load->cell_start;
    if (start.size() != static_cast<std::size_t>(run.En) + 2) {
        start.assign(static_cast<std::size_t>(run.En) + 2, 0);
        for (int f = 1; f <= run.En; f++)
            start[f + 1] = start[f] + static_cast<long>(run.Eki[f]) * run.Eki[f];
    }
    written.assign(static_cast<std::size_t>(start[run.En + 1]), 0);
    for (int f = 1; f <= run.En; f++) {
        long cells = static_cast<long>(run.Eki[f]) * run.Eki[f];
        for (long c = 1; c <= cells; c++) {
            sigma_m[f][c] = 0.0;
            sigma_p[f][c] = 0.0;
        }
    }
    load->missing_pairs = 0;

    long record = 0;
    for (;;) {
        long long id[2] = {0, 0};
        double value[2] = {0.0, 0.0};
        int fields = 0;
        std::string_view token;
        long long record_line = 0;
        for (; fields < 4; fields++) {
            if (!reader.next(&token)) {
                if (reader.too_long) {
                    problem = "record " + std::to_string(record + 1) + ": the " + kFieldNames[fields] + " " +
                              too_long_text(token);
                    return false;
                }
                break;
            }
            if (fields == 0)
                record_line = reader.token_line;
            bool ok = fields < 2 ? parse_integer(token, &id[fields])
                                 : parse_number(token, &value[fields - 2]);
            if (!ok) {
                problem = "record " + std::to_string(record + 1) + ": the " + kFieldNames[fields] +
                          " '" + shown_token(token) + "' is not " +
                          (fields < 2 ? "an integer" : "a number");
                return false;
            }
            if (fields >= 2 && !check_pair_value(fields, token, value[fields - 2], problem)) {
                problem = "record " + std::to_string(record + 1) + ": " + problem;
                return false;
            }
        }
        if (reader.failed) {
            problem.clear();  // the source says why
            return false;
        }
        if (fields == 0)
            break;  // the file ends between records
        record++;
        if (fields < 4) {
            problem = "record " + std::to_string(record) + ": the file ends inside the record, after the " +
                      kFieldNames[fields - 1] + " (a record holds four numbers)";
            return false;
        }

        // An individual shares both of its alleles with itself: a self pair
        // of any other proportion is a damaged record, whoever it names.
        if (id[0] == id[1] && value[0] != 1.0) {
            problem = "record " + std::to_string(record) + " (line " + std::to_string(record_line) +
                      "): the self pair " + std::to_string(id[0]) + " " +
                      std::to_string(id[1]) + " has IBD proportion " + number_text(value[0]) +
                      "; an individual shares all of its alleles with itself, so it must be 1";
            return false;
        }

        // Identifiers the map does not cover belong to nobody in the
        // phenotype data, just as those mapped to family 0.
        if (id[0] < 1 || id[0] > map_size || id[1] < 1 || id[1] > map_size)
            continue;
        int f1 = map[id[0]][1];
        int f2 = map[id[1]][1];
        if (f1 == 0 || f2 == 0)
            continue;
        // A pair across two families has no cell in either family's matrix;
        // indexing family f1 with the other member's index would overwrite
        // an unrelated pair.
        if (f2 != f1)
            continue;
        int a = map[id[0]][2];
        int b = map[id[1]][2];
        int k = run.Eki[f1];
        long ab = static_cast<long>(a - 1) * k + b;
        long ba = static_cast<long>(b - 1) * k + a;
        long& first = written[static_cast<std::size_t>(start[f1] + ab - 1)];
        if (first != 0) {
            // A repeat must agree with the record it repeats; which of two
            // different values holds cannot be told.
            if (sigma_m[f1][ab] != value[0] || sigma_p[f1][ab] != value[1]) {
                problem = "record " + std::to_string(record) + ": the pair " + std::to_string(id[0]) + " " +
                          std::to_string(id[1]) + " has IBD proportion " + number_text(value[0]) +
                          " and second pair coefficient " + number_text(value[1]) + ", but record " +
                          std::to_string(first) + " gave it " + number_text(sigma_m[f1][ab]) + " and " +
                          number_text(sigma_p[f1][ab]);
                return false;
            }
            continue;
        }
        first = record;
        written[static_cast<std::size_t>(start[f1] + ba - 1)] = record;
        sigma_m[f1][ab] = value[0];
        sigma_m[f1][ba] = value[0];
        sigma_p[f1][ab] = value[1];
        sigma_p[f1][ba] = value[1];
    }

    // Each member's own pair holds its diagonal, which nothing else can stand
    // in for; an unrelated pair may be left out of a file and counts as 0.
    for (int f = 1; f <= run.En; f++) {
        int k = run.Eki[f];
        for (int a = 1; a <= k; a++) {
            if (written[static_cast<std::size_t>(start[f] + static_cast<long>(a - 1) * k + a - 1)] == 0) {
                problem = "family " + std::to_string(f) + ", member " + std::to_string(a) + " (identifier " +
                          std::to_string(run.Eid[f][a]) + ") has no self pair record";
                return false;
            }
            for (int b = a + 1; b <= k; b++)
                if (written[static_cast<std::size_t>(start[f] + static_cast<long>(a - 1) * k + b - 1)] == 0)
                    load->missing_pairs++;
        }
    }
    return true;
}

bool open_mibd(const char* path, FILE** mibd, MibdHeader* header, std::string& error)
{
    *mibd = nullptr;
    File file(std::fopen(path, "r"));
    if (!file) {
        error = std::string("Fail to read the mibd file ") + path + "!";
        return false;
    }

    static const char* const names[4] = {"scan label", "first position", "last position", "map size"};
    int* fields[4] = {&header->label, &header->first, &header->last, &header->map_size};
    const std::string prefix = std::string(path) +
        ": the header must be four integers (scan label, first position, last position, map size), but ";
    std::string word;
    for (int i = 0; i < 4; i++) {
        if (!read_token(file.get(), word)) {
            // A path that opens but cannot be read (a folder, say) is a file
            // that cannot be read, not a short one.
            if (token_too_long(word))
                error = prefix + "the " + names[i] + " " + too_long_text(word);
            else if (std::ferror(file.get()))
                error = std::string("Fail to read the mibd file ") + path + "!";
            else
                error = prefix + "the file ends before the " + names[i];
            return false;
        }
        switch (parse_int(word, fields[i])) {
        case IntParse::ok:
            break;
        case IntParse::malformed:
            error = prefix + "the " + names[i] + " '" + shown_token(word) + "' is not an integer";
            return false;
        case IntParse::out_of_range:
            error = prefix + "the " + names[i] + " " + shown_token(word) + " is out of range";
            return false;
        }
    }
    // Every individual needs a place in the map, so a map without rows can
    // never serve; saying so now leaves the output files untouched.
    if (header->map_size < 1) {
        error = std::string(path) + ": the map size " + std::to_string(header->map_size) +
                " in the header must be at least 1";
        return false;
    }
    *mibd = file.release();
    return true;
}

bool check_identifiers(const RunData& run, int map_size, const std::string& pheno_name, const char* mibd_path,
                       std::string& error)
{
    int record = 0;
    for (int f = 1; f <= run.En; f++) {
        for (int j = 1; j <= run.Eki[f]; j++) {
            record++;
            int id = run.Eid[f][j];
            if (id < 1 || id > map_size) {
                error = pheno_name + ": record " + std::to_string(record) + " (family " +
                        std::to_string(f) + ", member " + std::to_string(j) + "): the individual identifier " +
                        std::to_string(id) + " lies outside the individual map, 1.." + std::to_string(map_size) +
                        " by the map size in " + mibd_path;
                return false;
            }
        }
    }
    return true;
}

int** build_individual_map(const RunData& run, int map_size)
{
    int** map = imatrix(1, map_size, 1, 2);
    for (int id = 1; id <= map_size; id++) {
        map[id][1] = 0;
        map[id][2] = 0;
    }
    // A repeated identifier ends up with its last occurrence.
    for (int f = 1; f <= run.En; f++) {
        for (int j = 1; j <= run.Eki[f]; j++) {
            int id = run.Eid[f][j];
            if (id >= 1 && id <= map_size) {
                map[id][1] = f;
                map[id][2] = j;
            }
        }
    }
    return map;
}

bool read_listed_name(FILE* mibd, const char* mibd_path, int position, std::string& listed,
                      std::string& error)
{
    if (!read_token(mibd, listed, kMaxPathTokenLength)) {
        if (token_too_long(listed, kMaxPathTokenLength))
            error = std::string(mibd_path) + ": the name for position " + std::to_string(position) + " " +
                    too_long_text(listed, kMaxPathTokenLength);
        else if (std::ferror(mibd))
            error = std::string(mibd_path) + ": the name for position " + std::to_string(position) +
                    " cannot be read (" + std::strerror(errno) + ")";
        else
            error = std::string(mibd_path) + ": the name for position " + std::to_string(position) +
                    " is missing; the file ends early";
        return false;
    }
    if (listed.size() <= kSuffixLength) {
        error = std::string(mibd_path) + ": the name '" + shown_token(listed) + "' listed for position " +
                std::to_string(position) +
                " is too short: dropping its last three characters leaves no file name";
        return false;
    }
    return true;
}

bool read_listed_names(FILE* mibd, const char* mibd_path, const MibdHeader& header,
                       std::vector<std::string>& names, std::string& error)
{
    names.clear();
    std::string listed;
    // A wider counter, so that a last position of INT_MAX ends the loop.
    for (long long counter = header.first; counter <= header.last; counter++) {
        if (!read_listed_name(mibd, mibd_path, static_cast<int>(counter), listed, error))
            return false;
        names.push_back(listed);
    }
    return true;
}

bool open_scan_pairs(const RunData& run, const std::string& mibd_path, const std::string& pheno_name,
                     ScanPairs* pairs, std::string& error)
{
    pairs->mibd_path = mibd_path;
    const char* path = pairs->mibd_path.c_str();
    return open_mibd(path, &pairs->mibd, &pairs->header, error) &&
           check_identifiers(run, pairs->header.map_size, pheno_name, path, error) &&
           read_listed_names(pairs->mibd, path, pairs->header, pairs->listed, error);
}

std::string pair_file_place(const std::string& listed, int position, const char* mibd_path)
{
    return listed + " (listed for position " + std::to_string(position) + " in " + mibd_path + ")";
}

std::vector<RunInput> data_set_inputs(const std::string& info_path, const std::string& pheno_path,
                                      const std::string& mibd_path, const MibdHeader& header,
                                      const std::vector<std::string>& listed)
{
    std::vector<RunInput> inputs = {
        {info_path, "the phenotype information file " + info_path},
        {pheno_path, "the phenotype file " + pheno_path},
        {mibd_path, "the mibd file " + mibd_path},
    };
    for (std::size_t k = 0; k < listed.size(); k++) {
        int position = static_cast<int>(header.first + static_cast<long long>(k));
        inputs.push_back({listed[k], "the IBD pair file " + pair_file_place(listed[k], position, mibd_path.c_str())});
    }
    return inputs;
}

bool load_pair_file(const RunData& run, const std::string& listed, const char* mibd_path, int position, int** map,
                    int map_size, double** sigma_m, double** sigma_p, PairLoad* load,
                    std::string& error, std::string& cause)
{
    cause.clear();
    const std::string place = pair_file_place(listed, position, mibd_path);
    // The name callers have always been shown for a pair file that cannot be read.
    const std::string unreadable = "Fail to read the mibd file " + listed.substr(0, listed.size() - kSuffixLength) + "!";
    GzipInput gz;
    std::string why;
    if (!open_gzip_input(listed, &gz, why)) {
        error = unreadable;
        cause = "IBD pair file " + place + " cannot be opened: " + why;
        return false;
    }
    TokenReader reader(read_gzip_input, &gz);
    std::string problem;
    if (!read_pair_records(run, reader, map, map_size, sigma_m, sigma_p, load, problem)) {
        if (reader.failed) {
            error = unreadable;
            cause = "IBD pair file " + place + " cannot be read: " + gz.error;
        } else {
            error = "IBD pair file " + place + ", " + problem;
        }
        return false;
    }
    return true;
}

bool load_position_pairs(const RunData& run, FILE* mibd, const char* mibd_path, int position, int** map, int map_size,
                         double** sigma_m, double** sigma_p, PairLoad* load, std::string& error, std::string& cause)
{
    cause.clear();
    std::string listed;
    if (!read_listed_name(mibd, mibd_path, position, listed, error))
        return false;
    return load_pair_file(run, listed, mibd_path, position, map, map_size, sigma_m, sigma_p, load, error, cause);
}

std::string missing_pairs_summary(long pairs, long positions)
{
    return "tvcscan: " + std::to_string(pairs) + " within-family pair" + (pairs == 1 ? "" : "s") +
           " had no record in the IBD pair files, at " + std::to_string(positions) + " position" +
           (positions == 1 ? "" : "s") + "; each was taken as 0 (unrelated)";
}
