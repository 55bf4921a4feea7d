// The fatal-error routine of the numerical kit: three lines on standard error,
// then the process ends with exit status 1.
#pragma once

[[noreturn]] void nrerror(const char* error_text);
