// Console text of the numerical routines, to standard output or to the
// caller's buffer.
#include "numerics/console_text.h"

#include <cstdio>

void console_text(std::string* buffer, const char* text)
{
    if (buffer != nullptr)
        buffer->append(text);
    else
        std::fputs(text, stdout);
}
