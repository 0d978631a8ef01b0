// A display of a few lines on a terminal (stderr), redrawn in place; text printed above it
// after a Clear stays.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// line cut to what a terminal of columns characters shows without wrapping (columns - 1, in
// UTF-8 characters); the whole line when columns is 0 (unknown).
std::string FitToWidth(const std::string& line, int columns);

class TProgressBoard {
public:
    explicit TProgressBoard(std::FILE* err) : FErr(err) {}
    ~TProgressBoard() { Clear(); }
    TProgressBoard(const TProgressBoard&) = delete;
    TProgressBoard& operator=(const TProgressBoard&) = delete;

    void Clear();
    // Draws lines, each cut to the terminal's width (a wrapped line would take two rows where
    // Clear goes up one).
    void Draw(const std::vector<std::string>& lines);

private:
    std::FILE* FErr;
    std::size_t FnLines = 0;
};
