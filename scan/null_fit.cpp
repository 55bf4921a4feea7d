// The null fit carried over between positions: the record of one null fit,
// the test that a new position would repeat it, and the store the threads of
// a scan share.
#include "scan/null_fit.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/fit_team.h"
#include "model/parameters.h"
#include "model/state.h"
#include "numerics/console_text.h"
#include "numerics/matrix.h"

namespace {

std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The null fit being recorded on this thread, and the functions it minimises;
// the minimiser reaches them only through the wrappers below.
thread_local constinit NullFit* recording = nullptr;
thread_local constinit const FitFunctions* recorded_model = nullptr;

// Starts the record of an evaluation at z: its point, and where its console
// text begins.
void begin_evaluation(const double* z, bool gradient, std::size_t* console_mark)
{
    NullFit* fit = recording;
    NullEvaluation& e = fit->evaluations.emplace_back();
    e.gradient = gradient;
    e.point = fit->points.size() - 1;
    fit->points.insert(fit->points.end(), z + 1, z + 1 + fit->n);
    *console_mark = console_buffer != nullptr ? console_buffer->size() : 0;
}

// After a null evaluation Es2p holds the s2p it used.
void end_evaluation(NullEvaluation& e, std::size_t console_mark)
{
    e.s2p = Es2p;
    if (console_buffer != nullptr)
        e.console = console_buffer->substr(console_mark);
}

double recorded_null_objective(double* z)
{
    std::size_t mark = 0;
    // The record may grow while the evaluation runs; index it afresh after.
    std::size_t index = recording->evaluations.size();
    begin_evaluation(z, false, &mark);
    double value = recorded_model->null_objective(z);
    NullEvaluation& e = recording->evaluations[index];
    e.value = value;
    end_evaluation(e, mark);
    return value;
}

void recorded_null_gradient(double* z, double* g)
{
    std::size_t mark = 0;
    std::size_t index = recording->evaluations.size();
    begin_evaluation(z, true, &mark);
    recorded_model->null_gradient(z, g);
    NullEvaluation& e = recording->evaluations[index];
    e.result = recording->gradients.size() - 1;
    recording->gradients.insert(recording->gradients.end(), g + 1, g + 1 + recording->n);
    end_evaluation(e, mark);
}

}  // namespace

namespace {

// While another thread fits the store's first null fit.
bool first_fit_running(void* context)
{
    auto* store = static_cast<NullFitStore*>(context);
    std::lock_guard<std::mutex> held(store->lock);
    return store->latest == nullptr && store->first_in_progress;
}

}  // namespace

std::shared_ptr<const NullFit> latest_null_fit(NullFitStore* store)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> held(store->lock);
            if (team_board == nullptr)
                store->published.wait(held, [store] { return store->latest != nullptr || !store->first_in_progress; });
            if (store->latest != nullptr)
                return store->latest;
            if (!store->first_in_progress) {
                store->first_in_progress = true;
                return nullptr;
            }
        }
        // The first fit is open on the board: this thread helps it meanwhile.
        help_on_board(team_board, first_fit_running, store);
    }
}

void publish_null_fit(NullFitStore* store, std::shared_ptr<const NullFit> fit)
{
    {
        std::lock_guard<std::mutex> held(store->lock);
        store->latest = std::move(fit);
        store->first_in_progress = false;
    }
    store->published.notify_all();
    if (team_board != nullptr)
        wake_board(team_board);
}

void fit_null_model(double* x, const FitFunctions& model, NullFit* fit, bool record, bool* out_of_iterations)
{
    // log s2m held at its floor.
    const int p = Ep;
    const int L = EL;
    null_fit_start(x);

    fit->n = p + L + 1;
    fit->pairs_m.clear();
    fit->pairs_p.clear();
    for (int f = 1; f <= En; f++) {
        const int cells = Eki[f] * Eki[f];
        fit->pairs_m.insert(fit->pairs_m.end(), &ESigmaM[f][1], &ESigmaM[f][1] + cells);
        fit->pairs_p.insert(fit->pairs_p.end(), &ESigmaP[f][1], &ESigmaP[f][1] + cells);
    }
    // Index 0 of the points and gradients is unused, as in the kit's vectors.
    // Room for a typical fit's evaluations at once: grown a doubling at a
    // time, the record is copied over and over while the fit waits.
    fit->points.assign(1, 0.0);
    fit->gradients.assign(1, 0.0);
    if (record) {
        fit->points.reserve(1 + kExpectedEvaluations * static_cast<std::size_t>(fit->n));
        fit->gradients.reserve(1 + kExpectedGradients * static_cast<std::size_t>(fit->n));
        fit->evaluations.reserve(kExpectedEvaluations);
    }
    fit->evaluations.clear();

    std::string* console = console_buffer;
    const std::size_t console_mark = console != nullptr ? console->size() : 0;
    const std::vector<double> start(x, x + fit->n + 1);
    recording = fit;
    recorded_model = &model;
    double fret = 0.0;
    ludcmp_reported = 0;
    if (record)
        fit_minimize(model, x, fit->n, p + 1, 1, &fit->iterations, &fret, recorded_null_objective, recorded_null_gradient,
                     out_of_iterations);
    else
        fit_minimize(model, x, fit->n, p + 1, 1, &fit->iterations, &fret, model.null_objective, model.null_gradient,
                     out_of_iterations);
    recording = nullptr;
    recorded_model = nullptr;
    fit->estimates.assign(x, x + fit->n + 1);
    fit->moved = fit->estimates != start;
    if (console != nullptr)
        fit->console = console->substr(console_mark);
}

bool null_fit_carries_over(const NullFit& fit, const FitFunctions& model)
{
    if (fit.n != Ep + EL + 1)
        return false;
    // P must be as it was; the cells whose M changed are the ones to look at.
    struct Cell {
        std::size_t at;  // index in pairs_m and pairs_p
        double m;        // the new M
        bool diagonal;
    };
    std::vector<Cell> changed;
    std::size_t at = 0;
    for (int f = 1; f <= En; f++) {
        const int k = Eki[f];
        for (int j = 1; j <= k; j++) {
            for (int m = 1; m <= k; m++, at++) {
                const int t = (j - 1) * k + m;
                if (bits(ESigmaP[f][t]) != bits(fit.pairs_p[at]))
                    return false;
                if (bits(ESigmaM[f][t]) != bits(fit.pairs_m[at]))
                    changed.push_back({at, ESigmaM[f][t], j == m});
            }
        }
    }
    if (changed.empty())
        return true;

    // Evaluations at which some entry s2p·P + s2m·M + [j = m] of Σ moves.
    const double s2m = std::exp(kNullLogS2m);
    std::vector<const NullEvaluation*> again;
    for (const NullEvaluation& e : fit.evaluations) {
        for (const Cell& c : changed) {
            double now = covariance_entry(fit.pairs_p[c.at], c.m, e.s2p, s2m, c.diagonal, 1.0);
            double then = covariance_entry(fit.pairs_p[c.at], fit.pairs_m[c.at], e.s2p, s2m, c.diagonal, 1.0);
            if (bits(now) != bits(then)) {
                again.push_back(&e);
                break;
            }
        }
    }
    // Past half of them, fitting afresh costs little more than checking.
    if (2 * again.size() > fit.evaluations.size())
        return false;

    // Those must give the same bits, and the same console text, again.
    std::vector<double> z(static_cast<std::size_t>(fit.n) + 1);
    std::vector<double> g(static_cast<std::size_t>(fit.n) + 1);
    std::string text;
    std::string* console = console_buffer;
    console_buffer = &text;
    bool same = true;
    for (const NullEvaluation* e : again) {
        std::memcpy(&z[1], &fit.points[e->point + 1], sizeof(double) * static_cast<std::size_t>(fit.n));
        text.clear();
        if (e->gradient) {
            model.null_gradient(z.data(), g.data());
            same = std::memcmp(&g[1], &fit.gradients[e->result + 1],
                               sizeof(double) * static_cast<std::size_t>(fit.n)) == 0;
        } else {
            same = bits(model.null_objective(z.data())) == bits(e->value);
        }
        if (!same || text != e->console) {
            same = false;
            break;
        }
    }
    console_buffer = console;
    return same;
}
