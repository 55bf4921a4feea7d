// tvcreport: the LOD table, p-values, support intervals and plots of one or
// several scans from their result files.
#include <cstdio>
#include <string>

#include "report/plot_canvas.h"
#include "report/report_options.h"
#include "report/report_run.h"

int main(int argc, char** argv)
{
    ReportOptions options;
    std::string error;
    switch (parse_report_options(argc, argv, &options, error)) {
    case ReportParse::help:
        std::fputs(report_usage(), stdout);
        return 0;
    case ReportParse::bad:
        std::fprintf(stderr, "tvcreport: %s\n", error.c_str());
        return 2;
    case ReportParse::ok:
        break;
    }
    int status = run_report(options);
    release_plot_caches();
    return status;
}
