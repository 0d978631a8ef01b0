/*
 * Follows links with weakly_canonical, which accepts a path that does not exist; on an error the
 * name itself is the key.
 */
#include "uPortIdentity.h"

#include <filesystem>

std::string PortIdentity(const std::string& port)
{
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(port, ec);
    return ec ? port : resolved.string();
}
