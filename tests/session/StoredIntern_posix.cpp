/*
 * Keeps the value as a text file in a folder of this process and points XDG_CONFIG_HOME there. The
 * folder is made at the first store, so until then a reader finds no value.
 */
#include "StoredIntern.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {
std::filesystem::path Dir()
{
    // One folder per process: ctest runs the cases side by side.
    return std::filesystem::path(testing::TempDir()) / ("vemtra-config-" + std::to_string(getpid()));
}
}  // namespace

TStoredIntern::TStoredIntern()
{
    std::filesystem::remove_all(Dir());
    setenv("XDG_CONFIG_HOME", Dir().c_str(), 1);
}

TStoredIntern::~TStoredIntern()
{
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(Dir());
}

void TStoredIntern::SetNumber(std::uint32_t value)
{
    // Stored as decimal text with a line end, so 5 becomes "5\n".
    SetText(std::to_string(value) + "\n");
}

void TStoredIntern::SetText(const std::string& text)
{
    std::filesystem::create_directories(Dir() / "Zintara" / "Kelvo");
    std::ofstream(Dir() / "Zintara" / "Kelvo" / "intern") << text;
}
