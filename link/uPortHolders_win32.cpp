/*
 * Reports an empty list of holders whatever port is named.
 */
#include "uPortHolders.h"

std::vector<TPortHolder> PortHolders(const std::string&)
{
    return {};
}
