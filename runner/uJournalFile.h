// Appending a record to a file kept as a journal: the file is opened afresh by its path for each
// record (a log moved away by a rotation simply starts again at the path), in append mode (the
// system puts each write at the end, so two writers of one file never overwrite each other), the
// record written with one write and flushed to the disk before it counts as written.
#pragma once

#include <filesystem>
#include <string>

// Appends line (which ends with "\n") to file, created when missing; a file whose last line was
// cut short (a crash or a full disk while it was written) gets a line end before it, in the same
// write. 0 when the whole line is on the disk; else the system's error number (an errno value; a
// Windows error is given as the nearest one).
int AppendJournalLine(const std::filesystem::path& file, const std::string& line);
