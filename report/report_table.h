// The results table: one row per position of every scan, tab-separated,
// with a header of upper-case column names.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "report/scan_results.h"

// A column: its header name and the text of its cell in a row (an index into
// ScanResults::positions). Further analyses add columns to the standard ones.
struct TableColumn {
    std::string name;
    std::function<std::string(const ScanResults&, std::size_t)> cell;
};

// LABEL POS CM LRT LOD PVALUE BETA_1..BETA_p S2M S2P H2_LOCUS H2_POLY.
std::vector<TableColumn> standard_columns(const ScanResults& results);

// The header line and one line per position, in the order the positions
// were read, with columns separated by tabs.
std::string table_text(const ScanResults& results, const std::vector<TableColumn>& columns);

// Cell formats: "%.6f" as in the result files, p-values with six
// significant digits so that small ones keep them, cM in the shortest form
// that reads back as the same number, and "NA" where there is no value.
std::string fixed_cell(double value);
// One number in a printf format that takes one double, such as "%.3f".
std::string number_text(const char* format, double value);
std::string p_value_cell(double p);
std::string cm_cell(double cm);
extern const char* const kMissingCell;
