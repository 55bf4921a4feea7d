// Test support: vectors written out in failure messages, every digit shown.
#pragma once

#include <sstream>
#include <string>
#include <vector>

// "(v[from], v[from+1], ...)" with 17 significant digits; from = 1 for the
// program's 1-based vectors, whose entry 0 is unused.
template <typename T>
std::string show(const std::vector<T>& v, std::size_t from = 0)
{
    std::ostringstream out;
    out.precision(17);
    out << "(";
    for (std::size_t i = from; i < v.size(); i++)
        out << (i > from ? ", " : "") << v[i];
    out << ")";
    return out.str();
}
