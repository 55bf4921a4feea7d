// The results table of one or several scans.
#include "report/report_table.h"

#include <charconv>
#include <cstdio>

#include "report/lod_score.h"

// Formats numbers as table cells and builds the results table as one string. standard_columns
// pairs each header with a function that makes its cell from the results and a row index, and
// table_text calls these functions row by row. The columns hold no data, so callers can rename or
// append some before the text is made.
const char* const kMissingCell = "NA";

std::string number_text(const char* format, double value)
{
    char buf[64];
    // Text beyond 63 characters is cut off, never written past the buffer.
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::string fixed_cell(double value)
{
    return number_text("%.6f", value);
}

std::string p_value_cell(double p)
{
    // 0.0000123456789 becomes 1.23457e-05, where six decimals would leave 0.000012.
    return number_text("%.6g", p);
}

std::string cm_cell(double cm)
{
    char buf[64];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, cm);
    // to_chars writes no terminating zero, so the end pointer sets the length. The shortest form
    // of a double fits easily in 64 characters.
    return std::string(buf, r.ptr);
}

namespace {

const ScanPosition& at(const ScanResults& r, std::size_t k)
{
    return r.positions[k];
}

// Share of the variance of the transformed trait, s2m + s2p + 1 with the
// residual variance fixed at 1, that a component holds.
double variance_share(double component, const ScanPosition& p)
{
    // With s2m 0.5 and s2p 0.5 the total is 2, so each holds 0.25.
    return component / (p.s2m + p.s2p + 1.0);
}

}  // namespace

std::vector<TableColumn> standard_columns(const ScanResults& results)
{
    std::vector<TableColumn> columns = {
        {"LABEL", [](const ScanResults& r, std::size_t k) { return std::to_string(at(r, k).label); }},
        {"POS", [](const ScanResults& r, std::size_t k) { return std::to_string(at(r, k).position); }},
        {"CM",
         [](const ScanResults& r, std::size_t k) { return r.has_map ? cm_cell(at(r, k).cm) : std::string(kMissingCell); }},
        {"LRT", [](const ScanResults& r, std::size_t k) { return fixed_cell(at(r, k).lrt); }},
        {"LOD", [](const ScanResults& r, std::size_t k) { return fixed_cell(lod_from_lrt(at(r, k).lrt)); }},
        {"PVALUE", [](const ScanResults& r, std::size_t k) { return p_value_cell(mixture_p_value(at(r, k).lrt)); }},
    };
    for (int i = 0; i < results.covariates; i++) {
        // The header counts from 1 and beta from 0. The index is captured by value because the
        // loop variable is gone when the cell is made.
        columns.push_back({"BETA_" + std::to_string(i + 1),
                           [i](const ScanResults& r, std::size_t k) { return fixed_cell(at(r, k).beta[i]); }});
    }
    columns.push_back({"S2M", [](const ScanResults& r, std::size_t k) { return fixed_cell(at(r, k).s2m); }});
    columns.push_back({"S2P", [](const ScanResults& r, std::size_t k) { return fixed_cell(at(r, k).s2p); }});
    columns.push_back({"H2_LOCUS", [](const ScanResults& r, std::size_t k) {
                           return fixed_cell(variance_share(at(r, k).s2m, at(r, k)));
                       }});
    columns.push_back({"H2_POLY", [](const ScanResults& r, std::size_t k) {
                           return fixed_cell(variance_share(at(r, k).s2p, at(r, k)));
                       }});
    return columns;
}

std::string table_text(const ScanResults& results, const std::vector<TableColumn>& columns)
{
    std::string text;
    for (std::size_t c = 0; c < columns.size(); c++)
        text += (c ? "\t" : "") + columns[c].name;
    text += '\n';
    // Without positions the text is the header line alone.
    for (std::size_t k = 0; k < results.positions.size(); k++) {
        for (std::size_t c = 0; c < columns.size(); c++) {
            if (c)
                text += '\t';
            text += columns[c].cell(results, k);
        }
        text += '\n';
    }
    return text;
}
