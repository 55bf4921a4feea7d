// Random permutations of whole families among families of one structure.
#include "permute/family_shuffle.h"

#include <algorithm>

#include "simulation/kit_random.h"

std::vector<int> shuffle_families(const std::vector<int>& structure_of, int structures, long seed)
{
    std::vector<std::vector<int>> members(static_cast<std::size_t>(structures));
    for (std::size_t f = 0; f < structure_of.size(); f++)
        members[static_cast<std::size_t>(structure_of[f])].push_back(static_cast<int>(f));

    std::vector<int> source(structure_of.size());
    for (std::size_t f = 0; f < source.size(); f++)
        source[f] = static_cast<int>(f);

    // A negative state restarts ran2 from seed + 1, so the seed alone fixes
    // the draws whatever the process drew before.
    long state = -(seed + 1);
    ran2(&state);
    // Fisher–Yates within each structure, structures in the order of their
    // first family: for i = n-1 down to 1 swap slot i with a uniform j in 0..i.
    for (const std::vector<int>& group : members) {
        std::vector<int> order = group;
        for (std::size_t i = order.size(); i-- > 1;) {
            std::size_t j = static_cast<std::size_t>(ran2(&state) * static_cast<double>(i + 1));
            j = std::min(j, i);
            std::swap(order[i], order[j]);
        }
        for (std::size_t i = 0; i < group.size(); i++)
            source[static_cast<std::size_t>(group[i])] = order[i];
    }
    return source;
}

int families_alone(const std::vector<int>& structure_of, int structures)
{
    std::vector<int> count(static_cast<std::size_t>(structures), 0);
    for (int s : structure_of)
        count[static_cast<std::size_t>(s)]++;
    return static_cast<int>(std::count(count.begin(), count.end(), 1));
}
