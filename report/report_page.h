// PREFIX.html of tvcreport --html: the whole report on one self-contained page.
#pragma once

#include <string>

struct Report;

// The page: peaks, the LOD plot of each label, the transformation plot, the
// families at the peaks (with --per-family), the table of all positions
// (sortable) and the run's inputs and options. Its tables hold exactly the
// rows of PREFIX.tsv and PREFIX.families.tsv. False with a reason when a
// plot cannot be rendered.
bool report_page(const Report& report, std::string* html, std::string& error);
