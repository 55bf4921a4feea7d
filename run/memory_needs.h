// What a scan will need in memory beyond its family data, from the sizes
// its input gives, checked before the storage is allocated: a run that cannot fit says so in one line
// instead of failing part way.
#pragma once

#include <string>

#include "input/family_storage.h"
#include "io/memory_limits.h"

// The sizes that decide a scan's memory beyond the family storage.
struct ScanSizes {
    long families = 0;
    long kmax = 2;
    long covariates = 0;
    long distinct = 0;        // L, the distinct trait values
    long map_size = 0;
    bool dense_minimizer = true;  // the minimiser keeps n(n+1)/2 doubles
    int lbfgs_pairs = 10;         // otherwise 2·pairs·n doubles and a few vectors
    int tie_breaks = 1;           // data sets the ties give, each with a null fit of its own
    bool null_summary = true;     // the first null fit's observed information is formed
};

// Bytes a scan fitting threads positions at once needs in all: the family
// storage, the individual map, and each worker's two workspaces (its own and
// the one it helps in), minimiser, working vectors, fit team, null-fit
// record and two positions' pair matrices, the shared null fits and the null
// model's summary. This is what the scan holds in memory at its peak;
// helpers (beyond the fitting workers) add their two workspaces.
double scan_bytes(const ScanSizes& s, int threads, int helpers = 0);

// Bytes of address space the same scan maps: scan_bytes, each thread's
// stack and the heap the C library reserves for it, and the program itself.
// This is what a limit on the address space (ulimit -v) meets.
double scan_address_space(const ScanSizes& s, int threads, int helpers = 0);

// Checks that the individual map fits beside the family storage (families,
// kmax, covariates and map_size of s); on failure the line names the mibd
// file and the map size.
bool check_map_memory(const ScanSizes& s, const std::string& mibd_path, std::string& error);

// Checks that the individual map and the fits on threads workers fit; on
// failure the line names what needs how much.
bool check_scan_memory(const ScanSizes& s, int threads, const std::string& mibd_path, std::string& error);

// The most workers, from 1 to threads, whose scan fits in usable memory (1
// when none does: check_scan_memory then says why).
int threads_that_fit(const ScanSizes& s, int threads);

// The most helpers, from 0 to helpers, that fit beside `threads` fitting
// workers.
int helpers_that_fit(const ScanSizes& s, int threads, int helpers);
