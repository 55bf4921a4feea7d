// tvcreport from its options to its files and console lines: the report is
// loaded and checked whole, rendered in memory, and only then written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/genome_wide.h"
#include "io/output_paths.h"
#include "report/family_shares_report.h"
#include "report/lod_plot.h"
#include "io/output_files.h"
#include "report/plot_canvas.h"
#include "report/null_summary_file.h"
#include "report/report_names.h"
#include "report/report_options.h"
#include "report/report_table.h"
#include "report/scan_results.h"
#include "report/support_interval.h"

struct Report {
    ScanResults results;
    std::vector<LabelScan> labels;
    std::vector<TableColumn> columns;
    std::vector<LodThreshold> thresholds;
    std::size_t transform_row = 0;  // the highest peak of all labels
    std::string table_comments;     // lines above the table's header, each "# ..."
    int null_replicates = 0;        // replicates behind the genome-wide values
    NullMaxima null_maxima;         // with --null-maxima
    // With replicates but one label: why there is no suggestive threshold.
    std::string no_suggestive;
    ReportNames names;
    NullSummaryFile null_summary;  // with --null-summary
    // With --per-family: the shares at each label's peak, in the order of
    // labels, and which of them is the highest peak.
    std::vector<PositionShares> peak_shares;
    std::size_t top_shares = 0;
    ReportOptions options;  // as given, for the page's account of the run
};

// Reads the maps and the scans and works out peaks, columns and thresholds;
// false with one line naming the file and line of the first fault.
bool load_report(const ReportOptions& options, Report* report, std::string& error);

// With the null maxima file at path: the GENOMEWIDE_P column, the two
// genome-wide thresholds as the table's comment lines and as the plot's
// lines in place of the fixed ones. False with one line naming the fault.
bool add_genome_wide(const std::string& path, Report* report, std::string& error);

// The plots as PNG or SVG bytes (an SVG as text to inline, too).
bool render_lod_plot(const Report& report, ImageFormat format, std::string* bytes, std::string& error);
bool render_transform_plot(const Report& report, ImageFormat format, std::string* bytes, std::string& error);
bool render_share_plot(const Report& report, ImageFormat format, std::string* bytes, std::string& error);
// The genome-wide LOD plot, drawn when the report has several labels.
bool render_genome_plot(const Report& report, ImageFormat format, std::string* bytes, std::string& error);
// The LOD plot of one label alone, for the page's plot per chromosome.
bool render_label_lod_plot(const Report& report, std::size_t label_index, ImageFormat format, std::string* bytes,
                           std::string& error);

// The position of a row as the report names it: "label 1, position 3 (25 cM)",
// or "chromosome 7, position 3 (25 cM)" when the names say so.
std::string position_words(const Report& report, std::size_t row);

// Every file of the report under prefix, rendered.
bool report_outputs(const Report& report, const std::string& prefix, std::vector<OutputFile>* files,
                    std::string& error);

// Every file the options name for reading, as an error line names it.
std::vector<RunInput> report_inputs(const ReportOptions& options);

// How many positions the report holds, label by label with their range,
// and whether they were checked against the scans' mibd files.
std::string positions_summary(const Report& report);

// Per label its peak and 1-LOD support interval, one line each.
std::string peak_lines(const Report& report);

// The whole program after its command line: exit status 0, or 1 after one
// line on standard error with nothing written.
int run_report(const ReportOptions& options);
