// Loading, rendering and writing a report.
#include "report/report_run.h"

#include <algorithm>
#include <cstdio>

#include "report/lod_score.h"
#include "report/genome_plot.h"
#include "report/report_page.h"
#include "report/report_table.h"
#include "report/transform_plot.h"

// Turns the options of a run into the report's files and console lines. load_report fills one
// Report from the input files, report_outputs renders it into byte strings in memory, and
// run_report checks the output paths, writes the files and prints a summary. A failing step
// returns false with its reason in error, and that ends the run. Row numbers tie the parts
// together: a LabelScan holds indices into results.positions, and transform_row is one such index.
// The loading order matters, since peaks need the complete scans and genome-wide values need the
// peaks.
bool load_report(const ReportOptions& options, Report* report, std::string& error)
{
    ScanMap map;
    for (const std::string& path : options.map_paths) {
        if (!read_map(path, &map, error))
            return false;
    }
    // The order is checked once over the maps of all files together, not file by file.
    if (!check_map_order(map, error))
        return false;
    for (const auto& [lrt, trans] : options.scans) {
        if (!read_scan(lrt, trans, &report->results, error))
            return false;
    }
    // A scan that stopped early holds whole positions, but fewer than its
    // mibd file lists.
    for (const std::string& path : options.mibd_paths) {
        // A fresh range for each mibd file, compared with the results of all scans, so this has to
        // come after the last scan is read.
        MibdRange range;
        if (!read_mibd_range(path, &range, error) || !check_scan_positions(report->results, range, error))
            return false;
    }
    if (!options.map_paths.empty() && !place_on_map(map, &report->results, error))
        return false;
    for (const std::string& path : options.names_paths)
        if (!read_names_file(path, &report->names, error, !options.trait.empty()))
            return false;
    // Set after the names files are read, so a trait given in the options wins over one from a
    // file.
    if (!options.trait.empty())
        report->names.trait = options.trait;
    // No covariate names at all is fine: the columns then stay BETA_1, BETA_2 and so on. Otherwise
    // the counts must agree, so that each name belongs to one coefficient; two names for scans
    // with three covariates end the run here.
    if (!report->names.covariates.empty() &&
        report->names.covariates.size() != static_cast<std::size_t>(report->results.covariates)) {
        error = report->names.names_path + " names " + std::to_string(report->names.covariates.size()) +
                " covariates, but the scans have " + std::to_string(report->results.covariates);
        return false;
    }
    if (!options.ids_path.empty() && !read_family_ids(options.ids_path, &report->names, error))
        return false;
    if (!options.null_summary_path.empty() && !read_null_summary(options.null_summary_path, &report->null_summary, error))
        return false;
    // Needs the positions of all scans in place, because the rows of each LabelScan are indices
    // into results.positions.
    report->labels = label_scans(report->results, options.support_drop);
    for (LabelScan& l : report->labels)
        l.title = label_title(report->names, l.label);
    // The BETA cells find their coefficient by a stored index, not by the header, so a column can
    // be renamed without changing its values.
    report->columns = standard_columns(report->results);
    // Covariates by their names; the columns keep their places.
    for (std::size_t c = 0; c < report->names.covariates.size(); c++)
        for (TableColumn& column : report->columns)
            if (column.name == "BETA_" + std::to_string(c + 1))
                column.name = "BETA_" + report->names.covariates[c];
    // The fixed thresholds are a default; add_genome_wide clears them when there is a null maxima
    // file, so they must be set before it runs.
    report->thresholds = standard_lod_thresholds();
    report->transform_row = overall_peak(report->labels);
    report->options = options;
    if (!options.per_family_paths.empty()) {
        // One request per label, in the order of labels. The family list of a request is left
        // empty; the shares that were read arrive in peak_shares.
        std::vector<PositionShares> wanted;
        for (std::size_t i = 0; i < report->labels.size(); i++) {
            const LabelScan& l = report->labels[i];
            // Two steps of indexing: peak.peak counts within the label's own rows, and the entry
            // found there is the row in results.positions. With rows {10, 11, 12} and peak.peak 1,
            // the row is 11.
            std::size_t row = l.rows[l.peak.peak];
            const ScanPosition& p = report->results.positions[row];
            wanted.push_back({p.label, p.position, p.lrt, {}});
            // The label whose peak is also the overall peak gives top_shares, so the share plot
            // and the transformation plot show the same position.
            if (row == report->transform_row)
                report->top_shares = i;
        }
        if (!read_position_shares(options.per_family_paths, wanted, &report->peak_shares, error))
            return false;
        // Zero when no identifiers were read; the comparison below is then skipped. Otherwise each
        // peak must hold as many families as there are identifiers, or names would be put to the
        // wrong shares.
        const std::size_t named = report->names.families.size();
        for (const PositionShares& p : report->peak_shares) {
            if (named > 0 && p.families.size() != named) {
                error = options.ids_path + " names " + std::to_string(named) + " families, but the per-family rows of " +
                        "label " + std::to_string(p.label) + " position " + std::to_string(p.position) + " hold " +
                        std::to_string(p.families.size()) + ": not the identifiers of these scans";
                return false;
            }
        }
    }
    // Comes after labels, columns and thresholds are set, since it reads the peaks, appends a
    // column and replaces the thresholds.
    if (!options.null_maxima_path.empty() && !add_genome_wide(options.null_maxima_path, report, error))
        return false;
    // The trait's name on every row, so that tables of several traits can be
    // put together; after every other column.
    if (!report->names.trait.empty()) {
        // The cell function keeps its own copy of the name and ignores the row, so it does not
        // depend on where the Report lives.
        std::string trait = report->names.trait;
        report->columns.push_back({"TRAIT", [trait](const ScanResults&, std::size_t) { return trait; }});
    }
    return true;
}

namespace {

// Lines of the empirical thresholds' colours, beside the curve's blue.
constexpr Color kFivePercentColor{0.80, 0.10, 0.10};
// Orange, to stand apart from the red of the 5% line.
constexpr Color kSuggestiveColor{0.85, 0.55, 0.0};

}  // namespace

// Works on a report whose labels, columns and thresholds are already filled. It changes nothing in
// the report until the maxima have been read successfully.
bool add_genome_wide(const std::string& path, Report* report, std::string& error)
{
    std::vector<int> labels;
    for (const LabelScan& l : report->labels)
        labels.push_back(l.label);
    NullMaxima maxima;
    if (!read_null_maxima(path, labels, &maxima, error))
        return false;
    // The function outlives the local maxima, so it captures a copy. With zero replicates there is
    // no distribution to compare with, and each cell of the column reads NA.
    report->columns.push_back({"GENOMEWIDE_P", [maxima](const ScanResults& r, std::size_t k) {
                                   return maxima.replicates == 0 ? std::string(kMissingCell)
                                                                 : p_value_cell(genome_wide_p(maxima, r.positions[k].lrt));
                               }});
    if (maxima.replicates > 0) {
        // Each label's note is worked out from the LRT at its own peak, found through the same two
        // index steps as in load_report.
        for (LabelScan& l : report->labels) {
            double lrt = report->results.positions[l.rows[l.peak.peak]].lrt;
            l.peak_note = "; genome-wide p " + genome_wide_p_words(maxima, lrt);
        }
    }
    // The empirical thresholds take the place of the usual fixed ones.
    GenomeWideThresholds t = genome_wide_thresholds(maxima);
    // Cleared even if no empirical threshold turns out to be known: a run with null maxima does
    // not fall back on the fixed lines.
    report->thresholds.clear();
    // The 5% line goes in first and the suggestive one second. run_report reads them by place, so
    // this order must stay. The thresholds come as LRT values and are turned into LODs here for
    // the plots.
    if (t.known)
        report->thresholds.push_back({lod_from_lrt(t.five_percent), "5% level", kFivePercentColor});
    if (t.suggestive_known)
        report->thresholds.push_back({lod_from_lrt(t.suggestive), "suggestive", kSuggestiveColor});
    else if (t.known)
        report->no_suggestive = "it counts false peaks over several chromosomes, and the report has one";
    // An unknown threshold is still written, as NA, so that both comment lines are there whatever
    // the replicates gave.
    std::string five = t.known ? fixed_cell(lod_from_lrt(t.five_percent)) : kMissingCell;
    std::string suggestive = t.suggestive_known ? fixed_cell(lod_from_lrt(t.suggestive)) : kMissingCell;
    // With a 5% threshold of LOD 3.3 and no suggestive one, the text is "# threshold_5pct
    // 3.300000" and "# threshold_suggestive NA". The newline at the end matters, because
    // report_outputs puts the table's header directly after this text.
    report->table_comments = "# threshold_5pct " + five + "\n# threshold_suggestive " + suggestive + "\n";
    // peak_lines tests this count to decide whether to print a genome-wide p, so it stays 0 in a
    // report without null maxima.
    report->null_replicates = maxima.replicates;
    report->null_maxima = maxima;
    return true;
}

std::string position_words(const Report& report, std::size_t row)
{
    const ScanResults& results = report.results;
    const ScanPosition& p = results.positions[row];
    std::string where = label_words(report.names, p.label) + ", position " + std::to_string(p.position);
    // The cM value is shown only with a map; the table puts NA in its CM column in the same case.
    if (results.has_map)
        where += " (" + short_number(p.cm) + " cM)";
    return where;
}

// Requires peak_shares to hold an entry at top_shares; report_outputs calls this only when the
// shares are not empty. The title is taken from transform_row, which is the position those shares
// belong to.
bool render_share_plot(const Report& report, ImageFormat format, std::string* bytes, std::string& error)
{
    return render_image(
        format, kSharePlotWidth, kSharePlotHeight,
        [&](cairo_t* cr) {
            draw_share_plot(cr, report.peak_shares[report.top_shares], position_words(report, report.transform_row),
                            report.names.families);
        },
        bytes, error);
}

bool render_label_lod_plot(const Report& report, std::size_t label_index, ImageFormat format, std::string* bytes,
                           std::string& error)
{
    // A list of one label lets the ordinary layout and drawing functions serve for a single plot.
    // The label's rows still index the full results, so these are passed whole. label_index must
    // be below labels.size(), as it is not checked.
    std::vector<LabelScan> one = {report.labels[label_index]};
    LodPlotLayout layout = lod_plot_layout(one, report.thresholds);
    return render_image(
        format, layout.width, layout.height,
        [&](cairo_t* cr) { draw_lod_plot(cr, report.results, one, report.thresholds, layout); }, bytes, error);
}

bool render_lod_plot(const Report& report, ImageFormat format, std::string* bytes, std::string& error)
{
    // The layout sets the image size and is also passed to the drawing, so both must come from the
    // same labels and thresholds.
    LodPlotLayout layout = lod_plot_layout(report.labels, report.thresholds);
    return render_image(
        format, layout.width, layout.height,
        [&](cairo_t* cr) { draw_lod_plot(cr, report.results, report.labels, report.thresholds, layout); }, bytes,
        error);
}

bool render_genome_plot(const Report& report, ImageFormat format, std::string* bytes, std::string& error)
{
    // Laid out from all labels together; unlike the plain LOD plot, the drawing also receives the
    // report's names.
    GenomePlotLayout layout = genome_plot_layout(report.labels, report.thresholds);
    return render_image(
        format, layout.width, layout.height,
        [&](cairo_t* cr) {
            draw_genome_plot(cr, report.results, report.names, report.labels, report.thresholds, layout);
        },
        bytes, error);
}

bool render_transform_plot(const Report& report, ImageFormat format, std::string* bytes, std::string& error)
{
    // Draws the single row transform_row, at a fixed size that does not depend on the data.
    return render_image(
        format, kTransformPlotWidth, kTransformPlotHeight,
        [&](cairo_t* cr) {
            draw_transform_plot(cr, report.results, report.transform_row, position_words(report, report.transform_row),
                                report.names.trait);
        },
        bytes, error);
}

// Appends to files and writes nothing to disk. On failure the list may already hold some finished
// files, so a caller must not use it after false.
bool report_outputs(const Report& report, const std::string& prefix, std::vector<OutputFile>* files,
                    std::string& error)
{
    // table_comments is empty without null maxima, and the table then starts with its header.
    files->push_back({prefix + ".tsv", report.table_comments + table_text(report.results, report.columns)});
    // The two renderers share one signature, so a plain function pointer can choose between them
    // and one loop serves all four files.
    struct Plot {
        const char* suffix;
        bool (*render)(const Report&, ImageFormat, std::string*, std::string&);
        ImageFormat format;
    };
    const Plot plots[] = {{".lod.png", render_lod_plot, ImageFormat::png},
                          {".lod.svg", render_lod_plot, ImageFormat::svg},
                          {".transform.png", render_transform_plot, ImageFormat::png},
                          {".transform.svg", render_transform_plot, ImageFormat::svg}};
    for (const Plot& plot : plots) {
        OutputFile file{prefix + plot.suffix, {}};
        if (!plot.render(report, plot.format, &file.bytes, error))
            return false;
        files->push_back(std::move(file));
    }
    // With a single label the LOD plot already shows the whole scan, so no genome plot is made.
    // run_report repeats this condition when it lists the files.
    if (report.labels.size() > 1) {
        for (ImageFormat format : {ImageFormat::png, ImageFormat::svg}) {
            OutputFile file{prefix + (format == ImageFormat::png ? ".genome.png" : ".genome.svg"), {}};
            if (!render_genome_plot(report, format, &file.bytes, error))
                return false;
            files->push_back(std::move(file));
        }
    }
    // Shares are present only after a run with per-family files, which is also when top_shares has
    // a meaning.
    if (!report.peak_shares.empty()) {
        files->push_back({prefix + ".families.tsv", top_families_text(report.peak_shares, report.names.families)});
        for (ImageFormat format : {ImageFormat::png, ImageFormat::svg}) {
            OutputFile file{prefix + (format == ImageFormat::png ? ".families.png" : ".families.svg"), {}};
            if (!render_share_plot(report, format, &file.bytes, error))
                return false;
            files->push_back(std::move(file));
        }
    }
    if (report.options.html) {
        OutputFile file{prefix + ".html", {}};
        if (!report_page(report, &file.bytes, error))
            return false;
        files->push_back(std::move(file));
    }
    return true;
}


std::string peak_lines(const Report& report)
{
    const ScanResults& r = report.results;
    std::string text;
    for (const LabelScan& l : report.labels) {
        const PeakInterval& peak = l.peak;
        const ScanPosition& p = r.positions[l.rows[peak.peak]];
        text += label_words(report.names, l.label) + ": ";
        // A flat label ends its line here, with no p-value or support interval, as there is no
        // peak for them to describe.
        if (l.flat) {
            text += "no peak (LOD at most " + number_text("%g", kFlatLod) + " at every position)\n";
            continue;
        }
        text += "peak at position " + std::to_string(p.position);
        if (r.has_map)
            text += " (" + cm_cell(p.cm) + " cM)";
        // Three decimals are for reading on the console; the table holds the same LOD with six.
        text += ", LOD " + number_text("%.3f", lod_from_lrt(p.lrt)) + ", p = " + number_text("%.3g", mixture_p_value(p.lrt));
        if (report.null_replicates > 0)
            text += ", genome-wide p " + genome_wide_p_words(report.null_maxima, p.lrt);
        text += "; " + drop_words(l.drop) + " support interval " + interval_text(peak, r.has_map);
        // The case of both ends has to be tested first, or the test for the first position would
        // catch it and the other end would go unmentioned.
        if (peak.low_at_end && peak.high_at_end)
            text += " (reaches both ends of the scan)";
        else if (peak.low_at_end)
            text += " (reaches the first position)";
        else if (peak.high_at_end)
            text += " (reaches the last position)";
        text += '\n';
    }
    return text;
}

std::vector<RunInput> report_inputs(const ReportOptions& options)
{
    std::vector<RunInput> inputs;
    for (const std::string& path : options.map_paths)
        inputs.push_back({path, "the map file " + path});
    // A scan is a pair of files, so it gives two entries, each with its own wording for an error
    // line.
    for (const auto& [lrt, trans] : options.scans) {
        inputs.push_back({lrt, "the LRT file " + lrt});
        inputs.push_back({trans, "the transformation file " + trans});
    }
    // An empty path means the option was not given, so it must not become an entry.
    if (!options.null_maxima_path.empty())
        inputs.push_back({options.null_maxima_path, "the null maxima file " + options.null_maxima_path});
    for (const std::string& path : options.per_family_paths)
        inputs.push_back({path, "the per-family file " + path});
    for (const std::string& path : options.names_paths)
        inputs.push_back({path, "the names file " + path});
    if (!options.ids_path.empty())
        inputs.push_back({options.ids_path, "the identifier file " + options.ids_path});
    if (!options.null_summary_path.empty())
        inputs.push_back({options.null_summary_path, "the null model summary " + options.null_summary_path});
    return inputs;
}

namespace {

// No output file may replace an input (under any spelling or link) or
// another output.
bool check_report_paths(const ReportOptions& options, const std::vector<OutputFile>& files, std::string& error)
{
    // Built from the rendered files rather than from a fixed list of suffixes, so a newly added
    // kind of output is checked without a change here.
    std::vector<RunOutput> outputs;
    for (const OutputFile& file : files)
        outputs.push_back({file.path, "the report"});
    return check_output_paths(report_inputs(options), outputs, error);
}

}  // namespace

// Five positions in two labels give, for example, "5 (label 1: 3, positions 1 to 3; label 2: 2,
// positions 4 to 5)", followed by words on the mibd check.
std::string positions_summary(const Report& report)
{
    const ScanResults& r = report.results;
    std::string text = std::to_string(r.positions.size()) + " (";
    for (std::size_t i = 0; i < report.labels.size(); i++) {
        const LabelScan& l = report.labels[i];
        // Starts from the label's first row, so a label must have at least one. The loop then
        // finds the range without relying on the rows being sorted by position.
        int low = r.positions[l.rows.front()].position, high = low;
        for (std::size_t row : l.rows) {
            low = std::min(low, r.positions[row].position);
            high = std::max(high, r.positions[row].position);
        }
        text += (i > 0 ? "; label " : "label ") + std::to_string(l.label) + ": " + std::to_string(l.rows.size()) +
                ", positions " + std::to_string(low) + " to " + std::to_string(high);
    }
    text += ")";
    // load_report fails if a mibd check fails, so a report that gets this far with mibd files has
    // passed them all.
    if (report.options.mibd_paths.empty())
        text += "; not checked against the scans' mibd files (--mibd)";
    else
        text += "; every position that the mibd files list";
    return text;
}

int run_report(const ReportOptions& options)
{
    Report report;
    std::string error;
    std::vector<OutputFile> files;
    // The chain stops at the first step that fails. Writing stands last, so a fault in loading,
    // rendering or the output paths leaves the disk untouched.
    if (!load_report(options, &report, error) || !report_outputs(report, options.prefix, &files, error) ||
        !check_report_paths(options, files, error) || !write_output_files(files, error)) {
        std::fprintf(stderr, "tvcreport: %s\n", error.c_str());
        return 1;
    }
    const ScanPosition& top = report.results.positions[report.transform_row];
    std::string text = peak_lines(report);
    // Asks for the file, not for replicates, so that a null maxima file with zero replicates still
    // gets its line.
    if (!options.null_maxima_path.empty()) {
        text += "Genome-wide, from " + std::to_string(report.null_replicates) + " null replicates: ";
        // The number of thresholds tells the cases apart: two are the 5% and the suggestive one,
        // and a single one is taken as the 5% threshold, with no_suggestive as the reason for the
        // NA.
        if (report.thresholds.size() == 2)
            text += "5% threshold LOD " + number_text("%.3f", report.thresholds[0].lod) + ", suggestive LOD " +
                    number_text("%.3f", report.thresholds[1].lod) + "\n";
        else if (report.thresholds.size() == 1)
            text += "5% threshold LOD " + number_text("%.3f", report.thresholds[0].lod) + ", suggestive LOD NA (" +
                    report.no_suggestive + ")\n";
        else
            text += "no thresholds\n";
    }
    // The names printed from here on repeat the suffixes and conditions of report_outputs; a
    // change in one place needs the same change in the other.
    text += "Table: " + options.prefix + ".tsv\n";
    text += "LOD plot: " + options.prefix + ".lod.png, " + options.prefix + ".lod.svg\n";
    if (report.labels.size() > 1)
        text += "Genome-wide LOD plot: " + options.prefix + ".genome.png, " + options.prefix + ".genome.svg\n";
    text += "Transformation at the highest peak (" + label_words(report.names, top.label) + " position " +
            std::to_string(top.position) + "): " + options.prefix + ".transform.png, " + options.prefix +
            ".transform.svg\n";
    if (!report.peak_shares.empty()) {
        text += "Families with the largest shares of each peak: " + options.prefix + ".families.tsv\n";
        text += "Every family's share at the highest peak: " + options.prefix + ".families.png, " + options.prefix +
                ".families.svg\n";
    }
    if (options.html)
        text += "Page: " + options.prefix + ".html\n";
    text += "Positions: " + positions_summary(report) + "\n";
    // Standard output is buffered, so a full disk or a closed pipe may show only at the flush.
    // Checking both calls lets the exit status tell of lost text.
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "tvcreport: cannot write to standard output\n");
        return 1;
    }
    return 0;
}
