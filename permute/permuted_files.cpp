// The files of a null replicate: moved phenotype records and the
// information file that names them.
#include "permute/permuted_files.h"

#include <cstdio>

#include "io/text_input.h"

// Counts tokens rather than lines: each member takes the next info.columns tokens, family after
// family in the order of info.sizes, the layout by which permuted_phenotypes finds a record. On
// failure records keeps what was read so far.
bool read_record_tokens(const PhenotypeInfo& info, std::vector<std::vector<std::string>>& records,
                        std::string& error)
{
    File in(std::fopen(info.pheno_path.c_str(), "r"));
    if (!in) {
        error = "cannot open the phenotype file " + info.pheno_path;
        return false;
    }
    records.clear();
    long record = 0;
    for (int size : info.sizes) {
        for (int j = 0; j < size; j++) {
            // Runs on across families, from 1: with sizes 3 and 2, the second family's first
            // member is record 4 in an error line.
            record++;
            std::vector<std::string> tokens(static_cast<std::size_t>(info.columns));
            for (std::string& token : tokens) {
                if (!read_token(in.get(), token)) {
                    error = info.pheno_path + ": record " + std::to_string(record) +
                            (token_too_long(token) ? ": a field " + too_long_text(token) : " cannot be read");
                    return false;
                }
            }
            records.push_back(std::move(tokens));
        }
    }
    return true;
}

std::string permuted_phenotypes(const PhenotypeInfo& info, const std::vector<std::vector<std::string>>& records,
                                const std::vector<int>& source)
{
    // First record of each family.
    std::vector<std::size_t> first(info.sizes.size() + 1, 0);
    // Running sums of the sizes: 3, 2 and 4 give 0, 3, 5 and 9, the last being the total.
    for (std::size_t f = 0; f < info.sizes.size(); f++)
        first[f + 1] = first[f] + static_cast<std::size_t>(info.sizes[f]);

    const std::size_t id = static_cast<std::size_t>(info.id_column) - 1;
    std::string out;
    for (std::size_t f = 0; f < info.sizes.size(); f++) {
        std::size_t from = first[static_cast<std::size_t>(source[f])];
        // Family f's size bounds the source family's records too, so source may only pair families
        // of equal size; shuffle_families keeps to this because the structure numbers tell sizes
        // apart.
        for (std::size_t j = 0; j < static_cast<std::size_t>(info.sizes[f]); j++) {
            const std::vector<std::string>& moved = records[from + j];
            const std::vector<std::string>& own = records[first[f] + j];
            for (std::size_t c = 0; c < moved.size(); c++) {
                if (c > 0)
                    out += ' ';
                // With the identifier in column 2, moved record 7 12 1.5 and own record 3 4 0.2
                // give 7 4 1.5.
                out += c == id ? own[c] : moved[c];
            }
            out += '\n';
        }
    }
    return out;
}

std::string information_text(const PhenotypeInfo& info, const std::string& pheno_path)
{
    std::string out = pheno_path + "\n" + std::to_string(info.sizes.size()) + "\n";
    for (std::size_t f = 0; f < info.sizes.size(); f++)
        out += std::to_string(info.sizes[f]) + (f + 1 < info.sizes.size() ? " " : "\n");
    // The covariate count comes before the covariate columns, so a reader can tell where they end
    // and the identifier column follows: 6 columns, trait 4, covariates 5 and 6 and identifier 1
    // give 6 4 2 5 6 1.
    out += std::to_string(info.columns) + " " + std::to_string(info.trait_column) + " " +
           std::to_string(info.covariates.size());
    for (int c : info.covariates)
        out += " " + std::to_string(c);
    out += " " + std::to_string(info.id_column) + "\n";
    return out;
}
