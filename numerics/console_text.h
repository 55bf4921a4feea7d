// Console text of the numerical routines (the singular-matrix line) and of
// the fits. It goes to standard output, unless the caller collects it in a
// buffer: a thread that fits a position for the scan does, so that the main
// thread can write each position's text in position order.
#pragma once

#include <string>

// text appended to buffer, or written to standard output when buffer is null.
void console_text(std::string* buffer, const char* text);
