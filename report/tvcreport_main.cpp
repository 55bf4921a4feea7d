// tvcreport: the LOD table, p-values, support intervals and plots of one or
// several scans from their result files.
#include <cstdio>
#include <new>
#include <string>

#include "numerics/fatal_error.h"

#include "report/plot_canvas.h"
#include "report/report_options.h"
#include "report/report_run.h"

// An allocation that fails is one line; no file of the report is left, whole
// or in part (they are written only once all of them are made).
int main(int argc, char** argv)
try {
    set_out_of_memory_exit("tvcreport", nullptr);
    ReportOptions options;
    std::string error;
    CommandParse parse = parse_report_options(argc, argv, &options, error);
    if (parse != CommandParse::ok)
        return finish_command_line(report_program(), parse, error);
    int status = run_report(options);
    release_plot_caches();
    return status;
} catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("tvcreport: not enough memory for the report (an allocation failed)\n", stderr);
    return 1;
}
