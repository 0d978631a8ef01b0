// What a checker program found wrong: each printed as it is found, counted for its exit status.
#pragma once

#include <cstdio>
#include <string>

inline int gnFailures = 0;

inline void Fail(const std::string& what)
{
    std::printf("FAIL: %s\n", what.c_str());
    ++gnFailures;
}
