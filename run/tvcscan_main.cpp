// tvcscan: a genome scan for a quantitative trait locus in families with a
// semiparametric transformation variance-components model.
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <string>

#include "io/memory_limits.h"
#include "numerics/fatal_error.h"
#include "run/scan_options.h"
#include "run/scan_run.h"

namespace {

void clear_progress(void* context)
{
    progress_finish(*static_cast<Progress*>(context));
}

int run(int argc, char** argv, RunConsole& console)
{
    std::time_t start = std::time(nullptr);
    set_out_of_memory_exit("tvcscan", clear_progress, &console.progress);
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

    LoadedRun loaded;
    error = load_run(options, &loaded);
    if (!error.empty())
        return report_failure(console, error);
    PairTotals totals = run_scan(loaded, console);

    if (totals.missing_pairs > 0)
        std::fprintf(stderr, "%s\n", missing_pairs_summary(totals.missing_pairs, totals.positions).c_str());
    error = check_results_written(loaded);
    if (!error.empty())
        return report_failure(console, error);
    std::printf("END!");
    console.line_open = true;
    error = close_results(loaded);
    if (!error.empty())
        return report_failure(console, error);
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
    RunConsole console;
    const char* why = nullptr;
    std::string what;
    try {
        return run(argc, argv, console);
    } catch (const std::bad_alloc&) {
        out_of_memory("this run", "an allocation failed");
    } catch (const std::exception& e) {
        what = e.what();
        why = what.c_str();
    }
    std::fflush(stdout);
    if (console.line_open)
        std::fputc('\n', stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "tvcscan: %s\n", why);
    return 1;
}
