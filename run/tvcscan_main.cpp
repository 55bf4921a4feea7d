// tvcscan: a genome scan for a quantitative trait locus in families with a
// semiparametric transformation variance-components model.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "scan/covariate_units.h"
#include "input/ibd_input.h"
#include "run/memory_needs.h"
#include "scan/null_summary.h"
#include "io/output_paths.h"
#include "scan/per_family.h"
#include "input/phenotype_input.h"
#include "scan/position_fit.h"
#include "scan/position_scan.h"
#include "run/progress.h"
#include "run/scan_options.h"
#include "scan/tie_scan.h"
#include "input/trait_table.h"
#include "model/state.h"
#include "numerics/arrays.h"
#include "numerics/fatal_error.h"

namespace {

// True once a position's text is on the console: that text ends in no line
// break, so a failure message must first end the line to stand on its own.
bool console_line_open = false;

// The progress line on standard error, cleared before any last word.
Progress progress;

void end_progress()
{
    progress_finish(progress);
}

void show_message(const std::string& text)
{
    progress_message(progress, text);
}

// The failure line on the console; a cause, when there is one, follows on
// standard error.
[[noreturn]] void fail(const std::string& line, const std::string& cause = "")
{
    progress_finish(progress);
    std::printf(console_line_open ? "\n%s\n" : "%s\n", line.c_str());
    if (!cause.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "tvcscan: %s\n", cause.c_str());
    }
    std::exit(1);
}

[[noreturn]] void fail_write(const char* what, const char* path, const char* reason)
{
    fail(std::string("Fail to write the output file for ") + what + " " + path + ": " + reason);
}

// An output file whose buffered writes did not all reach it must not pass for
// a complete result.
void check_written(FILE* f, const char* what, const char* path)
{
    if (std::ferror(f) || std::fflush(f) != 0)
        fail_write(what, path, "the write did not complete (is the disk full?)");
}

// The run's individual map lives until the process ends, like the rest of
// the scan's storage.
int** scan_map = nullptr;

// Result file paths, for the checks after each position.
const char* trans_path = nullptr;
const char* lrt_path = nullptr;
FILE* trans = nullptr;
FILE* lrt = nullptr;
const char* per_family_path = nullptr;
FILE* per_family = nullptr;
const char* null_summary_path = nullptr;
FILE* null_summary_file = nullptr;

// How the trait's ties are fitted, for the whole run.
TieScan tie_scan;

const char* const kTransformationWhat = "estimated transformations";
const char* const kLrtWhat = "LRT, regression and variance parameter estimates";
const char* const kPerFamilyWhat = "per-family contributions";
const char* const kNullSummaryWhat = "the null model summary";

// After each position: its text is on the console, and the files are
// flushed, so that a run killed later keeps every position it completed.
void position_written()
{
    console_line_open = true;
    check_written(trans, kTransformationWhat, trans_path);
    check_written(lrt, kLrtWhat, lrt_path);
    if (per_family != nullptr)
        check_written(per_family, kPerFamilyWhat, per_family_path);
    progress_position_done(progress);
}

}  // namespace

namespace {

int run(int argc, char** argv)
{
    std::time_t start = std::time(nullptr);
    set_out_of_memory_exit("tvcscan", end_progress);
    share_heap_under_address_limit();
    ScanOptions options;
    std::string error;
    CommandParse parse = parse_scan_options(argc, argv, &options, error);
    if (parse == CommandParse::bad && error.empty()) {
        std::fprintf(stderr, "usage: %s [options] PHENOTYPE_INFO_FILE MIBD_FILE TRANSFORMATION_FILE LRT_FILE\n",
                     argc > 0 ? argv[0] : "tvcscan");
        return 2;
    }
    if (parse != CommandParse::ok)
        return finish_command_line(scan_program(), parse, error);
    const char* info_path = options.info_path.c_str();
    const char* mibd_path = options.mibd_path.c_str();
    trans_path = options.trans_path.c_str();
    lrt_path = options.lrt_path.c_str();

    // Phenotype input and the trait value table.
    if (!read_phenotypes(info_path, error))
        fail(error);
    data_managment(En, Eki, EY, &EL, EuniqY, ElocY);
    double mean = 0.0, sd = 0.0;
    trait_summary(&mean, &sd);
    std::printf("meany=%f sdy=%f\n", mean, sd);
    // The summary line is on the values as read; with --ties break the model
    // sees each individual's broken rank from here on.
    prepare_ties(options.ties, options.seed, options.tie_breaks, &tie_scan);

    // Storage for the whole scan, then the pooled data.
    // Each worker has its own working vector; the main thread fits nothing.
    double* unused = allocate_model_storage();
    free_dvector(unused, 1, static_cast<long>(Ekmax) * En + Ep + 2);
    build_pooled_data();
    // Covariates far from a few units are fitted centred and scaled; the
    // outputs are for the covariates as read.
    const CovariateUnits units = standardise_covariates();

    // Scan set-up. No output file is touched before this point.
    FILE* mibd = nullptr;
    MibdHeader header;
    if (!open_mibd(mibd_path, &mibd, &header, error))
        fail(error);
    if (!check_identifiers(header.map_size, phenotype_file_name(), mibd_path, error))
        fail(error);
    // The names are read before any output is touched, so that a result
    // file that would overwrite one of these inputs is refused in time.
    std::vector<std::string> listed;
    if (!read_listed_names(mibd, mibd_path, header, listed, error))
        fail(error);
    std::vector<RunInput> inputs = {
        {options.info_path, std::string("the phenotype information file ") + info_path},
        {phenotype_file_name(), "the phenotype file " + phenotype_file_name()},
        {options.mibd_path, std::string("the mibd file ") + mibd_path},
    };
    for (std::size_t k = 0; k < listed.size(); k++) {
        int position = static_cast<int>(header.first + static_cast<long long>(k));
        inputs.push_back({listed[k], "the IBD pair file " + pair_file_place(listed[k], position, mibd_path)});
    }
    // Every size that decides the memory of the scan is known now, before
    // any output is touched.
    ScanSizes sizes;
    sizes.families = En;
    sizes.kmax = Ekmax;
    sizes.covariates = Ep;
    sizes.distinct = EL;
    sizes.map_size = header.map_size;
    sizes.dense_minimizer = options.minimizer == MinimizerKind::dense;
    sizes.lbfgs_pairs = options.lbfgs_memory;
    sizes.tie_breaks = tie_break_count(&tie_scan);
    sizes.null_summary = !options.no_null_summary &&
                         summary_formed(static_cast<long>(Ep) + EL + 1, !options.null_summary_path.empty());
    long long positions = header.last >= header.first ? static_cast<long long>(header.last) - header.first + 1 : 0;
    int threads = options.threads > 0 ? options.threads
                                      : threads_that_fit(sizes, default_thread_count(sizes.dense_minimizer
                                                                                         ? static_cast<long>(Ep) + EL + 2
                                                                                         : 0));
    // Workers beyond the positions fit nothing and only help the fits, so
    // they need no memory to speak of; there are no more of them than cores.
    int fitting = threads;
    if (fitting > positions)
        fitting = positions > 0 ? static_cast<int>(positions) : 1;
    if (threads > fitting)
        threads = fitting + helpers_that_fit(sizes, fitting, std::max(fitting, std::min(threads, default_thread_count(0))) - fitting);
    if (!check_scan_memory(sizes, fitting, mibd_path, error))
        fail(error);
    std::vector<RunOutput> outputs = {{options.trans_path, kTransformationWhat}, {options.lrt_path, kLrtWhat}};
    if (!options.per_family_path.empty())
        outputs.push_back({options.per_family_path, kPerFamilyWhat});
    if (!options.null_summary_path.empty())
        outputs.push_back({options.null_summary_path, kNullSummaryWhat});
    if (!check_output_paths(inputs, outputs, error))
        fail(error);
    // Created with the result files, so that set-up faults leave it alone too.
    per_family_path = options.per_family_path.c_str();
    if (!open_result_files(trans_path, lrt_path, options.per_family_path.empty() ? nullptr : per_family_path, &trans,
                           &lrt, &per_family, error))
        fail(error);
    write_transformation_header(trans, tie_scan.read_L, tie_scan.read_values.data());
    null_summary_path = options.null_summary_path.c_str();
    if (!options.null_summary_path.empty()) {
        null_summary_file = std::fopen(null_summary_path, "w");
        if (null_summary_file == nullptr)
            fail_write(kNullSummaryWhat, null_summary_path, "it cannot be created");
    }
    scan_map = build_individual_map(header.map_size);

    PositionScan scan;
    if (options.minimizer == MinimizerKind::lbfgs)
        scan.model = limited_memory_fit(options.lbfgs_memory);
    scan.label = header.label;
    scan.first = header.first;
    scan.last = header.last;
    scan.listed = &listed;
    scan.mibd_path = mibd_path;
    scan.map = scan_map;
    scan.map_size = header.map_size;
    scan.trans = trans;
    scan.lrt = lrt;
    scan.per_family = per_family;
    scan.threads = threads;
    scan.written = position_written;
    scan.ties = &tie_scan;
    NullSummary summary;
    summary.requested = !options.null_summary_path.empty();
    if (!options.no_null_summary)
        scan.null_summary = &summary;
    scan.units = &units;
    scan.message = show_message;
    scan.fail = fail;
    scan.ending = end_progress;
    progress_start(progress, choose_progress_mode(options.progress, isatty(STDERR_FILENO) == 1), stderr,
                   positions, isatty(STDOUT_FILENO) == 1);
    PairTotals totals = scan_positions(scan);
    progress_finish(progress);

    if (totals.missing_pairs > 0)
        std::fprintf(stderr, "%s\n", missing_pairs_summary(totals.missing_pairs, totals.positions).c_str());

    check_written(trans, kTransformationWhat, trans_path);
    check_written(lrt, kLrtWhat, lrt_path);
    if (per_family != nullptr)
        check_written(per_family, kPerFamilyWhat, per_family_path);
    std::printf("END!");
    console_line_open = true;
    std::fclose(mibd);
    if (std::fclose(trans) != 0)
        fail_write(kTransformationWhat, trans_path, "closing it failed");
    if (std::fclose(lrt) != 0)
        fail_write(kLrtWhat, lrt_path, "closing it failed");
    if (per_family != nullptr && std::fclose(per_family) != 0)
        fail_write(kPerFamilyWhat, per_family_path, "closing it failed");
    // Written whole once the scan is complete; a run that ends early leaves
    // it empty.
    if (null_summary_file != nullptr) {
        std::string table = positions > 0 ? null_summary_table(summary) : std::string();
        std::fputs(table.c_str(), null_summary_file);
        check_written(null_summary_file, kNullSummaryWhat, null_summary_path);
        if (std::fclose(null_summary_file) != 0)
            fail_write(kNullSummaryWhat, null_summary_path, "closing it failed");
    }
    std::time_t end = std::time(nullptr);
    std::printf("Time = %d(s)\n", static_cast<int>(end - start));
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tvcscan: the console output could not be written\n");
        return 1;
    }
    // Every other position is written; the scan is still incomplete.
    if (totals.failed_positions > 0) {
        std::fprintf(stderr, "tvcscan: %ld position(s) without estimates (their lines hold NA): the scan is incomplete\n",
                     totals.failed_positions);
        return 1;
    }
    return 0;
}

}  // namespace

// Storage that the input's sizes call for is checked before it is allocated;
// an allocation that fails all the same ends the run with a message and exit
// status 1, as does any other exception, never with an abort.
int main(int argc, char** argv)
{
    const char* why = nullptr;
    std::string what;
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        out_of_memory("this run", "an allocation failed");
    } catch (const std::exception& e) {
        what = e.what();
        why = what.c_str();
    }
    std::fflush(stdout);
    if (console_line_open)
        std::fputc('\n', stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "tvcscan: %s\n", why);
    return 1;
}
