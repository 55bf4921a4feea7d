// Console text of the numerical routines (the singular-matrix line). It goes to
// standard output, unless the calling thread collects its console text in a
// buffer: a thread that fits a position for the scan does, so that the main
// thread can write each position's text in position order.
#pragma once

#include <string>

// The calling thread's buffer, or null for standard output.
extern thread_local constinit std::string* console_buffer;

void console_text(const char* text);
