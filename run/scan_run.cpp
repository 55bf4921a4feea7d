// tvcscan's run: set-up from the options, the scan and its console.
#include "run/scan_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "io/output_paths.h"
#include "numerics/arrays.h"
#include "run/memory_needs.h"

namespace {

const char* const kNullSummaryWhat = "the null model summary";

std::string write_failure(const char* what, const std::string& path, const char* reason)
{
    return std::string("Fail to write the output file for ") + what + " " + path + ": " + reason;
}

// An output file whose buffered writes did not all reach it must not pass
// for a complete result.
std::string check_written(FILE* f, const char* what, const std::string& path)
{
    if (std::ferror(f) || std::fflush(f) != 0)
        return write_failure(what, path, "the write did not complete (is the disk full?)");
    return std::string();
}

// The failure line on the console; a cause, when there is one, follows on
// standard error.
void write_failure_line(RunConsole& console, const std::string& line, const std::string& cause)
{
    progress_finish(console.progress);
    std::printf(console.line_open ? "\n%s\n" : "%s\n", line.c_str());
    if (!cause.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "tvcscan: %s\n", cause.c_str());
    }
}

// The workers the scan runs: as asked, or as many as the machine has cores
// and memory for. Workers beyond the positions fit nothing and only help the
// fits, so they need no memory to speak of; there are no more of them than
// cores. fitting: how many of them fit positions.
int scan_workers(const ScanOptions& options, const ScanSizes& sizes, long long positions, int* fitting)
{
    int threads = options.threads > 0
                      ? options.threads
                      : threads_that_fit(sizes, default_thread_count(sizes.dense_minimizer
                                                                         ? sizes.covariates + sizes.distinct + 2
                                                                         : 0));
    *fitting = threads;
    if (*fitting > positions)
        *fitting = positions > 0 ? static_cast<int>(positions) : 1;
    if (threads > *fitting)
        threads = *fitting + helpers_that_fit(sizes, *fitting,
                                              std::max(*fitting, std::min(threads, default_thread_count(0))) -
                                                  *fitting);
    return threads;
}

// The scan's hooks: the run's console and result files.
struct ScanContext {
    const LoadedRun* run;
    RunConsole* console;
};

[[noreturn]] void end_in_scan(void* context, const std::string& line, const std::string& cause)
{
    write_failure_line(*static_cast<ScanContext*>(context)->console, line, cause);
    std::exit(1);
}

void finish_progress(void* context)
{
    progress_finish(static_cast<ScanContext*>(context)->console->progress);
}

void show_message(void* context, const std::string& text)
{
    progress_message(static_cast<ScanContext*>(context)->console->progress, text);
}

// After each position: its text is on the console, and the files are
// flushed, so that a run killed later keeps every position it completed.
void position_written(void* context)
{
    ScanContext* c = static_cast<ScanContext*>(context);
    c->console->line_open = true;
    std::string error = check_results_written(*c->run);
    if (!error.empty())
        end_in_scan(context, error, "");
    progress_position_done(c->console->progress);
}

}  // namespace

LoadedRun::~LoadedRun()
{
    free_imatrix(pairs.map, 1, pairs.header.map_size, 1, 2);
}

std::string load_run(const ScanOptions& options, LoadedRun* run)
{
    run->options = options;
    const ScanOptions& o = run->options;
    std::string error;

    // The phenotypes, the trait value table and the model's storage.
    ModelRequest request;
    request.info_path = o.info_path;
    request.ties = o.ties;
    request.seed = o.seed;
    request.tie_breaks = o.tie_breaks;
    request.summary = stdout;
    // Each worker has its own working vector; the main thread fits nothing.
    request.working_vector = false;
    if (!set_up_model_data(request, &run->model, error))
        return error;
    const RunData& data = run->model.run;

    // Scan set-up. No output file is touched before its end. The names are
    // read before any output is touched, so that a result file that would
    // overwrite one of these inputs is refused in time.
    const std::string& pheno_path = run->model.pheno_path;
    if (!open_scan_pairs(data, o.mibd_path, pheno_path, &run->pairs, error))
        return error;
    const MibdHeader& header = run->pairs.header;
    const std::vector<RunInput> inputs =
        data_set_inputs(o.info_path, pheno_path, o.mibd_path, header, run->pairs.listed);

    // Every size that decides the memory of the scan is known now, before
    // any output is touched.
    ScanSizes sizes;
    sizes.families = data.En;
    sizes.kmax = data.Ekmax;
    sizes.covariates = data.Ep;
    sizes.distinct = data.EL;
    sizes.map_size = header.map_size;
    sizes.dense_minimizer = o.minimizer == MinimizerKind::dense;
    sizes.lbfgs_pairs = o.lbfgs_memory;
    sizes.tie_breaks = tie_break_count(&run->model.ties);
    sizes.null_summary = !o.no_null_summary &&
                         summary_formed(static_cast<long>(data.Ep) + data.EL + 1, !o.null_summary_path.empty());
    run->positions = header.last >= header.first ? static_cast<long long>(header.last) - header.first + 1 : 0;
    int fitting = 1;
    const int threads = scan_workers(o, sizes, run->positions, &fitting);
    if (!check_scan_memory(sizes, fitting, o.mibd_path, error))
        return error;

    std::vector<RunOutput> outputs = {{o.trans_path, kTransformationWhat}, {o.lrt_path, kLrtWhat}};
    if (!o.per_family_path.empty())
        outputs.push_back({o.per_family_path, kPerFamilyWhat});
    if (!o.null_summary_path.empty())
        outputs.push_back({o.null_summary_path, kNullSummaryWhat});
    if (!check_output_paths(inputs, outputs, error))
        return error;
    // Created with the result files, so that set-up faults leave it alone too.
    if (!open_result_files(o.trans_path.c_str(), o.lrt_path.c_str(),
                           o.per_family_path.empty() ? nullptr : o.per_family_path.c_str(), &run->files, error))
        return error;
    write_transformation_header(run->files.trans, run->model.ties.read_L, run->model.ties.read_values.data());
    if (!o.null_summary_path.empty()) {
        run->null_summary_file = std::fopen(o.null_summary_path.c_str(), "w");
        if (run->null_summary_file == nullptr)
            return write_failure(kNullSummaryWhat, o.null_summary_path, "it cannot be created");
    }
    run->pairs.map = build_individual_map(data, header.map_size);

    run->fits.threads = threads;
    if (o.minimizer == MinimizerKind::lbfgs)
        run->fits.model = limited_memory_fit(o.lbfgs_memory);
    run->fits.ties = &run->model.ties;
    run->summary.requested = !o.null_summary_path.empty();
    if (!o.no_null_summary)
        run->fits.null_summary = &run->summary;
    run->fits.units = &run->model.units;
    return std::string();
}

PairTotals run_scan(LoadedRun& run, RunConsole& console)
{
    ScanContext context{&run, &console};
    PositionScan scan;
    scan.run = &run.model.run;
    scan.pairs = &run.pairs;
    scan.files = run.files;
    scan.fits = run.fits;
    scan.hooks = {&context, show_message, position_written, end_in_scan, finish_progress};
    progress_start(console.progress, choose_progress_mode(run.options.progress, isatty(STDERR_FILENO) == 1), stderr,
                   run.positions, isatty(STDOUT_FILENO) == 1);
    PairTotals totals = scan_positions(scan);
    progress_finish(console.progress);
    return totals;
}

std::string check_results_written(const LoadedRun& run)
{
    std::string error = check_written(run.files.trans, kTransformationWhat, run.options.trans_path);
    if (error.empty())
        error = check_written(run.files.lrt, kLrtWhat, run.options.lrt_path);
    if (error.empty() && run.files.per_family != nullptr)
        error = check_written(run.files.per_family, kPerFamilyWhat, run.options.per_family_path);
    return error;
}

std::string close_results(LoadedRun& run)
{
    const ScanOptions& o = run.options;
    std::fclose(run.pairs.mibd);
    if (std::fclose(run.files.trans) != 0)
        return write_failure(kTransformationWhat, o.trans_path, "closing it failed");
    if (std::fclose(run.files.lrt) != 0)
        return write_failure(kLrtWhat, o.lrt_path, "closing it failed");
    if (run.files.per_family != nullptr && std::fclose(run.files.per_family) != 0)
        return write_failure(kPerFamilyWhat, o.per_family_path, "closing it failed");
    // A run that ends early leaves it empty.
    if (run.null_summary_file != nullptr) {
        std::string table = run.positions > 0 ? null_summary_table(run.summary) : std::string();
        std::fputs(table.c_str(), run.null_summary_file);
        std::string error = check_written(run.null_summary_file, kNullSummaryWhat, o.null_summary_path);
        if (!error.empty())
            return error;
        if (std::fclose(run.null_summary_file) != 0)
            return write_failure(kNullSummaryWhat, o.null_summary_path, "closing it failed");
    }
    return std::string();
}

int report_failure(RunConsole& console, const std::string& line)
{
    write_failure_line(console, line, "");
    return 1;
}
