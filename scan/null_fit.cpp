// The null fit carried over between positions: the record of one null fit,
// the test that a new position would repeat it, and the store the threads of
// a scan share.
#include "scan/null_fit.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/fit_team.h"
#include "model/parameters.h"
#include "numerics/matrix.h"

namespace {

std::uint64_t bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The context of a recorded null fit: the record, the functions it
// minimises and their workspace; the minimiser reaches them only through the
// wrappers below.
struct Recording {
    NullFit* fit;
    const FitFunctions* model;
    FitWorkspace* w;
};

// Starts the record of an evaluation at z: its point, and where its console
// text begins.
void begin_evaluation(const Recording& r, const double* z, bool gradient, std::size_t* console_mark)
{
    NullFit* fit = r.fit;
    NullEvaluation& e = fit->evaluations.emplace_back();
    e.gradient = gradient;
    e.point = fit->points.size() - 1;
    fit->points.insert(fit->points.end(), z + 1, z + 1 + fit->n);
    const std::string* console = r.w->kit.console_buffer;
    *console_mark = console != nullptr ? console->size() : 0;
}

// After a null evaluation the workspace's Es2p holds the s2p it used.
void end_evaluation(const Recording& r, NullEvaluation& e, std::size_t console_mark)
{
    e.s2p = r.w->Es2p;
    const std::string* console = r.w->kit.console_buffer;
    if (console != nullptr)
        e.console = console->substr(console_mark);
}

double recorded_null_objective(double* z, void* ctx)
{
    const Recording& r = *static_cast<const Recording*>(ctx);
    std::size_t mark = 0;
    // The record may grow while the evaluation runs; index it afresh after.
    std::size_t index = r.fit->evaluations.size();
    begin_evaluation(r, z, false, &mark);
    double value = r.model->null_objective(z, r.w);
    NullEvaluation& e = r.fit->evaluations[index];
    e.value = value;
    end_evaluation(r, e, mark);
    return value;
}

void recorded_null_gradient(double* z, double* g, void* ctx)
{
    const Recording& r = *static_cast<const Recording*>(ctx);
    std::size_t mark = 0;
    std::size_t index = r.fit->evaluations.size();
    begin_evaluation(r, z, true, &mark);
    r.model->null_gradient(z, g, r.w);
    NullEvaluation& e = r.fit->evaluations[index];
    e.result = r.fit->gradients.size() - 1;
    r.fit->gradients.insert(r.fit->gradients.end(), g + 1, g + 1 + r.fit->n);
    end_evaluation(r, e, mark);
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

std::shared_ptr<const NullFit> latest_null_fit(NullFitStore* store, TeamBoard* team_board)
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

void publish_null_fit(NullFitStore* store, std::shared_ptr<const NullFit> fit, TeamBoard* team_board)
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

void fit_null_model(FitWorkspace& w, double* x, const FitFunctions& model, NullFit* fit, bool record,
                    bool* out_of_iterations)
{
    const RunData& d = *w.run;
    // log s2m held at its floor.
    const int p = d.Ep;
    const int L = d.EL;
    null_fit_start(d, x);

    fit->n = p + L + 1;
    fit->pairs_m.clear();
    fit->pairs_p.clear();
    for (int f = 1; f <= d.En; f++) {
        const int cells = d.Eki[f] * d.Eki[f];
        fit->pairs_m.insert(fit->pairs_m.end(), &w.ESigmaM[f][1], &w.ESigmaM[f][1] + cells);
        fit->pairs_p.insert(fit->pairs_p.end(), &w.ESigmaP[f][1], &w.ESigmaP[f][1] + cells);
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

    std::string* console = w.kit.console_buffer;
    const std::size_t console_mark = console != nullptr ? console->size() : 0;
    const std::vector<double> start(x, x + fit->n + 1);
    Recording recording{fit, &model, &w};
    double fret = 0.0;
    w.kit.ludcmp_reported = 0;
    if (record)
        fit_minimize(model, x, fit->n, p + 1, 1, &fit->iterations, &fret, recorded_null_objective, recorded_null_gradient,
                     &recording, w.kit, out_of_iterations);
    else
        fit_minimize(model, x, fit->n, p + 1, 1, &fit->iterations, &fret, model.null_objective, model.null_gradient, &w,
                     w.kit, out_of_iterations);
    fit->estimates.assign(x, x + fit->n + 1);
    fit->moved = fit->estimates != start;
    if (console != nullptr)
        fit->console = console->substr(console_mark);
}

bool null_fit_carries_over(FitWorkspace& w, const NullFit& fit, const FitFunctions& model)
{
    const RunData& d = *w.run;
    if (fit.n != d.Ep + d.EL + 1)
        return false;
    // P must be as it was; the cells whose M changed are the ones to look at.
    struct Cell {
        std::size_t at;  // index in pairs_m and pairs_p
        double m;        // the new M
        bool diagonal;
    };
    std::vector<Cell> changed;
    std::size_t at = 0;
    for (int f = 1; f <= d.En; f++) {
        const int k = d.Eki[f];
        for (int j = 1; j <= k; j++) {
            for (int m = 1; m <= k; m++, at++) {
                const int t = (j - 1) * k + m;
                if (bits(w.ESigmaP[f][t]) != bits(fit.pairs_p[at]))
                    return false;
                if (bits(w.ESigmaM[f][t]) != bits(fit.pairs_m[at]))
                    changed.push_back({at, w.ESigmaM[f][t], j == m});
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
    std::string* console = w.kit.console_buffer;
    w.kit.console_buffer = &text;
    bool same = true;
    for (const NullEvaluation* e : again) {
        std::memcpy(&z[1], &fit.points[e->point + 1], sizeof(double) * static_cast<std::size_t>(fit.n));
        text.clear();
        if (e->gradient) {
            model.null_gradient(z.data(), g.data(), &w);
            same = std::memcmp(&g[1], &fit.gradients[e->result + 1],
                               sizeof(double) * static_cast<std::size_t>(fit.n)) == 0;
        } else {
            same = bits(model.null_objective(z.data(), &w)) == bits(e->value);
        }
        if (!same || text != e->console) {
            same = false;
            break;
        }
    }
    w.kit.console_buffer = console;
    return same;
}
