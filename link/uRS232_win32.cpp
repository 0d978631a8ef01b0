// Win32 serial port backend: CreateFileW, synchronous I/O, a fully specified DCB.
#include "uRS232.h"

#include "uWinString.h"

#include <windows.h>

#include <string>

namespace {

thread_local DWORD tLastError = ERROR_SUCCESS;

bool Fail()
{
    tLastError = GetLastError();
    return false;
}

HANDLE H(TComHandle h)
{
    return reinterpret_cast<HANDLE>(h);
}

// The one port configuration the logger expects; every field set, nothing taken from the driver.
DCB MakeDcb(std::int32_t baud)
{
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.fBinary = 1;  // every other flag 0: no parity check, no flow control, DTR/RTS disabled
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.wReserved = 0;
    dcb.XonLim = 0;
    dcb.XoffLim = 0;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = dcb.XoffChar = dcb.ErrorChar = dcb.EofChar = dcb.EvtChar = 0x20;
    dcb.wReserved1 = 0;
    return dcb;
}

bool Configure(HANDLE h, std::int32_t baud)
{
    DCB dcb = MakeDcb(baud);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 1;  // a read of n bytes: at most n + 200 ms
    timeouts.ReadTotalTimeoutConstant = 200;
    timeouts.WriteTotalTimeoutMultiplier = 1;  // a write of n bytes: at most n ms
    timeouts.WriteTotalTimeoutConstant = 0;
    return (SetCommState(h, &dcb) && SetupComm(h, 1000, 1000) && SetCommTimeouts(h, &timeouts) &&
            EscapeCommFunction(h, SETDTR)) ||
           Fail();
}

}  // namespace

std::string ComPortName(const std::string& sPort)
{
    std::string name = sPort;
    for (const char* device : {"\\\\.\\", "\\\\?\\"})
        if (name.rfind(device, 0) == 0)
            name.erase(0, 4);
    while (!name.empty() && name.back() == ':')
        name.pop_back();
    return name;
}

TComHandle OpenComPort(const std::string& sPort, std::int32_t baud)
{
    const std::wstring path = L"\\\\.\\" + Utf8ToWide(ComPortName(sPort));
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail();
        return INVALID_COM_HANDLE;
    }
    if (!Configure(h, baud)) {
        CloseHandle(h);
        return INVALID_COM_HANDLE;
    }
    return reinterpret_cast<TComHandle>(h);
}

void CloseComPort(TComHandle h)
{
    if (h != INVALID_COM_HANDLE)
        CloseHandle(H(h));
}

void ReleaseOpenPortAtExit()
{
    // The system gives the port up with the process's handles.
}

bool ComClearError(TComHandle h)
{
    DWORD errors = 0;
    COMSTAT stat{};
    return ClearCommError(H(h), &errors, &stat) || Fail();
}

bool ComPurge(TComHandle h)
{
    return PurgeComm(H(h), PURGE_TXCLEAR | PURGE_RXCLEAR) || Fail();
}

bool ComWrite(TComHandle h, const void* data, std::uint32_t n, std::uint32_t& written)
{
    DWORD count = 0;
    const bool ok = WriteFile(H(h), data, n, &count, nullptr) || Fail();
    written = count;
    return ok;
}

bool ComRead(TComHandle h, void* data, std::uint32_t n, std::uint32_t& received)
{
    DWORD count = 0;
    const bool ok = ReadFile(H(h), data, n, &count, nullptr) || Fail();
    received = count;
    return ok;
}

TLowLatency ComLowLatency(TComHandle)
{
    return TLowLatency::Unsupported;  // the adapter's timer is a device setting only an
                                      // administrator changes
}

std::string ComLastErrorText()
{
    return SystemErrorText(tLastError);
}

int ComLastError()
{
    return static_cast<int>(tLastError);
}
