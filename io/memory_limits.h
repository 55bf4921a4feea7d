// How much memory this process may use: the machine's physical memory, or
// less under a limit on its address space or data segment, and amounts of
// memory as messages show them.
#pragma once

#include <string>

// Memory this process may use: the machine's physical memory, or less under a
// limit on its address space or data segment.
double usable_memory();

// The least limit on the address space or the data segment; 0 for none.
double address_space_limit();

// The machine's physical memory; 0 when it does not say.
double physical_memory();

// Lowers what usable_memory reports to at most bytes, for a process that must
// stay smaller than the machine (a fuzzing run, say);
// memory_limit_set returns it (0 for none).
void set_memory_limit(double bytes);
double memory_limit_set();

// Under a limit on the address space, makes all threads allocate from one
// heap, so that the C library reserves no address space for a heap of each.
// Called before any thread starts.
void share_heap_under_address_limit();

// An amount of memory as a message shows it, e.g. "1.5 GiB".
std::string memory_amount(double bytes);

// "needs" for one, "need" for more, as in "3 families need 1.2 GiB".
std::string needs_word(long n);
