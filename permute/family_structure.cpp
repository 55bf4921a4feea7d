// Family structures: second pair coefficients of the first position, read in
// the process from the gzip pair file, and the numbering of distinct
// (size, matrix) structures.
#include "permute/family_structure.h"

#include <cmath>
#include <map>
#include <string_view>

#include "io/gzip_input.h"
#include "io/text_input.h"
#include "model/state.h"

namespace {

constexpr std::size_t kReadChunk = 1 << 16;

// The whole decompressed text of a gzip file, read as the scan reads its
// pair files: data that are not gzip, a stream that ends early, a failed
// check and trailing bytes are errors.
bool read_gzip_text(const std::string& path, std::string& text, std::string& error)
{
    GzipInput in;
    std::string why;
    if (!open_gzip_input(path, &in, why)) {
        error = "cannot open the pair file " + path + ": " + why;
        return false;
    }
    text.clear();
    std::vector<char> chunk(kReadChunk);
    for (;;) {
        long n = read_gzip_input(&in, chunk.data(), chunk.size());
        if (n < 0) {
            error = "the pair file " + path + " cannot be read: " + in.error;
            return false;
        }
        if (n == 0)
            return true;
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

// The next token of text from *at on, empty at the end.
std::string_view next_token(const std::string& text, std::size_t* at)
{
    std::size_t i = *at;
    while (i < text.size() && is_token_space(text[i]))
        i++;
    std::size_t start = i;
    while (i < text.size() && !is_token_space(text[i]))
        i++;
    *at = i;
    return std::string_view(text).substr(start, i - start);
}

const char* const kFieldNames[4] = {"first individual identifier", "second individual identifier",
                                    "IBD proportion", "second pair coefficient"};

}  // namespace

bool read_second_coefficients(const std::string& path, int** map, int map_size,
                              std::vector<std::vector<double>>& coefficients, std::string& error)
{
    std::string text;
    if (!read_gzip_text(path, text, error))
        return false;

    coefficients.assign(static_cast<std::size_t>(En), {});
    std::vector<std::vector<char>> seen(static_cast<std::size_t>(En));
    for (int f = 1; f <= En; f++) {
        std::size_t cells = static_cast<std::size_t>(Eki[f]) * static_cast<std::size_t>(Eki[f]);
        coefficients[f - 1].assign(cells, 0.0);
        seen[f - 1].assign(cells, 0);
    }

    std::size_t at = 0;
    for (long record = 1;; record++) {
        long long id[2] = {0, 0};
        double value[2] = {0.0, 0.0};
        int fields = 0;
        for (; fields < 4; fields++) {
            std::string_view token = next_token(text, &at);
            if (token.empty())
                break;
            bool ok = fields < 2 ? parse_integer(token, &id[fields]) : parse_number(token, &value[fields - 2]);
            if (!ok) {
                error = path + ": record " + std::to_string(record) + ": the " + kFieldNames[fields] + " " +
                        quoted_token(token) + " is not " + (fields < 2 ? "an integer" : "a number");
                return false;
            }
        }
        if (fields == 0)
            break;
        if (fields < 4) {
            error = path + ": record " + std::to_string(record) + ": the file ends inside the record (a record holds four numbers)";
            return false;
        }
        if (!std::isfinite(value[1])) {
            error = path + ": record " + std::to_string(record) + ": the second pair coefficient is not a finite number";
            return false;
        }
        // Pairs of individuals outside the data, or across two families, are
        // no part of any family's matrix, as in the scan.
        if (id[0] < 1 || id[0] > map_size || id[1] < 1 || id[1] > map_size)
            continue;
        int f = map[id[0]][1];
        if (f == 0 || map[id[1]][1] != f)
            continue;
        std::size_t k = static_cast<std::size_t>(Eki[f]);
        std::size_t a = static_cast<std::size_t>(map[id[0]][2]) - 1;
        std::size_t b = static_cast<std::size_t>(map[id[1]][2]) - 1;
        std::vector<double>& cells = coefficients[f - 1];
        if (seen[f - 1][a * k + b] && cells[a * k + b] != value[1]) {
            error = path + ": record " + std::to_string(record) + ": the pair " + std::to_string(id[0]) + " " +
                    std::to_string(id[1]) + " has a second record with another second pair coefficient";
            return false;
        }
        cells[a * k + b] = value[1];
        cells[b * k + a] = value[1];
        seen[f - 1][a * k + b] = 1;
        seen[f - 1][b * k + a] = 1;
    }

    for (int f = 1; f <= En; f++) {
        std::size_t k = static_cast<std::size_t>(Eki[f]);
        for (std::size_t a = 0; a < k; a++) {
            if (!seen[f - 1][a * k + a]) {
                error = path + ": family " + std::to_string(f) + ", member " + std::to_string(a + 1) +
                        " (identifier " + std::to_string(Eid[f][static_cast<int>(a) + 1]) +
                        ") has no self pair";
                return false;
            }
        }
    }
    return true;
}

int number_structures(const std::vector<std::vector<double>>& coefficients, std::vector<int>& structure_of)
{
    // The size is part of the key through the matrix's number of cells.
    std::map<std::vector<double>, int> number;
    structure_of.assign(coefficients.size(), 0);
    for (std::size_t f = 0; f < coefficients.size(); f++) {
        auto found = number.emplace(coefficients[f], static_cast<int>(number.size()));
        structure_of[f] = found.first->second;
    }
    return static_cast<int>(number.size());
}
