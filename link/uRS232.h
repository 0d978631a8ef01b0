// Serial port access and the CRC-8 of command frames.
#pragma once

#include <cstdint>
#include <string>

// CRC-8/MAXIM (Dallas 1-Wire): polynomial 0x31 reflected (0x8C), init 0, no final XOR.
// Returns the CRC of the first count bytes of data; 0x00 for count 0.
std::uint8_t Crc8(const std::uint8_t* data, std::uint16_t count);

// An open serial port: a Win32 HANDLE or a POSIX file descriptor, carried as an integer.
using TComHandle = std::intptr_t;
inline constexpr TComHandle INVALID_COM_HANDLE = -1;  // INVALID_HANDLE_VALUE on Win32

// The port's name as the system knows it, the one form used to open, compare and name a port.
// Win32: without a leading "\\.\" or "\\?\" and trailing ':' ("\\.\COM3", "COM3:" and "COM3"
// give "COM3"); POSIX: the path as given.
std::string ComPortName(const std::string& sPort);

// Opens the port (Win32: "COM3", opened as "\\.\COM3"; POSIX: a device path) exclusively,
// at baud 8N1 raw without flow control, DTR raised, RTS off. INVALID_COM_HANDLE on failure.
// POSIX: refused (EBUSY) while another process holds the device open (see PortHolders); the
// line settings found at open are put back at close. Win32 names are UTF-8 here and converted
// for CreateFileW.
TComHandle OpenComPort(const std::string& sPort, std::int32_t baud);
void CloseComPort(TComHandle h);
// Undoes at once what opening did to the port this process holds open, for a program about to
// end without closing it (POSIX: the low-latency flag and the line settings as close puts them
// back, and the exclusive flag, which would outlive the process). Safe in a signal handler; does
// nothing when no port is open (and on Win32, where the system does it).
void ReleaseOpenPortAtExit();

// The calls of one exchange; each returns false when the operating system reports failure.
bool ComClearError(TComHandle h);  // clear a pending line error (ClearCommError)
bool ComPurge(TComHandle h);       // discard both queues (PurgeComm TX|RX)
// Writes n bytes; gives up after n ms. written: the count actually written (short on time-out).
bool ComWrite(TComHandle h, const void* data, std::uint32_t n, std::uint32_t& written);
// Reads n bytes; returns when n bytes have arrived or after n + 200 ms with what has arrived
// (received < n then; 0 on a silent line). A time-out is not a failure.
bool ComRead(TComHandle h, void* data, std::uint32_t n, std::uint32_t& received);

// What the port's driver made of the request for low latency that OpenComPort makes (Linux: a USB
// serial adapter's latency timer lowered from 16 ms to 1 ms by ASYNC_LOW_LATENCY, undone at close).
// Unsupported where the port has no such setting (a pty; any Windows port, where the timer is the
// device's own setting); neither that nor Refused is an error.
enum class TLowLatency { Unsupported, Granted, AlreadyOn, Refused };
TLowLatency ComLowLatency(TComHandle h);
// Its text for a trace, e.g. "low latency: granted".
const char* LowLatencyText(TLowLatency value);

// The operating system's reason for the last failure of a call above on this thread: its text,
// and its number (errno; GetLastError on Win32).
std::string ComLastErrorText();
int ComLastError();

// Owns an open port: closes it when destroyed. Move-only.
class TComPort {
public:
    TComPort() = default;
    explicit TComPort(TComHandle h) noexcept : FHandle(h) {}
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;
    TComPort(TComPort&& other) noexcept : FHandle(other.Release()) {}
    TComPort& operator=(TComPort&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    TComPort& operator=(TComHandle h) noexcept
    {
        Reset(h);
        return *this;
    }
    ~TComPort() { Close(); }

    TComHandle Handle() const noexcept { return FHandle; }
    bool IsOpen() const noexcept { return FHandle != INVALID_COM_HANDLE; }
    // Closes the port now (if open); the object is then empty.
    void Close() noexcept { Reset(INVALID_COM_HANDLE); }
    TComHandle Release() noexcept
    {
        const TComHandle h = FHandle;
        FHandle = INVALID_COM_HANDLE;
        return h;
    }
    void Reset(TComHandle h) noexcept
    {
        if (FHandle != INVALID_COM_HANDLE)
            CloseComPort(FHandle);
        FHandle = h;
    }
    friend bool operator==(const TComPort& port, TComHandle h) noexcept
    {
        return port.FHandle == h;
    }

private:
    TComHandle FHandle = INVALID_COM_HANDLE;
};
