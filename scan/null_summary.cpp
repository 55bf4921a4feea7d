// The null model's estimates with standard errors from the inverse of the
// observed information.
#include "scan/null_summary.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "scan/null_fit.h"
#include "scan/position_fit.h"
#include "numerics/fatal_error.h"
#include "numerics/matrix.h"
#include "numerics/observed_information.h"

namespace {

std::string number(const char* format, double v)
{
    if (std::isnan(v))
        return "NA";
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Two-sided p of a Wald statistic z = estimate / SE: P(|Z| ≥ |z|) = erfc(|z|/√2).
double wald_p(double estimate, double se)
{
    return std::erfc(std::fabs(estimate / se) / std::sqrt(2.0));
}

// The matrix without row and column skip.
void without(const SymmetricMatrix& a, int skip, SymmetricMatrix* out)
{
    resize_matrix(out, a.n - 1);
    for (int i = 1, oi = 1; i <= a.n; i++) {
        if (i == skip)
            continue;
        for (int j = 1, oj = 1; j <= a.n; j++) {
            if (j == skip)
                continue;
            out->rows[oi][oj] = a.rows[i][j];
            oj++;
        }
        oi++;
    }
}

// The observed information's columns handed out one at a time to the
// summarising thread and its helpers. Each column is formed whole by one
// thread from its own copy of the point, by the one-thread arithmetic, so
// the matrix is the same whichever thread forms which column.
struct ColumnWork {
    gradient_fn gradient = nullptr;
    FitWorkspace* owner = nullptr;  // the summarising thread's: its pairs and trait table
    const std::vector<double>* z = nullptr;
    SymmetricMatrix* information = nullptr;
    std::atomic<int> next{1};
    std::atomic<bool> stop{false};  // a column not finite: the others are not needed
    // Per column: 0 not formed, 1 formed, 2 not finite. Each entry is
    // written by the one thread that took the column.
    std::vector<unsigned char> state;
};

// Columns taken in turn, the gradient evaluated in the workspace own.
void take_columns(ColumnWork* w, FitWorkspace& own)
{
    std::vector<double> x = *w->z;
    const int n = w->information->n;
    for (;;) {
        if (w->stop.load(std::memory_order_relaxed))
            return;
        const int j = w->next.fetch_add(1, std::memory_order_relaxed);
        if (j > n)
            return;
        const bool finite = gradient_difference_column(w->gradient, &own, x.data(), j, w->information);
        w->state[static_cast<std::size_t>(j)] = finite ? 1 : 2;
        if (!finite)
            w->stop.store(true, std::memory_order_relaxed);
    }
}

// A fatal error of the kit in a helper: its column is left unformed, for the
// summarising thread to meet where one thread meets it.
struct ColumnAbandoned {};

[[noreturn]] void abandon_column(void*, const char*, bool)
{
    throw ColumnAbandoned{};
}

// A helper's columns, in a workspace of its own that reads the summarising
// thread's pair matrices and trait table; its console text is dropped.
void column_helper(ColumnWork* w)
{
    kit_fatal_handler = {abandon_column, nullptr};
    std::string dropped;
    FitWorkspace* own = nullptr;
    try {
        own = new_fit_workspace(*w->owner->run);
        own->kit.ludcmp_reported = 1;
        own->kit.console_buffer = &dropped;
        own->ESigmaM = w->owner->ESigmaM;
        own->ESigmaP = w->owner->ESigmaP;
        own->ElocY = w->owner->ElocY;
        take_columns(w, *own);
    } catch (const ColumnAbandoned&) {
    } catch (const std::bad_alloc&) {
    }
    kit_fatal_handler = {};
    delete_fit_workspace(own);
}

// The observed information at z in workspace own and on up to threads − 1
// helpers of its own: the bits and the verdict of gradient_difference_hessian
// on one thread. The columns are looked at in order afterwards; one no
// helper formed is formed here, in its turn.
bool information_on_threads(FitWorkspace& own, gradient_fn gradient, std::vector<double>* z, int n, int threads,
                            SymmetricMatrix* information)
{
    resize_matrix(information, n);
    ColumnWork w;
    w.gradient = gradient;
    w.owner = &own;
    w.z = z;
    w.information = information;
    w.state.assign(static_cast<std::size_t>(n) + 1, 0);
    std::vector<std::thread> helpers;
    const int wanted = std::min(threads, n) - 1;
    if (wanted > 0) {
        helpers.reserve(static_cast<std::size_t>(wanted));
        for (int h = 1; h <= wanted; h++) {
            try {
                helpers.emplace_back(column_helper, &w);
            } catch (const std::system_error&) {
                break;  // fewer helpers: more columns here
            }
        }
    }
    take_columns(&w, own);
    for (std::thread& t : helpers)
        t.join();
    for (int j = 1; j <= n; j++) {
        unsigned char& state = w.state[static_cast<std::size_t>(j)];
        if (state == 0)
            state = gradient_difference_column(gradient, &own, z->data(), j, information) ? 1 : 2;
        if (state == 2)
            return false;
    }
    symmetrise(information);
    return true;
}

}  // namespace

namespace {

void summarise_fitted(FitWorkspace& w, const FitFunctions& model, int label, int position, long distinct_as_read,
                      const std::vector<double>* estimates, int threads, NullSummary* s)
{
    const RunData& d = *w.run;
    const int p = d.Ep;
    const int n = d.Ep + d.EL + 1;
    s->label = label;
    s->position = position;
    s->families = d.En;
    s->individuals = d.En0;
    s->distinct = distinct_as_read;
    if (model.lbfgs_pairs > 0) {
        s->why_not = "not with --minimizer lbfgs, which keeps no dense matrix of the model's size";
        return;
    }
    if (!summary_formed(n, s->requested)) {
        if (s->requested || n > kMaxSummaryParameters)
            s->why_not = "the null model has " + std::to_string(n) + " parameters, more than the " +
                         std::to_string(kMaxSummaryParameters) + " whose observed information is formed";
        else
            s->why_not = "the null model has " + std::to_string(n) + " parameters; beyond " +
                         std::to_string(kUnaskedSummaryParameters) +
                         " its observed information is formed only with --null-summary FILE, since it costs more "
                         "than a short scan";
        return;
    }

    // The fit's console text (a singular matrix) went out with the scan's.
    std::string dropped;
    std::string* console = w.kit.console_buffer;
    const int reported = w.kit.ludcmp_reported;
    w.kit.console_buffer = &dropped;
    std::vector<double> z(static_cast<std::size_t>(n) + 2, 0.0);
    if (estimates != nullptr && estimates->size() == static_cast<std::size_t>(n) + 1) {
        std::copy(estimates->begin() + 1, estimates->end(), z.begin() + 1);
    } else {
        NullFit fit;
        HelpedFit helped(w);
        fit_null_model(w, z.data(), model, &fit, false);
    }
    SymmetricMatrix information;
    bool finite = information_on_threads(w, model.null_gradient, &z, n, threads, &information);
    w.kit.console_buffer = console;
    w.kit.ludcmp_reported = reported;

    s->computed = true;
    s->beta.assign(z.begin() + 1, z.begin() + 1 + p);
    s->beta_se.assign(static_cast<std::size_t>(p), NAN);
    s->beta_p.assign(static_cast<std::size_t>(p), NAN);
    s->s2p = std::exp(z[static_cast<std::size_t>(p) + 1]);
    s->h2 = s->s2p / (s->s2p + 1.0);
    s->s2p_se = s->h2_se = NAN;
    if (!finite) {
        s->note = "the gradient is not finite near the null optimum";
        return;
    }

    // Var(log s2p) from the inverse; s2p = e^θ and H2 = e^θ / (e^θ + 1) by
    // the delta method: dS2P/dθ = s2p, dH2/dθ = s2p / (s2p + 1)².
    std::vector<int> wanted;
    for (int i = 1; i <= p + 1; i++)
        wanted.push_back(i);
    std::vector<std::vector<double>> columns;
    SymmetricMatrix a = information;
    const bool boundary = s->s2p < kBoundaryS2p;
    if (!boundary && inverse_columns(&a, wanted, &columns)) {
        double theta_se = std::sqrt(columns[static_cast<std::size_t>(p)][static_cast<std::size_t>(p) + 1]);
        s->s2p_se = s->s2p * theta_se;
        s->h2_se = s->s2p / ((s->s2p + 1.0) * (s->s2p + 1.0)) * theta_se;
    } else {
        // s2p held where it is: the covariates' errors given it.
        wanted.pop_back();
        without(information, p + 1, &a);
        if (!inverse_columns(&a, wanted, &columns)) {
            s->note = "the observed information is not positive definite";
            return;
        }
        s->note = boundary ? "s2p is at its boundary 0; the errors of the betas hold it there"
                           : "the observed information is not positive definite in s2p; the errors of the betas "
                             "hold s2p at its estimate";
    }
    for (int i = 1; i <= p; i++) {
        double se = std::sqrt(columns[static_cast<std::size_t>(i) - 1][static_cast<std::size_t>(i)]);
        s->beta_se[static_cast<std::size_t>(i) - 1] = se;
        s->beta_p[static_cast<std::size_t>(i) - 1] = wald_p(s->beta[static_cast<std::size_t>(i) - 1], se);
    }
}

}  // namespace

void summarise_null_model(FitWorkspace& w, const FitFunctions& model, int label, int position,
                          long distinct_as_read, NullSummary* s, const CovariateUnits* units,
                          const std::vector<double>* estimates, int threads)
{
    summarise_fitted(w, model, label, position, distinct_as_read, estimates, threads, s);
    // A covariate fitted scaled: its β and SE for the covariate as read, the
    // Wald p the same.
    if (units == nullptr || !units->any)
        return;
    for (std::size_t c = 1; c <= s->beta.size(); c++) {
        if (!units->changed[c])
            continue;
        s->beta[c - 1] = s->beta[c - 1] / units->scale[c];
        s->beta_se[c - 1] = s->beta_se[c - 1] / units->scale[c];
    }
}

std::string null_summary_block(const NullSummary& s)
{
    char head[256];
    std::snprintf(head, sizeof head,
                  "tvcscan: the null model at label %d position %d: %ld families, %ld individuals, %ld distinct trait "
                  "values\n",
                  s.label, s.position, s.families, s.individuals, s.distinct);
    std::string text = head;
    if (!s.computed)
        return text + "  no standard errors: " + s.why_not + "\n";
    auto row = [&](const std::string& name, double estimate, double se, double p) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "  %-10s %12s %12s", name.c_str(), number("%.6f", estimate).c_str(),
                      number("%.6f", se).c_str());
        std::string line = buf;
        if (!std::isnan(p)) {
            std::snprintf(buf, sizeof buf, " %12s", number("%.3g", p).c_str());
            line += buf;
        }
        return line + "\n";
    };
    char header[128];
    std::snprintf(header, sizeof header, "  %-10s %12s %12s %12s\n", "parameter", "estimate", "SE", "Wald p");
    text += header;
    for (std::size_t c = 0; c < s.beta.size(); c++)
        text += row("beta_" + std::to_string(c + 1), s.beta[c], s.beta_se[c], s.beta_p[c]);
    text += row("s2p", s.s2p, s.s2p_se, NAN);
    text += row("H2", s.h2, s.h2_se, NAN);
    text += "  H2 = s2p / (s2p + 1), the polygenic share of the transformed trait's variance\n";
    if (!s.note.empty())
        text += "  " + s.note + "\n";
    return text;
}

std::string null_summary_table(const NullSummary& s)
{
    std::string text = "# label " + std::to_string(s.label) + "\n# position " + std::to_string(s.position) +
                       "\n# families " + std::to_string(s.families) + "\n# individuals " +
                       std::to_string(s.individuals) + "\n# distinct_values " + std::to_string(s.distinct) + "\n";
    if (!s.computed)
        text += "# not_computed " + s.why_not + "\n";
    else if (!s.note.empty())
        text += "# note " + s.note + "\n";
    text += "PARAMETER\tESTIMATE\tSE\tWALD_P\n";
    if (!s.computed)
        return text;
    for (std::size_t c = 0; c < s.beta.size(); c++)
        text += "BETA_" + std::to_string(c + 1) + "\t" + number("%.6f", s.beta[c]) + "\t" +
                number("%.6f", s.beta_se[c]) + "\t" + number("%.6g", s.beta_p[c]) + "\n";
    text += "S2P\t" + number("%.6f", s.s2p) + "\t" + number("%.6f", s.s2p_se) + "\tNA\n";
    text += "H2\t" + number("%.6f", s.h2) + "\t" + number("%.6f", s.h2_se) + "\tNA\n";
    return text;
}
