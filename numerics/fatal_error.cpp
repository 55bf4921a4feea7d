// The fatal-error routine of the numerical kit, and the one-line ending of a
// process that ran out of memory.
#include "numerics/fatal_error.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

thread_local constinit FatalErrorHandler kit_fatal_handler;

namespace {

const char* program_name = nullptr;
void (*memory_exit)(void*) = nullptr;
void* memory_exit_context = nullptr;
std::atomic<bool> ending_for_memory{false};

// The allocation the test hook fails: -1 before it is read, 0 for none.
std::atomic<long> failing_allocation{-1};
std::atomic<long> allocations{0};

}  // namespace

void print_fatal_error(const char* error_text)
{
    std::fprintf(stderr, "Numerical Recipes run-time error...\n");
    std::fprintf(stderr, "%s\n", error_text);
    std::fprintf(stderr, "...now exiting to system...\n");
}

void nrerror(const char* error_text)
{
    if (kit_fatal_handler.handle != nullptr) {
        kit_fatal_handler.handle(kit_fatal_handler.context, error_text, false);
        std::abort();  // a handler that returns breaks its contract
    }
    print_fatal_error(error_text);
    std::exit(1);
}

void allocation_failed(const char* error_text)
{
    if (kit_fatal_handler.handle != nullptr) {
        kit_fatal_handler.handle(kit_fatal_handler.context, error_text, true);
        std::abort();  // a handler that returns breaks its contract
    }
    out_of_memory("this run", error_text);
}

void set_out_of_memory_exit(const char* program, void (*before_exit)(void*), void* context)
{
    program_name = program;
    memory_exit = before_exit;
    memory_exit_context = context;
}

void out_of_memory(const char* what, const char* cause)
{
    if (ending_for_memory.exchange(true)) {
        // Another thread is writing the line and ending the process.
        for (;;)
            pause();
    }
    // What the routine cannot do for want of memory it leaves undone.
    if (memory_exit != nullptr) {
        try {
            memory_exit(memory_exit_context);
        } catch (...) {
        }
    }
    std::fflush(stdout);
    // Written by hand into a fixed buffer: the heap may be what ran out.
    char line[512];
    int length = std::snprintf(line, sizeof line, "%s%snot enough memory for %s%s%s%s\n",
                               program_name != nullptr ? program_name : "", program_name != nullptr ? ": " : "",
                               what, cause != nullptr ? " (" : "", cause != nullptr ? cause : "",
                               cause != nullptr ? ")" : "");
    if (length > 0) {
        std::size_t size = static_cast<std::size_t>(length) < sizeof line ? static_cast<std::size_t>(length)
                                                                           : sizeof line - 1;
        if (size > 0 && line[size - 1] != '\n')
            line[size - 1] = '\n';
        ssize_t written = write(STDERR_FILENO, line, size);
        (void)written;
    }
    std::_Exit(1);
}

bool allocation_should_fail()
{
    long n = failing_allocation.load(std::memory_order_relaxed);
    if (n < 0) {
        const char* text = std::getenv("TVC_FAIL_ALLOCATION");
        char* end = nullptr;
        long parsed = text != nullptr ? std::strtol(text, &end, 10) : 0;
        n = text != nullptr && end != text && *end == '\0' && parsed > 0 ? parsed : 0;
        failing_allocation.store(n, std::memory_order_relaxed);
    }
    return n > 0 && allocations.fetch_add(1, std::memory_order_relaxed) + 1 == n;
}
