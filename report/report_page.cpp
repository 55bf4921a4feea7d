// Putting the report's pieces on one page.
#include "report/report_page.h"

#include <cstdio>
#include <cstdlib>

#include "report/html_page.h"
#include "report/lod_score.h"
#include "report/report_run.h"
#include "report/report_table.h"

namespace {

// One row per label: where its peak is, how high, and its support interval.
std::vector<std::vector<std::string>> peak_rows(const Report& report)
{
    const ScanResults& r = report.results;
    std::vector<std::vector<std::string>> rows = {
        {"LABEL", "POS", "CM", "LOD", "PVALUE", "SUPPORT_FROM", "SUPPORT_TO", "SUPPORT_UNIT"}};
    // Columns that further analyses add to the table (genome-wide p-values)
    // show at the peaks too.
    const std::size_t standard = standard_columns(r).size();
    // The added columns are taken to follow the standard ones in report.columns. The header and
    // both kinds of row below walk them from the same index in the same order, which keeps every
    // row as wide as the header.
    for (std::size_t c = standard; c < report.columns.size(); c++)
        rows[0].push_back(report.columns[c].name);
    for (const LabelScan& l : report.labels) {
        // The peak is an index into the label's own rows, and that row in turn is an index into
        // r.positions, so two lookups are needed.
        const ScanPosition& p = r.positions[l.rows[l.peak.peak]];
        const std::string label = std::to_string(p.label);
        if (l.flat) {
            // Nothing to place: the row says so instead of naming a position.
            const std::string none = "no peak (LOD at most " + number_text("%g", kFlatLod) + ")";
            // The highest LOD and its p-value are still given for a flat label; the words take the
            // place of the position, and the cM and interval cells are marked missing. These must
            // stay eight cells, as in the header.
            rows.push_back({label, none, kMissingCell, number_text("%.3f", lod_from_lrt(p.lrt)),
                            number_text("%.3g", mixture_p_value(p.lrt)), kMissingCell, kMissingCell, kMissingCell});
            // The trait holds for the whole report, so it is filled in even here. The other added
            // columns would describe a peak that this row does not name.
            for (std::size_t c = standard; c < report.columns.size(); c++)
                rows.back().push_back(report.columns[c].name == "TRAIT" ? report.names.trait : kMissingCell);
            continue;
        }
        const char* interval_format = r.has_map ? "%.1f" : "%.2f";
        std::string from = number_text(interval_format, l.peak.low) + (l.peak.low_at_end ? " (first position)" : "");
        std::string to = number_text(interval_format, l.peak.high) + (l.peak.high_at_end ? " (last position)" : "");
        rows.push_back({label, std::to_string(p.position), r.has_map ? cm_cell(p.cm) : kMissingCell,
                        number_text("%.3f", lod_from_lrt(p.lrt)), number_text("%.3g", mixture_p_value(p.lrt)), from, to,
                        r.has_map ? "cM" : "position"});
        for (std::size_t c = standard; c < report.columns.size(); c++) {
            // A genome-wide p at its floor reads as the bound it is.
            if (report.columns[c].name == "GENOMEWIDE_P" && report.null_replicates > 0) {
                // The words carry their relation sign. An equality loses its first two characters,
                // so "= 0.02" shows as "0.02", while any other wording stays whole. By the formula
                // in the help, 999 replicates with no maximum as large as the LRT give (1 + 0) /
                // 1000, the smallest value they allow.
                std::string words = genome_wide_p_words(report.null_maxima, p.lrt);
                rows.back().push_back(words.rfind("= ", 0) == 0 ? words.substr(2) : words);
            } else {
                rows.back().push_back(report.columns[c].cell(r, l.rows[l.peak.peak]));
            }
        }
    }
    return rows;
}

// The null model as tvcscan summarised it: the counts, then each parameter
// with its standard error, the covariates by their names.
std::string null_model_section(const Report& report)
{
    // Builds a list of facts and a parameter table from the parsed summary, whose rows are copied
    // so that the names added here stay out of the report's data.
    const NullSummaryFile& s = report.null_summary;
    std::vector<std::pair<std::string, std::string>> facts;
    for (const auto& [key, value] : s.facts)
        facts.push_back({key == "distinct_values" ? "distinct trait values" : key, value});
    std::vector<std::vector<std::string>> rows = {{"PARAMETER", "ESTIMATE", "SE", "WALD_P"}};
    for (const std::vector<std::string>& row : s.rows) {
        rows.push_back(row);
        // The reference is into the copy just pushed. It must not outlive this turn of the loop,
        // since the next push_back may move the rows.
        std::string& name = rows.back()[0];
        if (name.rfind("BETA_", 0) == 0) {
            // The number starts after the five characters of "BETA_" and counts from 1: BETA_2
            // takes covariates[1]. Without digits strtoul gives 0, which the range test refuses,
            // as it does a number past the named covariates; the parameter then keeps its plain
            // name.
            std::size_t c = std::strtoul(name.c_str() + 5, nullptr, 10);
            if (c >= 1 && c <= report.names.covariates.size())
                name += " (" + report.names.covariates[c - 1] + ")";
        }
    }
    return html_definitions(facts) + html_table(rows, "null-model", false) +
           "<p>At the null optimum of the first position: each covariate's effect with its standard error and "
           "Wald p, the polygenic variance s2p and H2 = s2p / (s2p + 1), its share of the transformed trait's "
           "variance, with their delta-method errors.</p>\n";
}

// Lists the inputs twice, first as labelled items and then as one command line. An option added to
// the report has to be added in both places.
std::string run_account(const Report& report)
{
    const ReportOptions& o = report.options;
    const ScanResults& r = report.results;
    std::vector<std::pair<std::string, std::string>> items;
    for (std::size_t k = 0; k < o.scans.size(); k++) {
        // Scans are numbered from 1, and only when there are several; a single scan has plain
        // labels.
        std::string n = o.scans.size() > 1 ? " " + std::to_string(k + 1) : "";
        items.push_back({"LRT file" + n, o.scans[k].first});
        items.push_back({"transformation file" + n, o.scans[k].second});
    }
    for (const std::string& map : o.map_paths)
        items.push_back({"--map", map});
    if (o.map_paths.empty())
        items.push_back({"map", "none: positions are shown by their counter"});
    if (!o.null_maxima_path.empty())
        items.push_back({"--null-maxima", o.null_maxima_path + " (" + std::to_string(report.null_replicates) +
                                              " null replicates)"});
    for (const std::string& path : o.per_family_paths)
        items.push_back({"--per-family", path});
    // This is the trait from the command line, not report.names.trait, which can also come from a
    // names file listed below.
    if (!o.trait.empty())
        items.push_back({"--trait", o.trait});
    for (const std::string& path : o.names_paths)
        items.push_back({"--names", path});
    if (!o.ids_path.empty())
        items.push_back({"--ids", o.ids_path});
    if (!o.null_summary_path.empty())
        items.push_back({"--null-summary", o.null_summary_path});
    // The default is left out, and so is a typed value equal to it. The command further down uses
    // the same test, so the two agree.
    if (o.support_drop != kSupportDrop)
        items.push_back({"--support-drop", number_text("%g", o.support_drop)});
    // Written without looking at o.html, since this account is itself part of the HTML page.
    items.push_back({"--html", "yes"});
    items.push_back({"output prefix", o.prefix});
    for (const std::string& path : o.mibd_paths)
        items.push_back({"--mibd", path});
    items.push_back({"positions", positions_summary(report)});
    items.push_back({"labels", std::to_string(report.labels.size())});
    // The count comes from the scan results and the names from the names files: two covariates
    // read "2: age, sex" when named and "2" when not.
    std::string covariates = std::to_string(r.covariates);
    for (std::size_t c = 0; c < report.names.covariates.size(); c++)
        covariates += (c ? ", " : ": ") + report.names.covariates[c];
    items.push_back({"covariates", covariates});
    // One count per scan in the order given, such as "120, 118" for two scans.
    std::string values;
    for (std::size_t k = 0; k < r.scans.size(); k++)
        values += (k ? ", " : "") + std::to_string(r.scans[k].trait_values.size());
    items.push_back({"distinct trait values", values});
    // The command is rebuilt from the parsed options, grouped by option instead of in the order
    // typed; repeated values keep their order within a group.
    std::string command = "tvcreport";
    for (const std::string& map : o.map_paths)
        command += " --map " + map;
    if (!o.null_maxima_path.empty())
        command += " --null-maxima " + o.null_maxima_path;
    for (const std::string& path : o.per_family_paths)
        command += " --per-family " + path;
    if (!o.trait.empty())
        command += " --trait " + o.trait;
    for (const std::string& path : o.names_paths)
        command += " --names " + path;
    if (!o.ids_path.empty())
        command += " --ids " + o.ids_path;
    if (!o.null_summary_path.empty())
        command += " --null-summary " + o.null_summary_path;
    if (o.support_drop != kSupportDrop)
        command += " --support-drop " + number_text("%g", o.support_drop);
    for (const std::string& path : o.mibd_paths)
        command += " --mibd " + path;
    command += " --html";
    // The paths come after all options, with each LRT file before its transformation file and the
    // prefix at the very end, because parse_report_options reads them by place.
    for (const auto& [lrt, trans] : o.scans)
        command += " " + lrt + " " + trans;
    command += " " + o.prefix;
    items.push_back({"command", command});
    return html_definitions(items);
}

}  // namespace

// Sections appear on the page in the order they are pushed. The first plot that fails ends the
// work with its error, and *html is then untouched, because it is assigned only once everything is
// built.
bool report_page(const Report& report, std::string* html, std::string& error)
{
    std::vector<HtmlSection> sections;
    // With a single label, the plot of that label further down already shows the whole scan.
    if (report.labels.size() > 1) {
        std::string genome;
        if (!render_genome_plot(report, ImageFormat::svg, &genome, error))
            return false;
        sections.push_back({"LOD score over the genome",
                            html_figure(svg_with_id_prefix(genome, "genome-"),
                                        "LOD score along every label, side by side in the order of their numbers")});
    }
    std::string thresholds;
    for (const LodThreshold& t : report.thresholds)
        thresholds += (thresholds.empty() ? "" : ", ") + t.name + " LOD " + number_text("%.3f", t.lod);
    std::string genome_wide;
    // Both sentences start with a space because they are appended after the full stop of the
    // thresholds; when neither applies, nothing is added.
    if (!report.options.null_maxima_path.empty())
        genome_wide = " Genome-wide values from " + std::to_string(report.null_replicates) + " null replicates.";
    if (!report.no_suggestive.empty())
        genome_wide += " No suggestive threshold: " + report.no_suggestive + ".";
    // The paragraph is markup, so the threshold and genome-wide texts are escaped one by one as
    // they are inserted; escaping the whole string would turn the tags into visible text.
    sections.push_back({"Peaks", html_table(peak_rows(report), "peaks", false) +
                                     "<p>One row per label: its highest LOD, the p-value of its LRT and the " +
                                     drop_words(report.options.support_drop) + " support interval around it. Thresholds: " +
                                     html_escaped(thresholds.empty() ? "none" : thresholds) + "." +
                                     html_escaped(genome_wide) + "</p>\n"});
    // The section depends on the option having been given, so report.null_summary must be filled
    // by then.
    if (!report.options.null_summary_path.empty())
        sections.push_back({"The null model", null_model_section(report)});

    std::string lod;
    for (std::size_t i = 0; i < report.labels.size(); i++) {
        std::string svg;
        if (!render_label_lod_plot(report, i, ImageFormat::svg, &svg, error))
            return false;
        // Every SVG on the page needs a prefix of its own: the labels get "lod1-", "lod2-" and so
        // on beside "genome-", "transform-" and "families-". The closing dash ends the number, so
        // that "lod1" and "lod11" cannot run into the ids that follow.
        std::string id = "lod" + std::to_string(i + 1) + "-";
        lod += html_figure(svg_with_id_prefix(svg, id),
                           "LOD score along " + label_words(report.names, report.labels[i].label) + ", " +
                               position_axis_title(report.results));
    }
    sections.push_back({"LOD score along each chromosome (scan label)", lod});

    // This string serves the share plot below as well. That is fine because each section is pushed
    // with its own text before the next plot is drawn.
    std::string svg;
    if (!render_transform_plot(report, ImageFormat::svg, &svg, error))
        return false;
    sections.push_back({"Transformation at the highest peak",
                        html_figure(svg_with_id_prefix(svg, "transform-"),
                                    "Estimated transformation at " +
                                        position_words(report, report.transform_row))});

    // Without per-family shares there is neither table nor plot. The table covers the peaks, while
    // the plot's caption names transform_row, the same position as the transformation above.
    if (!report.peak_shares.empty()) {
        if (!render_share_plot(report, ImageFormat::svg, &svg, error))
            return false;
        sections.push_back(
            {"Families at the peaks",
             html_table(tab_separated_rows(top_families_text(report.peak_shares, report.names.families)), "families",
                        true) +
                 html_figure(svg_with_id_prefix(svg, "families-"),
                             "Every family's share of the LRT at " +
                                 position_words(report, report.transform_row))});
    }

    // The table is made by splitting the tab-separated text of table_text, so a column added to
    // report.columns appears here without further work.
    sections.push_back({"All positions",
                        "<p>Click a column's name to sort by it.</p>\n" +
                            html_table(tab_separated_rows(table_text(report.results, report.columns)), "positions",
                                       true)});
    sections.push_back({"Inputs and options", run_account(report)});

    // The trait names the report; without its name, the prefix as given (in
    // a workflow's results the folder tells the trait).
    *html = html_page("tvcscan report: " + (report.names.trait.empty() ? report.options.prefix : report.names.trait),
                      sections);
    return true;
}
