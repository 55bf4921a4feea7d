// The null fit carried over from one position to the next. The null model
// holds s2m at exp(−40), so a position enters the null fit only through the
// family covariances Σ = s2p·P + exp(−40)·M + I and, in the s2p entry of the
// gradient, through P itself. The minimiser's path is fixed by the values
// and gradients it is given, so a null fit whose every evaluation returns
// the same bits at a new position takes the same path there, to the same
// estimates, and need not run again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/fit_workspace.h"
#include "scan/fit_functions.h"

// Evaluations of objective and gradient a null fit's record makes room for
// at its start (a fit of 1,500 parameters takes about 470 and 30); only the
// pages written are ever backed by memory.
constexpr std::size_t kExpectedEvaluations = 1024;
constexpr std::size_t kExpectedGradients = 128;

// One evaluation the null fit asked for.
struct NullEvaluation {
    bool gradient = false;    // the gradient, else the objective
    double s2p = 0.0;         // the s2p it used
    std::size_t point = 0;    // its point: NullFit::points[point + 1 .. point + n]
    std::size_t result = 0;   // its gradient at NullFit::gradients[result + 1 ..], for a gradient
    double value = 0.0;       // its value, for the objective
    std::string console;      // the console text it wrote
};

struct NullFit {
    int n = 0;                      // length of the null vector, p + L + 1
    std::vector<double> estimates;  // the null vector found, [1..n]; index 0 unused
    int iterations = 0;
    bool moved = true;              // the estimates differ from the fixed start
    std::string console;            // the console text of the whole fit
    std::vector<NullEvaluation> evaluations;
    std::vector<double> points;     // the points evaluated, n entries each
    std::vector<double> gradients;  // the gradients returned, n entries each
    std::vector<double> pairs_m;    // the pair matrices it saw: cells 1..k² of each family in turn
    std::vector<double> pairs_p;
};

// The latest null fit of a scan, shared by the threads that fit its positions.
struct NullFitStore {
    std::mutex lock;
    std::condition_variable published;
    std::shared_ptr<const NullFit> latest;
    bool first_in_progress = false;  // a thread is fitting the scan's first null fit
};

// The store's latest null fit. While the first one is being fitted this waits
// for it, helping it when the caller has a team board (model/fit_team.h; null
// for none); when there is none, it returns null and the caller is to fit and
// publish the first.
std::shared_ptr<const NullFit> latest_null_fit(NullFitStore* store, TeamBoard* team_board);
void publish_null_fit(NullFitStore* store, std::shared_ptr<const NullFit> fit, TeamBoard* team_board);

// Fits the null model at w's pair matrices from its fixed start; the
// estimates into x, and what the fit saw and did into fit (its evaluations
// only with record). out_of_iterations as for fit_minimize.
void fit_null_model(FitWorkspace& w, double* x, const FitFunctions& model, NullFit* fit, bool record = true,
                    bool* out_of_iterations = nullptr);

// True when a null fit at w's pair matrices (ESigmaM, ESigmaP) would repeat
// fit bit for bit: P is unchanged, and every evaluation returns the same
// bits. An evaluation whose covariance entries all come out unchanged at its
// s2p does; any other is evaluated again with model's functions (in w) and
// compared.
bool null_fit_carries_over(FitWorkspace& w, const NullFit& fit, const FitFunctions& model);
