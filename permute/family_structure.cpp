// Family structures: second pair coefficients of the first position, read
// as the scan reads its pair files, and the numbering of distinct (size,
// matrix) structures.
#include "permute/family_structure.h"

#include <map>

#include "input/ibd_input.h"

bool read_second_coefficients(const RunData& run, const std::string& listed, const std::string& mibd_path,
                              int position, int** map, int map_size, std::vector<std::vector<double>>& coefficients,
                              std::string& error)
{
    // Each family's k * k cells at 1.. of a row of its own, as the scan's
    // pair matrices hold them, without the rows of the largest family's
    // size that those give every family.
    const std::size_t rows = static_cast<std::size_t>(run.En) + 1;
    std::vector<std::vector<double>> ibd(rows), second(rows);
    std::vector<double*> ibd_rows(rows), second_rows(rows);
    for (int f = 1; f <= run.En; f++) {
        std::size_t cells = static_cast<std::size_t>(run.Eki[f]) * static_cast<std::size_t>(run.Eki[f]);
        ibd[f].assign(cells + 1, 0.0);
        second[f].assign(cells + 1, 0.0);
        ibd_rows[f] = ibd[f].data();
        second_rows[f] = second[f].data();
    }
    PairLoad load;
    std::string cause;
    if (!load_pair_file(run, listed, mibd_path.c_str(), position, map, map_size, ibd_rows.data(), second_rows.data(),
                        &load, error, cause)) {
        // Why a file could not be opened or read says more than the line
        // the scan shows first.
        if (!cause.empty())
            error = cause;
        return false;
    }
    coefficients.assign(static_cast<std::size_t>(run.En), {});
    for (int f = 1; f <= run.En; f++)
        coefficients[f - 1].assign(second[f].begin() + 1, second[f].end());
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
