// tvcscan's summary of the null model (its --null-summary file), read back
// for the report's page.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct NullSummaryFile {
    // The comment lines as "# key value": label, position, families, …
    std::vector<std::pair<std::string, std::string>> facts;
    // PARAMETER ESTIMATE SE WALD_P, one row each, as written.
    std::vector<std::vector<std::string>> rows;
};

// Reads the file; false with one line naming the file and line when it is
// not such a summary.
bool read_null_summary(const std::string& path, NullSummaryFile* summary, std::string& error);
