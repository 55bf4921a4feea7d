// The fatal-error routine of the numerical kit.
#include "numerics/fatal_error.h"

#include <cstdio>
#include <cstdlib>

thread_local constinit fatal_error_handler kit_fatal_handler = nullptr;

void print_fatal_error(const char* error_text)
{
    std::fprintf(stderr, "Numerical Recipes run-time error...\n");
    std::fprintf(stderr, "%s\n", error_text);
    std::fprintf(stderr, "...now exiting to system...\n");
}

void nrerror(const char* error_text)
{
    if (kit_fatal_handler != nullptr) {
        kit_fatal_handler(error_text);
        std::abort();  // a handler that returns breaks its contract
    }
    print_fatal_error(error_text);
    std::exit(1);
}
