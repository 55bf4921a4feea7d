// The fatal-error routine of the numerical kit.
#include "numerics/fatal_error.h"

#include <cstdio>
#include <cstdlib>

void nrerror(const char* error_text)
{
    std::fprintf(stderr, "Numerical Recipes run-time error...\n");
    std::fprintf(stderr, "%s\n", error_text);
    std::fprintf(stderr, "...now exiting to system...\n");
    std::exit(1);
}
