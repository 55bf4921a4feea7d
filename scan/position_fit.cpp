// Position fit and result files: at each position the null model and then the
// full model are fitted by quasi-Newton minimisation, and the likelihood-ratio
// statistic, the estimates and the transformation are written.
#include "scan/position_fit.h"

#include <cmath>
#include <cstdarg>
#include <memory>

#include "scan/per_family.h"
#include "io/locked_output.h"
#include "model/family_shares.h"
#include "model/fit_team.h"
#include "scan/tie_break.h"
#include "model/gradient.h"
#include "model/loglik.h"
#include "model/parameters.h"
#include "numerics/arrays.h"
#include "numerics/console_text.h"
#include "numerics/matrix.h"
#include "numerics/minimize.h"

namespace {


// Appends printf-formatted text to out.
[[gnu::format(printf, 2, 3)]] void append_format(std::string& out, const char* format, ...)
{
    char small[64];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
        return;
    }
    // A number too large for the small buffer ("%f" of 1e300, say).
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    out.append(big.data(), static_cast<std::size_t>(n));
}

}  // namespace

const char* const kTransformationWhat = "estimated transformations";
const char* const kLrtWhat = "LRT, regression and variance parameter estimates";
const char* const kPerFamilyWhat = "per-family contributions";

bool open_result_files(const char* trans_path, const char* lrt_path, const char* per_family_path, ResultFiles* files,
                       std::string& error)
{
    struct Output {
        const char* path;
        const char* what;
        FILE** file;
    };
    const Output outputs[3] = {
        {trans_path, kTransformationWhat, &files->trans},
        {lrt_path, kLrtWhat, &files->lrt},
        {per_family_path, kPerFamilyWhat, &files->per_family},
    };
    const int count = per_family_path != nullptr ? 3 : 2;
    // Every file is locked before any is emptied, so that a run refused on
    // one of them has changed none.
    LockedOutput locked[3];
    for (int i = 0; i < count; i++) {
        OutputLock outcome = lock_output(outputs[i].path, &locked[i]);
        if (outcome == OutputLock::locked)
            continue;
        error = std::string("Fail to write the output file for ") + outputs[i].what + " " + outputs[i].path +
                (outcome == OutputLock::held ? ": another run is writing it" : "!");
        for (int j = 0; j < i; j++)
            abandon_locked_output(&locked[j]);
        return false;
    }
    for (int i = 0; i < count; i++) {
        *outputs[i].file = start_locked_output(&locked[i]);
        if (*outputs[i].file == nullptr) {
            error = std::string("Fail to write the output file for ") + outputs[i].what + " " + outputs[i].path + "!";
            return false;
        }
    }
    if (per_family_path != nullptr)
        std::fputs(kPerFamilyHeader, files->per_family);
    return true;
}

void write_transformation_header(FILE* trans, const RunData& d)
{
    write_transformation_header(trans, d.EL, d.EuniqY);
}

void write_transformation_header(FILE* trans, int L, const double* values)
{
    std::fprintf(trans, "0 0 ");
    for (int l = 1; l <= L; l++)
        std::fprintf(trans, "%f ", values[l]);
    std::fprintf(trans, "\n");
}

namespace {

// Below this many families an evaluation is too short to share: handing it
// out and gathering it again costs more than the helpers' part of the work.
// Scans of 4 positions on 16 workers took 0.045 s with helpers against
// 0.040 s without on 150 families, broke even on 250 and gained a fifth on
// 500 (20 positions).
constexpr int kFamiliesForHelpers = 200;

}  // namespace

HelpedFit::HelpedFit(FitWorkspace& workspace)
    : w(workspace),
      team(w.team_board != nullptr && w.run->En >= kFamiliesForHelpers ? open_fit_team(w.team_board, *w.run)
                                                                       : nullptr)
{
    w.fit_team = team;
    share_passes(w, team);
}

HelpedFit::~HelpedFit()
{
    share_passes(w, nullptr);
    w.fit_team = nullptr;
    close_fit_team(team);
}

namespace {

// The checks on where a fit ended (fit_trouble). A pivot of some family's Σ_i below this
// share of its diagonal entry (numerics/matrix.h) leaves its value with
// fewer than six sound digits of the objective's scale.
constexpr double kIllConditionedPivot = 1e-10;
// An entry of Σ_i this large holds the unit residual variance below its
// rounding: 2^52.
constexpr double kLostResidual = 4503599627370496.0;
// Far from stationary: a gradient entry larger than this times (1 + |f|).
constexpr double kFarFromStationary = 1e-3;
// A variance below this (the residual variance is 1) is near its boundary
// 0, where the log-scale gradient says little of how the objective moves.
constexpr double kBoundaryVariance = 1e-2;
// The full model holds the null one (log s2m at its floor gives the null
// value), so a full fit that ends this far above the null value has stopped
// at a minimum of its own on the far side of a ridge: an LRT below −1e-3.
// Fits that end with both variances near 0, where the objective is flat in
// their logs, were seen up to 6.4e-5 above it.
constexpr double kAboveNullValue = 5e-4;

// Pairs of the limited-memory minimiser when it fits a position again.
constexpr int kRescuePairs = 10;
// The dense minimiser fits a position again after the limited-memory one
// only where its inverse Hessian takes at most this much memory.
constexpr double kRescueHessianBytes = 256.0 * 1024 * 1024;

// Why the fit that ended at the full vector x with value f is not to be
// written, or null when it may be: an entry or the value not finite, a
// family's Σ_i ill conditioned or with an entry that the unit residual
// variance no longer moves, a gradient entry far from zero, or a variance
// near 0 where the objective falls as it grows (of the null model, when
// null: the log s2m entry is not its own). Evaluates the model's full
// gradient at x, which loads w from x as the objective left it; the console
// stays quiet.
const char* fit_trouble(FitWorkspace& w, const FitFunctions& model, double* x, bool null, double f)
{
    const RunData& d = *w.run;
    const int p = d.Ep;
    const int n = p + d.EL + 2;
    for (int i = 1; i <= n; i++)
        if (!std::isfinite(x[i]))
            return "estimates that are not finite";
    if (!std::isfinite(f))
        return "a value that is not finite";
    const int reported = w.kit.ludcmp_reported;
    w.kit.ludcmp_reported = 1;
    std::vector<double> gradient(static_cast<std::size_t>(n) + 1);
    double* g = gradient.data();
    model.full_gradient(x, g, &w);
    const char* trouble = nullptr;
    for (int i = 1; i <= d.En && trouble == nullptr; i++) {
        setup_family(w, i);
        const int k = d.Eki[i];
        for (int a = 1; a <= k; a++)
            for (int b = 1; b <= k; b++)
                if (!(std::fabs(w.ESigmai[a][b]) < kLostResidual))
                    trouble = "a variance so large that the unit residual variance is below the rounding of a "
                              "family's covariance matrix";
        if (trouble == nullptr && !(smallest_pivot_share(w.ESigmai, k, w.kit) > kIllConditionedPivot))
            trouble = "an ill-conditioned family covariance matrix";
    }
    for (int i = 1; i <= n && trouble == nullptr; i++)
        if (!(null && i == p + 1) && !(std::fabs(g[i]) <= kFarFromStationary * (1.0 + std::fabs(f))))
            trouble = "a gradient far from zero";
    // A variance at or near its boundary 0 is at a minimum only where the
    // objective does not fall as it grows: the log-scale gradient there, the
    // variance times its derivative, is small either way, so the derivative
    // on the variance's own scale, g_j / v, is the one to look at.
    for (int j = null ? p + 2 : p + 1; j <= p + 2 && trouble == nullptr; j++) {
        const double v = std::exp(x[j]);
        if (v < kBoundaryVariance && g[j] / v < -kFarFromStationary * (1.0 + std::fabs(f)))
            trouble = "a variance component near 0 that the likelihood would raise";
    }
    w.kit.ludcmp_reported = reported;
    return trouble;
}

const char* minimizer_name(const FitFunctions& model)
{
    return model.lbfgs_pairs > 0 ? "limited-memory" : "dense";
}

// What the two fits of a position found.
struct ModelFits {
    bool null_fitted = false;
    int null_iterations = 0;
    int full_iterations = 0;
    double null_value = 0.0;
    double full_value = 0.0;
    const char* trouble = nullptr;  // why the estimates are not to be written
    const char* which = "";         // the fit it concerns
    std::shared_ptr<const NullFit> null_fit;  // the null fit found or taken over
    // The full fit from the usual start ended above the null value and was
    // run again from the null estimates.
    bool from_null = false;
};

// The null and the full fit of w's position into x, w left at the full
// estimates; their console text (a singular matrix) goes where w's goes. The
// end of each fit is checked (fit_trouble, estimates that did not move from
// their start and, for the full fit, a value above the null value); the
// full fit runs only after a null fit that passes. With rescue, a minimiser
// that runs out of iterations is a trouble of its own instead of the end of
// the run.
ModelFits fit_models(FitWorkspace& w, double* x, const FitFunctions& model, FitReport* report,
                     FamilyContributions* families, NullFitStore* nulls, bool rescue)
{
    const RunData& d = *w.run;
    const int p = d.Ep;
    const int L = d.EL;
    ModelFits r;
    bool out_of_iterations = false;
    bool* limit = rescue ? &out_of_iterations : nullptr;

    // The scan's latest null fit serves when this position would repeat it;
    // its console text is then written as the fit would write it.
    std::shared_ptr<const NullFit> null_fit;
    if (w.kit.console_buffer == nullptr)
        nulls = nullptr;  // a null fit's console text would not be known
    // The record of every evaluation that a carried-over null fit needs takes
    // O(evaluations·n) memory; the limited-memory fits keep to O(m·n) and
    // fit the null model at every position.
    if (model.lbfgs_pairs > 0)
        nulls = nullptr;
    // Null: the store's latest fit, or none, and this thread fits the first.
    if (nulls != nullptr) {
        null_fit = latest_null_fit(nulls, w.team_board);
        if (null_fit != nullptr && !null_fit_carries_over(w, *null_fit, model))
            null_fit = nullptr;
    }
    if (null_fit != nullptr) {
        for (int i = 1; i <= p + L + 1; i++)
            x[i] = null_fit->estimates[static_cast<std::size_t>(i)];
        console_text(w.kit.console_buffer, null_fit->console.c_str());
    } else {
        auto fresh = std::make_shared<NullFit>();
        {
            HelpedFit helped(w);
            fit_null_model(w, x, model, fresh.get(), nulls != nullptr, limit);
        }
        r.null_fitted = true;
        if (nulls != nullptr)
            publish_null_fit(nulls, fresh, w.team_board);
        null_fit = fresh;
    }
    r.null_iterations = null_fit->iterations;
    r.null_fit = null_fit;

    // The null value comes from a fresh evaluation at the expanded estimates,
    // which also leaves them in the workspace.
    std::vector<double> expanded(static_cast<std::size_t>(p + L + 2) + 1);
    double* y = expanded.data();
    expand_null(d, x, y);
    if (families != nullptr) {
        families->null_li.assign(d.En + 1, 0.0);
        families->full_li.assign(d.En + 1, 0.0);
        families->share.assign(d.En + 1, 0.0);
    }
    w.kit.ludcmp_reported = 0;
    r.null_value =
        families != nullptr ? logL_by_family(w, y, families->null_li.data()) : model.full_objective(y, &w);
    // Only the per-family scratch changes here, which the full fit rebuilds.
    if (report != nullptr && report->measure_null_residual)
        report->null_residual = mean_squared_standardised_residual(w);
    if (out_of_iterations)
        r.trouble = "no convergence within the minimiser's iterations";
    else if (!null_fit->moved)
        r.trouble = "estimates that did not move from the start";
    else
        r.trouble = fit_trouble(w, model, y, true, r.null_value);
    // The check loaded w from y as the null value left it, which the full
    // start reads.
    if (r.trouble != nullptr) {
        r.which = "null";
        w.kit.ludcmp_reported = -1;
        return r;
    }

    // Full fit from the null estimates.
    full_fit_start(w, x);
    const std::vector<double> start(x, x + p + L + 3);
    w.kit.ludcmp_reported = 0;
    double fret = 0.0;
    {
        HelpedFit helped(w);
        fit_minimize(model, x, p + L + 2, p + 1, 2, &r.full_iterations, &fret, model.full_objective,
                     model.full_gradient, &w, w.kit, limit);
    }
    w.kit.ludcmp_reported = 0;
    r.full_value =
        families != nullptr ? logL_by_family(w, x, families->full_li.data()) : model.full_objective(x, &w);
    w.kit.ludcmp_reported = -1;
    bool moved = false;
    for (int i = 1; i <= p + L + 2 && !moved; i++)
        moved = x[i] != start[static_cast<std::size_t>(i)];
    if (out_of_iterations)
        r.trouble = "no convergence within the minimiser's iterations";
    else if (!moved)
        r.trouble = "estimates that did not move from the start";
    else
        r.trouble = fit_trouble(w, model, x, false, r.full_value);

    // Above the null value the full fit has stopped at a minimum of its own.
    // From the null estimates, which the full model holds (y), it starts at
    // the null value and can only go down: the lower point, kept. Left at
    // its start it is the null model's point, so not moving is no trouble
    // there; the checks at the s2m boundary still apply.
    if (r.trouble == nullptr && r.full_value > r.null_value + kAboveNullValue) {
        r.from_null = true;
        for (int i = 1; i <= p + L + 2; i++)
            x[i] = y[i];
        w.kit.ludcmp_reported = 0;
        int more = 0;
        {
            HelpedFit helped(w);
            fit_minimize(model, x, p + L + 2, p + 1, 2, &more, &fret, model.full_objective, model.full_gradient,
                         &w, w.kit, limit);
        }
        r.full_iterations += more;
        w.kit.ludcmp_reported = 0;
        r.full_value =
            families != nullptr ? logL_by_family(w, x, families->full_li.data()) : model.full_objective(x, &w);
        w.kit.ludcmp_reported = -1;
        if (out_of_iterations)
            r.trouble = "no convergence within the minimiser's iterations";
        else
            r.trouble = fit_trouble(w, model, x, false, r.full_value);
        if (r.trouble == nullptr && r.full_value > r.null_value + kAboveNullValue)
            r.trouble = "a value above the null value";
    }
    if (r.trouble != nullptr)
        r.which = "full";
    return r;
}

// One line on the console and one for standard error when the full fit
// was run again from the null estimates.
void note_fit_from_null(FitWorkspace& w, int label, int position, const ModelFits& fits,
                        const FitFunctions& model, PositionOutput* out)
{
    if (!fits.from_null)
        return;
    std::string line;
    append_format(line, "tvcscan: %d %d: the full fit (%s minimiser) ended with a value above the null value; "
                        "fitted again from the null estimates\n",
                  label, position, minimizer_name(model));
    console_text(w.kit.console_buffer, line.c_str());
    out->err += line;
}

// Appends the position's lines from x and w's state, for the covariates as
// read.
void append_estimates(const FitWorkspace& w, int label, int position, double lrt_value, const double* x,
                      const CovariateUnits* units, PositionOutput* out)
{
    const int p = w.run->Ep;
    const int L = w.run->EL;
    const double* ELambda = w.ELambda;
    append_format(out->console, "%d %d %f ", label, position, lrt_value);
    for (int i = 1; i <= p; i++)
        append_format(out->console, "%f ", coefficient_as_read(units, x, i));
    for (int i = p + 1; i <= p + 2; i++)
        append_format(out->console, "%f ", x[i]);

    append_format(out->trans, "%d %d ", label, position);
    const bool shifted = units != nullptr && units->any;
    const double shift = transformation_shift(units, x);
    for (int l = 1; l <= L; l++)
        append_format(out->trans, "%f ", shifted ? std::log(ELambda[l]) + shift : std::log(ELambda[l]));
    out->trans += "\n";

    append_format(out->lrt, "%d %d %f ", label, position, lrt_value);
    for (int i = 1; i <= p; i++)
        append_format(out->lrt, "%f ", coefficient_as_read(units, x, i));
    append_format(out->lrt, "%f %f \n", std::exp(x[p + 1]), std::exp(x[p + 2]));
}

}  // namespace

std::string failed_line(int label, int position, int values)
{
    std::string line;
    append_format(line, "%d %d ", label, position);
    for (int l = 1; l <= values; l++)
        line += "NA ";
    return line;
}

// A singular family matrix is reported once in each of the two fits and each
// of the two evaluations that follow them (ludcmp_reported), not once per
// family and evaluation.
void fit_position(FitWorkspace& w, int label, int position, double* x, PositionOutput* out,
                  const FitFunctions& model, FitReport* report, FamilyContributions* families,
                  NullFitStore* nulls, const CovariateUnits* units)
{
    const RunData& d = *w.run;
    ModelFits fits = fit_models(w, x, model, report, families, nulls, false);
    // The model's own null estimates, before any fit with the other minimiser.
    out->null_estimates = fits.null_fit->estimates;
    note_fit_from_null(w, label, position, fits, model, out);
    bool failed = false;
    if (fits.trouble != nullptr) {
        // Both models fitted again with the other minimiser: the limited-
        // memory one after the dense one, the dense one (where its inverse
        // Hessian fits) after the limited-memory one.
        const int n = d.Ep + d.EL + 2;
        const bool dense_fits = 0.5 * n * (n + 1.0) * sizeof(double) <= kRescueHessianBytes;
        const FitFunctions rescue = model.lbfgs_pairs > 0 ? kFamilyModelFit : limited_memory_fit(kRescuePairs);
        std::string line;
        append_format(line, "tvcscan: %d %d: the %s fit (%s minimiser) ended with %s; fitted again with the %s minimiser\n",
                      label, position, fits.which, minimizer_name(model), fits.trouble, minimizer_name(rescue));
        console_text(w.kit.console_buffer, line.c_str());
        out->err += line;
        std::string why = "its inverse Hessian would not fit in memory";
        if (model.lbfgs_pairs == 0 || dense_fits) {
            fits = fit_models(w, x, rescue, report, families, nullptr, true);
            note_fit_from_null(w, label, position, fits, rescue, out);
            why = fits.trouble != nullptr ? std::string("the ") + fits.which + " fit ended with " + fits.trouble : "";
        }
        if (!why.empty()) {
            failed = true;
            append_format(out->err, "tvcscan: %d %d: the %s minimiser failed too (%s): no estimates, the position's "
                                    "lines hold NA\n",
                          label, position, minimizer_name(rescue), why.c_str());
        }
    }

    double lrt_value = 2.0 * (fits.null_value - fits.full_value);
    if (report != nullptr) {
        report->null_fitted = fits.null_fitted;
        report->null_iterations = fits.null_iterations;
        report->full_iterations = fits.full_iterations;
        report->null_value = fits.null_value;
        report->full_value = fits.full_value;
        report->lrt = failed ? NAN : lrt_value;
        report->failed = failed;
    }
    if (failed) {
        out->console += failed_line(label, position, d.Ep + 3);
        out->trans += failed_line(label, position, d.EL) + "\n";
        out->lrt += failed_line(label, position, d.Ep + 3) + "\n";
        out->failed = true;
        return;
    }
    append_estimates(w, label, position, lrt_value, x, units, out);
    if (families != nullptr) {
        family_shares(families->null_li.data(), families->full_li.data(), d.En, families->share.data());
        append_per_family_rows(out->per_family, label, position, d.En, d.Eki, families->null_li.data(),
                               families->full_li.data(), families->share.data());
    }
}

void fit_position(FitWorkspace& w, int label, int position, double* x, FILE* trans, FILE* lrt,
                  const FitFunctions& model, FitReport* report)
{
    PositionOutput out;
    fit_position(w, label, position, x, &out, model, report);
    write_position_output(out, trans, lrt);
    std::fflush(stdout);
    std::fputs(out.err.c_str(), stderr);
}

void write_position_output(const PositionOutput& out, FILE* trans, FILE* lrt, FILE* per_family)
{
    std::fwrite(out.console.data(), 1, out.console.size(), stdout);
    std::fwrite(out.trans.data(), 1, out.trans.size(), trans);
    std::fwrite(out.lrt.data(), 1, out.lrt.size(), lrt);
    if (per_family != nullptr)
        std::fwrite(out.per_family.data(), 1, out.per_family.size(), per_family);
}
