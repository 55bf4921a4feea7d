// Parsing tvcreport's command line.
#include "report/report_options.h"

#include <cmath>
#include <cstring>

#include "io/text_input.h"

const char* report_usage()
{
    return "usage: tvcreport [options] LRT_FILE TRANSFORMATION_FILE [LRT_FILE TRANSFORMATION_FILE ...] PREFIX\n"
           "Reads the result files of one or several scans (for example one per chromosome) and writes\n"
           "PREFIX.tsv (LOD, p-value and estimates per position), PREFIX.lod.png and .svg (the LOD\n"
           "curves, one panel per label) and PREFIX.transform.png and .svg (the transformation at the\n"
           "highest peak); prints each label's peak and 1-LOD support interval.\n"
           "\n"
           "  --map MAP    lines \"label position cM\" placing the positions; may be repeated\n"
           "  --null-maxima FILE\n"
           "               null replicates' largest LRT per label (lines REPLICATE LABEL LRT LOD after\n"
           "               that header): adds GENOMEWIDE_P, (1 + #{replicate maxima >= LRT}) / (R + 1),\n"
           "               and the genome-wide 5% and suggestive thresholds to the table and the plot\n"
           "  --per-family FILE\n"
           "               tvcscan's per-family file of the scans: PREFIX.families.tsv (the families\n"
           "               with the largest shares of each peak's LRT) and PREFIX.families.png and\n"
           "               .svg (every family's share at the highest peak); may be repeated\n"
           "  --html       also PREFIX.html: the whole report on one self-contained page\n"
           "  --trait NAME the trait's name, for the titles and a TRAIT column of the table\n"
           "  --names FILE names.tsv of an imported data set: the trait's, covariates' and\n"
           "               chromosome's names in the table, the plots and the page; may be repeated\n"
           "  --ids FILE   ids.tsv of the data set: the families by their pedigree identifiers\n"
           "  --support-drop D\n"
           "               the support interval is where the LOD is at least the peak's less D (1)\n"
           "  --help, -h   this text\n"
           "  --           ends the options\n";
}

ReportParse parse_report_options(int argc, const char* const* argv, ReportOptions* options, std::string& error)
{
    std::vector<std::string> paths;
    int i = 1;
    for (; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--") {
            i++;
            break;
        }
        if (arg == "--help" || arg == "-h")
            return ReportParse::help;
        if (arg == "--map") {
            if (i + 1 >= argc) {
                error = "--map needs a file name";
                return ReportParse::bad;
            }
            options->map_paths.push_back(argv[++i]);
            continue;
        }
        if (arg == "--null-maxima") {
            if (i + 1 >= argc) {
                error = "--null-maxima needs a file name";
                return ReportParse::bad;
            }
            options->null_maxima_path = argv[++i];
            continue;
        }
        if (arg == "--per-family") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = "--per-family needs a file name";
                return ReportParse::bad;
            }
            options->per_family_paths.push_back(argv[++i]);
            continue;
        }
        if (arg == "--html") {
            options->html = true;
            continue;
        }
        if (arg == "--trait" || arg == "--names" || arg == "--ids" || arg == "--support-drop") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = arg + (arg == "--trait" ? " needs a name" : arg == "--support-drop" ? " needs a number" : " needs a file name");
                return ReportParse::bad;
            }
            std::string value = argv[++i];
            if (arg == "--trait") {
                if (value.find_first_of("\t\r\n") != std::string::npos) {
                    error = "--trait needs a name without tabs or line breaks";
                    return ReportParse::bad;
                }
                options->trait = value;
            }
            else if (arg == "--names")
                options->names_paths.push_back(value);
            else if (arg == "--ids")
                options->ids_path = value;
            else if (!parse_number(value, &options->support_drop) || !std::isfinite(options->support_drop) ||
                     !(options->support_drop > 0.0)) {
                error = "--support-drop needs a LOD above 0, not " + quoted_token(value);
                return ReportParse::bad;
            }
            continue;
        }
        if (arg.rfind("--map=", 0) == 0) {
            options->map_paths.push_back(arg.substr(6));
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg + " (tvcreport --help lists the options)";
            return ReportParse::bad;
        }
        break;
    }
    for (; i < argc; i++)
        paths.push_back(argv[i]);
    if (paths.size() < 3 || paths.size() % 2 == 0) {
        error = paths.size() < 3 ? "expected LRT_FILE TRANSFORMATION_FILE PREFIX (tvcreport --help shows the usage)"
                                 : "expected pairs of LRT and transformation files, then PREFIX; found " +
                                       std::to_string(paths.size()) + " paths";
        return ReportParse::bad;
    }
    for (std::size_t k = 0; k + 1 < paths.size(); k += 2)
        options->scans.emplace_back(paths[k], paths[k + 1]);
    options->prefix = paths.back();
    if (options->prefix.empty()) {
        error = "PREFIX is empty";
        return ReportParse::bad;
    }
    return ReportParse::ok;
}
