// The text of an IBD table (FAMILY ID1 ID2 MARKER P0 P1 P2, the marker
// column the position in cM) and of the list of genotype inconsistencies.
#pragma once

#include <string>
#include <vector>

#include "ibd/ibd_engine.h"

// The header line of the table.
const char* ibd_table_header();

// A family's rows: by position, then pair; the position with 3 decimals,
// the probabilities with 6.
void append_family_rows(const Pedigree& ped, const ChromosomeMarkers& markers, const FamilyIbd& result,
                        std::string* text);

// The list of inconsistencies: a header, then FAMILY, MARKER, MEMBERS (space
// separated) and PROBLEM, tab separated.
std::string inconsistency_table(const Pedigree& ped, const ChromosomeMarkers& markers,
                                const std::vector<Inconsistency>& found);

// After a run that found no inconsistencies: removes a list of an earlier
// run at list_path (a regular file only, see remove_stale_output), which
// would read as this run's, with the line that says so in *note (empty when
// there was none). False with a one-line reason in error.
bool remove_stale_inconsistencies(const std::string& list_path, std::string* note, std::string& error);
