// The fatal-error routine of the numerical kit: three lines on standard error,
// then the process ends with exit status 1. An allocation that fails is the
// one exception: it ends the process with one line, "not enough memory for
// ...", however many threads fail at once.
//
// A thread may install its own handler instead: nrerror and allocation_failed
// then hand it its context and the text, and the handler must not return
// (the scan's workers record the error for the main thread, which ends the
// run as nrerror would, and wait there). The handler is the one thing the
// kit keeps per thread: the routines that fail are called from too deep
// (an allocation anywhere) to be handed it.
#pragma once

struct FatalErrorHandler {
    void (*handle)(void* context, const char* error_text, bool out_of_memory) = nullptr;
    void* context = nullptr;
};

// The calling thread's handler; none (handle null) for the kit's own ending.
extern thread_local constinit FatalErrorHandler kit_fatal_handler;

[[noreturn]] void nrerror(const char* error_text);

// An allocation of the kit failed; error_text is the kit's own, e.g.
// "allocation failure in dvector()". To the thread's handler, or else
// out_of_memory("this run", error_text).
[[noreturn]] void allocation_failed(const char* error_text);

// The three lines of a fatal error on standard error, without ending the run.
void print_fatal_error(const char* error_text);

// What the process does before it ends for want of memory: the program's
// name for the line, and a routine (null for none) run once with context
// before the line is written (a progress line cleared, say); an exception it
// throws, for want of memory itself, is dropped.
void set_out_of_memory_exit(const char* program, void (*before_exit)(void*) = nullptr, void* context = nullptr);

// Ends the process for want of memory: "PROGRAM: not enough memory for WHAT"
// on standard error, with " (CAUSE)" when cause is not null, then exit
// status 1; nothing is allocated on the way. Only the first thread to come here
// writes; any other waits for the end. Other threads are not unwound: the
// process ends without running destructors or flushing standard I/O beyond
// standard output (before_exit flushes what else must reach its file).
[[noreturn]] void out_of_memory(const char* what, const char* cause = nullptr);

// Test hook: when the environment sets TVC_FAIL_ALLOCATION=N (N ≥ 1), the
// kit's N-th allocation of the process, counted over all threads, fails.
bool allocation_should_fail();
