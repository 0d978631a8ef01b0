/*
 * Asks for permission first and looks for holders only on a permitted port; of several holders it
 * names the first.
 */
#include "uPortReadiness.h"

#include "uPortHolders.h"
#include "uPortWatch.h"

std::optional<std::string> PortWaitsFor(const std::string& port)
{
    if (!PortPermitted(port))
        return "permission to open it";
    const std::vector<TPortHolder> holders = PortHolders(port);
    if (holders.empty())
        return std::nullopt;
    return holders.front().name + " (pid " + std::to_string(holders.front().pid) + ")";
}
