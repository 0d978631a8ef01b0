// The POSIX serial port on a pseudo-terminal of the test's own: the line settings it leaves
// behind, and the other processes that hold the device.
#include "uPortHolders.h"
#include "uRS232.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

void PrintTo(const TPortHolder& h, std::ostream* os)
{
    *os << h.name << " (pid " << h.pid << ")";
}

namespace {

using namespace std::chrono_literals;

// A pseudo-terminal; the master side is held by this process.
class TPty {
public:
    TPty() : FMaster(posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (FMaster >= 0 && grantpt(FMaster) == 0 && unlockpt(FMaster) == 0)
            FSlave = ptsname(FMaster);
    }
    ~TPty()
    {
        if (FMaster >= 0)
            close(FMaster);
    }
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;
    int Master() const { return FMaster; }
    const std::string& Slave() const { return FSlave; }

private:
    int FMaster;
    std::string FSlave;
};

std::string Comm(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// A process ("sleep") that holds the pty's slave side, and its master side too when asked,
// until the object ends.
class THolder {
public:
    THolder(const TPty& pty, bool bWithMaster)
    {
        const int slave = open(pty.Slave().c_str(), O_RDWR | O_NOCTTY);
        FPid = fork();
        if (FPid == 0) {
            if (!bWithMaster)
                close(pty.Master());
            execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(slave);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (Comm(FPid) != "sleep" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
    }
    ~THolder()
    {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
};

bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(PosixPort, LineSettingsFoundAtOpenAreBackAfterClose)
{
    const TPty pty;
    ASSERT_FALSE(pty.Slave().empty());
    const int watch = open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    termios before{}, during{}, after{};
    ASSERT_EQ(tcgetattr(watch, &before), 0);  // a new terminal: line editing and echo on
    {
        const TComPort port(OpenComPort(pty.Slave(), 9600));
        ASSERT_TRUE(port.IsOpen()) << ComLastErrorText();
        ASSERT_EQ(tcgetattr(watch, &during), 0);
    }
    ASSERT_EQ(tcgetattr(watch, &after), 0);
    close(watch);
    EXPECT_FALSE(SameSettings(before, during)) << "the port was not configured";
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_TRUE(SameSettings(before, after))
        << "lflag " << std::oct << before.c_lflag << " -> " << after.c_lflag;
}

TEST(PosixPort, AnEndWithoutCloseReleasesThePortAsCloseWould)
{
    // A process that opens the port and ends at once (a second Ctrl+C) leaves the device as it
    // found it: line settings back, and not exclusive, although the pty stays open here.
    const TPty pty;
    ASSERT_FALSE(pty.Slave().empty());
    const int watch = open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    termios before{}, after{};
    ASSERT_EQ(tcgetattr(watch, &before), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (OpenComPort(pty.Slave(), 9600) == INVALID_COM_HANDLE)
            _exit(3);
        ReleaseOpenPortAtExit();
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_EQ(tcgetattr(watch, &after), 0);
    int exclusive = -1;
    ASSERT_EQ(ioctl(watch, TIOCGEXCL, &exclusive), 0);
    close(watch);
    EXPECT_EQ(exclusive, 0) << "left exclusive";
    EXPECT_TRUE(SameSettings(before, after))
        << "lflag " << std::oct << before.c_lflag << " -> " << after.c_lflag;
}

TEST(PosixPort, AProgramHoldingTheDeviceKeepsThePortClosedItsOtherEndDoesNot)
{
    struct TCase {
        const char* name;
        bool bHolder;      // another process holds the slave side
        bool bWithMaster;  // and the master side too: the device's other end
    };
    for (const TCase& c :
         {TCase{"nobody else", false, false}, TCase{"a program on the device", true, false},
          TCase{"the pty's other end", true, true}}) {
        SCOPED_TRACE(c.name);
        const TPty pty;
        ASSERT_FALSE(pty.Slave().empty());
        std::optional<THolder> holder;
        if (c.bHolder)
            holder.emplace(pty, c.bWithMaster);
        const bool bThief = c.bHolder && !c.bWithMaster;
        const std::vector<TPortHolder> expected =
            bThief ? std::vector<TPortHolder>{{holder->Pid(), "sleep"}}
                   : std::vector<TPortHolder>{};
        EXPECT_EQ(PortHolders(pty.Slave()), expected);
        const TComPort port(OpenComPort(pty.Slave(), 9600));
        EXPECT_EQ(port.IsOpen(), !bThief);
        if (bThief) {
            EXPECT_EQ(ComLastError(), EBUSY);
        }
    }
}

}  // namespace
