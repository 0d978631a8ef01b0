/*
 * Reduces each port name to its PortIdentity key once, then compares the keys pairwise and stops
 * at the first match.
 */
#include "uPortIdentity.h"

std::optional<std::pair<std::size_t, std::size_t>> FindSamePort(const std::vector<std::string>& ports)
{
    std::vector<std::string> keys;
    for (const std::string& p : ports)
        keys.push_back(PortIdentity(p));
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = i + 1; j < keys.size(); ++j)
            if (keys[i] == keys[j])
                return std::make_pair(i, j);
    return std::nullopt;
}
