// Puts the catalogue's globals back into their start-up state around each test.
#pragma once

#include "uFWVersions.h"

#include <gtest/gtest.h>

#include <string>

// All eight header fields in one comparable text, in the record's field order.
inline std::string HeaderText(const TBl3FileHeader& h)
{
    return "class " + std::to_string(h.kelvo_class) + ", version " + std::to_string(h.kelvo_verH) +
           "." + std::to_string(h.kelvo_verL) + ", platform " + std::to_string(h.kelvo_platform) +
           ", print " + std::to_string(h.kelvo_print) + ", date \"" + h.kelvo_date +
           "\", bootloader " + std::to_string(h.kelvo_bl) + " version " +
           std::to_string(h.kelvo_bl_ver);
}

inline const char* const kEmbeddedHeaderText =
    "class 26151, version 1.8, platform 16, print 18, date \"28.05.2019 13:23:50\", bootloader 3 "
    "version 0";

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { ResetCatalogue(); }
    void TearDown() override { ResetCatalogue(); }
};
