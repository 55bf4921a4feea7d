// The fatal-error routine of the numerical kit: three lines on standard error,
// then the process ends with exit status 1.
//
// A thread may install its own handler instead: nrerror then hands it the
// text, and the handler must not return (the scan's workers record the error
// for the main thread, which ends the run as nrerror would, and wait there).
#pragma once

using fatal_error_handler = void (*)(const char* error_text);

// The calling thread's handler, or null for the three lines and exit.
extern thread_local constinit fatal_error_handler kit_fatal_handler;

[[noreturn]] void nrerror(const char* error_text);

// The three lines of a fatal error on standard error, without ending the run.
void print_fatal_error(const char* error_text);
