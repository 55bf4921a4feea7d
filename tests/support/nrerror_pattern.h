// Death-test pattern for the numerical kit's fatal error: exactly its three
// lines on standard error, the given message in the middle.
#pragma once

#include <cstring>
#include <string>

inline std::string nrerror_pattern(const std::string& message)
{
    std::string escaped;
    for (char c : message) {
        if (c != '\0' && std::strchr("\\^$.|?*+()[]{}", c) != nullptr)
            escaped += '\\';
        escaped += c;
    }
    return "^Numerical Recipes run-time error\\.\\.\\.\n" + escaped +
           "\n\\.\\.\\.now exiting to system\\.\\.\\.\n$";
}
