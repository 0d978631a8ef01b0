// The report's stream on a Windows pipe whose reader has gone (`| more` quit early): the write
// fails with the system's "pipe is being closed", which the C runtime gives as EINVAL; it is
// still a reader that went away, not a loss to report.
#include "uOutputLines.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>

TEST(OutputLines, AWindowsPipeWithoutReaderIsAReaderGone)
{
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    CloseHandle(read);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_BINARY);
    ASSERT_GE(fd, 0);
    std::FILE* file = _fdopen(fd, "wb");
    ASSERT_NE(file, nullptr);
    TOutputLines out(file);
    out.Line("12-00-00 -> Start at serial port \"COM3\"");
    EXPECT_TRUE(out.Failed());
    EXPECT_TRUE(out.ReaderGone()) << "error " << out.Error();
    std::fclose(file);
}
