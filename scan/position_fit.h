// Position fit and result files: the null and full fits at one position, the
// likelihood-ratio statistic and the lines of the console and result files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "scan/covariate_units.h"
#include "scan/fit_functions.h"
#include "scan/null_fit.h"
#include "model/fit_team.h"
#include "numerics/minimize.h"


// What a position fit found, for callers that look beyond the result files.
struct FitReport {
    bool null_fitted = false;  // the null fit ran here, not taken over from an earlier position
    int null_iterations = 0;
    int full_iterations = 0;
    double null_value = 0.0;
    double full_value = 0.0;
    double lrt = 0.0;
    // Asked for before the fit: the mean squared standardised residual at the
    // null estimates, measured between the two fits.
    bool measure_null_residual = false;
    double null_residual = 0.0;
    // Neither minimiser gave estimates fit to be written (the LRT is NaN).
    bool failed = false;
};

// Opens the transformation file, the LRT file and, when per_family_path is
// not null, the per-family file with its header line, each locked for the
// whole run: a file another run is writing is refused before any is emptied,
// and the files this run created are removed again. False with the line to
// print in error.
// The files every position's lines go to; per_family null when not asked for.
struct ResultFiles {
    FILE* trans = nullptr;
    FILE* lrt = nullptr;
    FILE* per_family = nullptr;
};
bool open_result_files(const char* trans_path, const char* lrt_path, const char* per_family_path, ResultFiles* files,
                       std::string& error);

// What each result file holds, as messages about it name it.
extern const char* const kTransformationWhat;
extern const char* const kLrtWhat;
extern const char* const kPerFamilyWhat;

// "0 0 " and the run's distinct trait values, one line.
void write_transformation_header(FILE* trans, const RunData& d);
// The same with the L values given, values[1..L].
void write_transformation_header(FILE* trans, int L, const double* values);

// What one position writes, in the order it is written: its console text,
// its transformation file line, its LRT file line and, when asked for, its
// rows of the per-family file.
struct PositionOutput {
    std::string console;
    std::string trans;
    std::string lrt;
    std::string per_family;
    // Lines for standard error (the tie diagnostic, a fit done again), each
    // with its line break.
    std::string err;
    // The null estimates [1..p+L+1] of the position's fit with the model it
    // was given (before any fit with the other minimiser; with broken ties,
    // the first break's): the null model's summary starts from them.
    std::vector<double> null_estimates;
    // No estimates: the position's lines hold NA, and the run is to end
    // with exit status 1 once every position is written.
    bool failed = false;
};

// The fits in workspace w, open on its board (model/fit_team.h) for the
// scan's idle workers to help while this lives: the objective's and the
// gradient's families and the minimiser's passes. Nothing without a board or
// with too few families to share.
struct HelpedFit {
    FitWorkspace& w;
    FitTeam* team;
    explicit HelpedFit(FitWorkspace& workspace);
    ~HelpedFit();
    HelpedFit(const HelpedFit&) = delete;
    HelpedFit& operator=(const HelpedFit&) = delete;
};

// Each family's log-likelihood contribution at the null and the full
// estimates of a position and its share of the LRT, entries 1..En: a fit's
// scratch, kept by its thread from one position to the next.
struct FamilyContributions {
    std::vector<double> null_li;
    std::vector<double> full_li;
    std::vector<double> share;
};

// Fits both models at w's pair matrices and trait table, using x (room for
// the full model) as the working vector, and appends the position's results
// to out. The fits' own console text (a singular matrix) goes where w's
// console text goes (w.kit.console_buffer). With families, the
// position's per-family rows are appended too: the null and the full value
// then come from the family model's evaluation that keeps each family's
// contribution (the same values to the bit), not from model.full_objective.
// With nulls, the null fit is taken from there when this position would
// repeat it bit for bit, and left there otherwise (when the console text
// goes to a buffer). With a team board in w (model/fit_team.h) each fit is
// open there for the scan's idle workers to help.
//
// A fit is not written where it ended with a point or value that is not
// finite, an ill-conditioned family covariance matrix, a variance so large
// that the unit residual variance is below the rounding of Σ_i's entries,
// estimates that did not move from their start, or a gradient far from
// zero: the position is fitted again, both models, with the other
// minimiser (the limited-memory one after the dense one), and one line on
// the console and one for standard error (out->err) say so. When that fit
// fails the same checks, or runs out of iterations, a second line for
// standard error says so, the position's lines hold NA and out->failed is
// set. A full fit that ends above the null value by more than rounding (the
// full model holds the null one) is first run again from the null
// estimates, saying so in the same way; the other minimiser follows only
// when that fit fails the checks.
//
// With units, the model's covariates are those of standardise_covariates:
// the coefficients written are those of the covariates as read, and the
// transformation is shifted to match.
void fit_position(FitWorkspace& w, int label, int position, double* x, PositionOutput* out,
                  const FitFunctions& model = kFamilyModelFit, FitReport* report = nullptr,
                  FamilyContributions* families = nullptr, NullFitStore* nulls = nullptr,
                  const CovariateUnits* units = nullptr);

// The same, writing the results at once: console text to standard output
// (w's console buffer null), the lines for standard error after it.
void fit_position(FitWorkspace& w, int label, int position, double* x, FILE* trans, FILE* lrt,
                  const FitFunctions& model = kFamilyModelFit, FitReport* report = nullptr);

// A line of a position without estimates, without its line break: label,
// position and "NA " for each of the values that would stand there.
std::string failed_line(int label, int position, int values);

// Writes out: the console text to standard output, the lines to their files
// (the per-family rows when per_family is not null); its lines for standard
// error are the caller's.
void write_position_output(const PositionOutput& out, FILE* trans, FILE* lrt, FILE* per_family = nullptr);
