// Test support: comparing doubles bit for bit, so that a result that must be
// reproduced exactly is not passed by a tolerance (NaN equals the same NaN).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline std::uint64_t bits(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline bool same_bits(double x, double y)
{
    return bits(x) == bits(y);
}

// Entries 1.. of two of the program's 1-based vectors (entry 0 is unused).
inline bool same_bits(const std::vector<double>& x, const std::vector<double>& y)
{
    if (x.size() != y.size())
        return false;
    for (std::size_t i = 1; i < x.size(); i++)
        if (!same_bits(x[i], y[i]))
            return false;
    return true;
}
