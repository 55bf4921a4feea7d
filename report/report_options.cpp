// Parsing tvcreport's command line.
#include "report/report_options.h"

#include <cmath>

#include "io/text_input.h"

namespace {

// These ids tie the rows of kProgram to the cases of take_option. A new option needs a value here,
// a row there and a case: an id without a case reaches the last return of take_option and is
// accepted without being stored.
enum ReportOption {
    map_option,
    null_maxima_option,
    per_family_option,
    html_option,
    trait_option,
    names_option,
    ids_option,
    support_drop_option,
    mibd_option,
    null_summary_option,
};

// The same table drives parse_command_line and the help from program_help, so a change to a row
// affects both. The row of --html has a null value name because it is a plain switch; take_option
// ignores its value.
const ProgramSpec kProgram = {
    "tvcreport",
    "usage: tvcreport [options] LRT_FILE TRANSFORMATION_FILE [LRT_FILE TRANSFORMATION_FILE ...] PREFIX\n"
    "Reads the result files of one or several scans (for example one per chromosome) and writes\n"
    "PREFIX.tsv (LOD, p-value and estimates per position), PREFIX.lod.png and .svg (the LOD\n"
    "curves, one panel per label) and PREFIX.transform.png and .svg (the transformation at the\n"
    "highest peak); prints each label's peak and 1-LOD support interval.\n",
    {
        {map_option, "--map", "MAP", "lines \"label position cM\" placing the positions; may be repeated"},
        {null_maxima_option, "--null-maxima", "FILE",
         "null replicates' largest LRT per label (lines REPLICATE LABEL LRT LOD after\n"
         "that header): adds GENOMEWIDE_P, (1 + #{replicate maxima >= LRT}) / (R + 1),\n"
         "and the genome-wide 5% and suggestive thresholds to the table and the plot"},
        {per_family_option, "--per-family", "FILE",
         "tvcscan's per-family file of the scans: PREFIX.families.tsv (the families\n"
         "with the largest shares of each peak's LRT) and PREFIX.families.png and\n"
         ".svg (every family's share at the highest peak); may be repeated"},
        {html_option, "--html", nullptr, "also PREFIX.html: the whole report on one self-contained page"},
        {trait_option, "--trait", "NAME", "the trait's name, for the titles and a TRAIT column of the table"},
        {names_option, "--names", "FILE",
         "names.tsv of an imported data set: the trait's, covariates' and\n"
         "chromosome's names in the table, the plots and the page; may be repeated"},
        {ids_option, "--ids", "FILE", "ids.tsv of the data set: the families by their pedigree identifiers"},
        {null_summary_option, "--null-summary", "FILE",
         "tvcscan's null model summary (tvcscan --null-summary): on the page, the\n"
         "covariates by their names"},
        {support_drop_option, "--support-drop", "D",
         "the support interval is where the LOD is at least the peak's less D (1)"},
        {mibd_option, "--mibd", "FILE",
         "the mibd file of a scan: a scan that holds fewer positions of its label\n"
         "than the file lists (one that stopped early) is refused; may be repeated"},
    },
};

// One option's value into options, or false with the line for the user.
bool take_option(const GivenOption& given, ReportOptions* options, std::string& error)
{
    const std::string& value = given.value;
    switch (given.id) {
    // Options that may be repeated are appended and keep their order. The single-valued ones are
    // assigned, so a second value replaces the first.
    case map_option:
        options->map_paths.push_back(value);
        return true;
    case null_maxima_option:
        options->null_maxima_path = value;
        return true;
    case html_option:
        options->html = true;
        return true;
    case per_family_option:
    case names_option:
    case ids_option:
    case mibd_option:
    case null_summary_option:
        // These five options share one check of the file name, made before anything is stored. The
        // inner chain then picks the field by id; its last branch is --ids, so a new case added to
        // this group needs a branch of its own.
        if (!check_file_name(given, error))
            return false;
        if (given.id == mibd_option)
            options->mibd_paths.push_back(value);
        else if (given.id == per_family_option)
            options->per_family_paths.push_back(value);
        else if (given.id == names_option)
            options->names_paths.push_back(value);
        else if (given.id == null_summary_option)
            options->null_summary_path = value;
        else
            options->ids_path = value;
        return true;
    case trait_option:
        if (!check_name(given, error))
            return false;
        options->trait = value;
        return true;
    case support_drop_option:
        // An empty value gets its own message, because the one below quotes the value.
        if (value.empty()) {
            error = "--support-drop needs a number";
            return false;
        }
        // The number is parsed straight into the options, so after a failure support_drop may hold
        // the refused value. Infinity and NaN are refused as well as 0 and negative numbers; 1.5
        // passes.
        if (!parse_number(value, &options->support_drop) || !std::isfinite(options->support_drop) ||
            !(options->support_drop > 0.0)) {
            error = "--support-drop needs a LOD above 0, not " + quoted_token(value);
            return false;
        }
        return true;
    }
    return true;
}

}  // namespace

// The reference is to a constant with static storage, so callers may keep it.
const ProgramSpec& report_program()
{
    return kProgram;
}

std::string report_usage()
{
    return program_help(kProgram);
}

// Pass a freshly constructed ReportOptions: paths and scans are appended to what is there, and an
// option that is not given leaves its default. After a result of bad, the options may be partly
// filled.
CommandParse parse_report_options(int argc, const char* const* argv, ReportOptions* options, std::string& error)
{
    CommandLine line;
    CommandParse parse = parse_command_line(kProgram, argc, argv, &line, error);
    // Help, version and bad go back to the caller unchanged, before options is touched.
    if (parse != CommandParse::ok)
        return parse;
    for (const GivenOption& given : line.options) {
        if (!take_option(given, options, error))
            return CommandParse::bad;
    }
    const std::vector<std::string>& paths = line.paths;
    // n scans take 2n paths and the prefix one more, so the count must be odd and at least 3. Five
    // paths are two scans and a prefix; four are refused as an incomplete pair, and two get the
    // shorter message.
    if (paths.size() < 3 || paths.size() % 2 == 0) {
        error = paths.size() < 3 ? "expected LRT_FILE TRANSFORMATION_FILE PREFIX"
                                 : "expected pairs of LRT and transformation files, then PREFIX; found " +
                                       std::to_string(paths.size()) + " paths";
        return CommandParse::bad;
    }
    // The bound k + 1 leaves the last path out of the pairs: with five paths k takes 0 and 2, and
    // path 4 becomes the prefix.
    for (std::size_t k = 0; k + 1 < paths.size(); k += 2)
        options->scans.emplace_back(paths[k], paths[k + 1]);
    options->prefix = paths.back();
    // An empty argument still counts as a path in the test above, so it has to be caught here.
    if (options->prefix.empty()) {
        error = "PREFIX is empty";
        return CommandParse::bad;
    }
    return CommandParse::ok;
}
