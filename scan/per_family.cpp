// Rows of the per-family file.
#include "scan/per_family.h"

const char* const kPerFamilyHeader = "LABEL\tPOSITION\tFAMILY\tSIZE\tNULL_LOGLIK\tFULL_LOGLIK\tSHARE\n";

void append_per_family_rows(std::string& text, int label, int position, int n, const int* size,
                            const double* null_li, const double* full_li, const double* share)
{
    // Ten decimals: summed as written, the shares of a few thousand families
    // still agree with the six decimals of the LRT file's LRT.
    char row[256];
    for (int i = 1; i <= n; i++) {
        int len = std::snprintf(row, sizeof row, "%d\t%d\t%d\t%d\t%.10f\t%.10f\t%.10f\n", label, position, i,
                                size[i], null_li[i], full_li[i], share[i]);
        if (len >= static_cast<int>(sizeof row)) {
            // A contribution of 10²⁰⁰ is no likelihood, but it must not be cut.
            std::string wide(static_cast<std::size_t>(len) + 1, '\0');
            std::snprintf(wide.data(), wide.size(), "%d\t%d\t%d\t%d\t%.10f\t%.10f\t%.10f\n", label, position, i,
                          size[i], null_li[i], full_li[i], share[i]);
            wide.resize(static_cast<std::size_t>(len));
            text += wide;
        } else {
            text.append(row, static_cast<std::size_t>(len));
        }
    }
}
