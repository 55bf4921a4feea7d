// Console text of the numerical routines, to standard output or to the
// calling thread's buffer.
#include "numerics/console_text.h"

#include <cstdio>

thread_local constinit std::string* console_buffer = nullptr;

void console_text(const char* text)
{
    if (console_buffer != nullptr)
        console_buffer->append(text);
    else
        std::fputs(text, stdout);
}
