// The memory this process may use, read from the machine and its limits.
#include "io/memory_limits.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Set by set_memory_limit; 0 for none. Written once, before any thread starts.
double memory_limit = 0.0;

}  // namespace

void set_memory_limit(double bytes)
{
    memory_limit = bytes;
}

double memory_limit_set()
{
    return memory_limit;
}

double physical_memory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page_size > 0 ? static_cast<double>(pages) * static_cast<double>(page_size) : 0.0;
}

double address_space_limit()
{
    double least = 0.0;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit;
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            double cap = static_cast<double>(limit.rlim_cur);
            if (least == 0.0 || cap < least)
                least = cap;
        }
    }
    return least;
}

void share_heap_under_address_limit()
{
    // The C library reserves 64 MiB of address space for the heap of each
    // new thread that allocates: only what is used is backed by memory, but
    // under a limit on the address space the reservations of a few threads
    // leave no room for the data. One heap for all threads reserves nothing.
    if (address_space_limit() > 0.0)
        mallopt(M_ARENA_MAX, 1);
}

double usable_memory()
{
    double bytes = physical_memory();
    const double limit = address_space_limit();
    if (limit > 0.0 && (bytes == 0.0 || limit < bytes))
        bytes = limit;
    if (memory_limit > 0.0 && (bytes == 0.0 || memory_limit < bytes))
        bytes = memory_limit;
    // A machine that does not say is given the benefit of the doubt.
    return bytes > 0.0 ? bytes : 1e300;
}

std::string memory_amount(double bytes)
{
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    int u = 0;
    while (bytes >= 1024.0 && u < 6) {
        bytes /= 1024.0;
        u++;
    }
    char text[64];
    if (u == 0)
        std::snprintf(text, sizeof text, "%.0f bytes", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f %s", bytes, units[u]);
    return text;
}

std::string needs_word(long n)
{
    return n == 1 ? "needs" : "need";
}
