// Position fit and result files: at each position the null model and then the
// full model are fitted by quasi-Newton minimisation, and the likelihood-ratio
// statistic, the estimates and the transformation are written.
#include "driver/position_fit.h"

#include <cmath>

#include "model/gradient.h"
#include "model/loglik.h"
#include "model/parameters.h"
#include "model/state.h"
#include "numerics/arrays.h"
#include "numerics/minimize.h"

namespace {

// Fractional tolerance on the objective at which a fit stops.
constexpr double kFitTolerance = 1e-12;
// Starting value of s2p in the null fit.
constexpr double kNullStartS2p = 1.01;

}  // namespace

const FitFunctions kFamilyModelFit = {logL1, d1logL1, logL, d1logL};

bool open_result_files(const char* trans_path, const char* lrt_path,
                       FILE** trans, FILE** lrt, std::string& error)
{
    *trans = std::fopen(trans_path, "w");
    if (*trans == nullptr) {
        error = std::string("Fail to write the output file for estimated transformations ") + trans_path + "!";
        return false;
    }
    *lrt = std::fopen(lrt_path, "w");
    if (*lrt == nullptr) {
        error = std::string("Fail to write the output file for LRT, regression and variance parameter estimates ") +
                lrt_path + "!";
        return false;
    }
    return true;
}

void write_transformation_header(FILE* trans)
{
    std::fprintf(trans, "0 0 ");
    for (int l = 1; l <= EL; l++)
        std::fprintf(trans, "%f ", EuniqY[l]);
    std::fprintf(trans, "\n");
}

void fit_position(int label, int position, double* x, FILE* trans, FILE* lrt,
                  const FitFunctions& model, FitReport* report)
{
    const int p = Ep;
    const int L = EL;
    int iter = 0;
    double fret = 0.0;

    // Null fit: log s2m held at its floor, every jump starting at 1/N.
    for (int i = 1; i <= p; i++)
        x[i] = 0.0;
    x[p + 1] = std::log(kNullStartS2p);
    for (int l = 1; l <= L; l++)
        x[p + 1 + l] = std::log(1.0 / En0);
    dfpmin(x, p + L + 1, kFitTolerance, &iter, &fret, model.null_objective, model.null_gradient);
    int null_iterations = iter;

    // The null value comes from a fresh evaluation at the expanded estimates,
    // which also leaves them in the shared model state.
    double* y = dvector(1, p + L + 2);
    expand_null(x, y);
    double null_value = model.full_objective(y);
    free_dvector(y, 1, p + L + 2);

    // Full fit from the null estimates; both variance components start at half
    // the null polygenic variance plus 0.1.
    for (int i = 1; i <= p; i++)
        x[i] = Ebeta[i];
    x[p + 1] = std::log(0.5 * Es2p + 0.1);
    x[p + 2] = x[p + 1];
    for (int l = 1; l <= L; l++)
        x[p + 2 + l] = std::log(Elambda[l]);
    dfpmin(x, p + L + 2, kFitTolerance, &iter, &fret, model.full_objective, model.full_gradient);
    double full_value = model.full_objective(x);

    double lrt_value = 2.0 * (null_value - full_value);
    if (report != nullptr) {
        report->null_iterations = null_iterations;
        report->full_iterations = iter;
        report->null_value = null_value;
        report->full_value = full_value;
        report->lrt = lrt_value;
    }

    std::printf("%d %d %f ", label, position, lrt_value);
    for (int i = 1; i <= p + 2; i++)
        std::printf("%f ", x[i]);

    std::fprintf(trans, "%d %d ", label, position);
    for (int l = 1; l <= L; l++)
        std::fprintf(trans, "%f ", std::log(ELambda[l]));
    std::fprintf(trans, "\n");

    std::fprintf(lrt, "%d %d %f ", label, position, lrt_value);
    for (int i = 1; i <= p; i++)
        std::fprintf(lrt, "%f ", x[i]);
    std::fprintf(lrt, "%f %f \n", std::exp(x[p + 1]), std::exp(x[p + 2]));
}
