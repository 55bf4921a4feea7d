// The per-family file of tvcscan --per-family: for every position one row per
// family with its log-likelihood contributions at the null and the full
// estimates and its share of the LRT, under a header of upper-case names.
#pragma once

#include <cstdio>
#include <string>

// The header line, tab-separated, with its line break.
extern const char* const kPerFamilyHeader;

// Appends one position's rows to text: for family i = 1..n, label, position,
// i, size[i], null_li[i], full_li[i] and share[i], tab-separated, the numbers
// with ten decimals.
void append_per_family_rows(std::string& text, int label, int position, int n, const int* size,
                            const double* null_li, const double* full_li, const double* share);
