// Reading tvcscan's null model summary.
#include "report/null_summary_file.h"

#include <algorithm>
#include <cmath>

#include "io/text_input.h"
#include "report/text_lines.h"

// Reads the file in one forward pass, with i carried from stage to stage: leading # lines become
// facts, the fixed header must follow, and every line after it becomes a row. Results are appended
// as they are read, so after a failure summary holds whatever preceded the bad line.
bool read_null_summary(const std::string& path, NullSummaryFile* summary, std::string& error)
{
    TextFile file;
    if (!read_text_file(path, &file, error))
        return false;
    std::size_t i = 0;
    for (; i < file.lines.size() && file.lines[i].tokens[0] == "#"; i++) {
        const TextLine& line = file.lines[i];
        if (line.tokens.size() < 3) {
            error = line_place(file, line) + "expected \"# name value\"";
            return false;
        }
        std::string value(line.tokens[2]);
        // The value's words are joined by single spaces, whatever spacing the file had.
        for (std::size_t t = 3; t < line.tokens.size(); t++)
            value += " " + std::string(line.tokens[t]);
        summary->facts.emplace_back(std::string(line.tokens[1]), value);
    }
    static const char* const kHeader[4] = {"PARAMETER", "ESTIMATE", "SE", "WALD_P"};
    // The count is tested first because std::equal would read past kHeader on a longer line.
    if (i >= file.lines.size() || file.lines[i].tokens.size() != 4 ||
        !std::equal(file.lines[i].tokens.begin(), file.lines[i].tokens.end(), kHeader)) {
        error = path + ": not a tvcscan null model summary (no header PARAMETER ESTIMATE SE WALD_P after its comment "
                       "lines)";
        return false;
    }
    for (i++; i < file.lines.size(); i++) {
        const TextLine& line = file.lines[i];
        bool fine = line.tokens.size() == 4;
        // Starts at 1, as the parameter's name may be any word. Numbers are only checked here; the
        // row keeps their text.
        for (std::size_t t = 1; fine && t < 4; t++) {
            double v = 0.0;
            fine = line.tokens[t] == "NA" || (parse_number(line.tokens[t], &v) && std::isfinite(v));
        }
        if (!fine) {
            error = line_place(file, line) + "expected a parameter and three numbers (or NA)";
            return false;
        }
        summary->rows.push_back({std::string(line.tokens[0]), std::string(line.tokens[1]), std::string(line.tokens[2]),
                                 std::string(line.tokens[3])});
    }
    return true;
}
