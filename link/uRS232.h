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

// Opens the port (Win32: "COM3", opened as "\\.\COM3"; POSIX: a device path) exclusively,
// at baud 8N1 raw without flow control, DTR raised, RTS off. INVALID_COM_HANDLE on failure.
TComHandle OpenComPort(const std::string& sPort, std::int32_t baud);
void CloseComPort(TComHandle h);

// The calls of one exchange; each returns false when the operating system reports failure.
bool ComClearError(TComHandle h);   // clear a pending line error (ClearCommError)
bool ComPurge(TComHandle h);        // discard both queues (PurgeComm TX|RX)
// Writes n bytes; at most n ms. written: the count actually written.
bool ComWrite(TComHandle h, const void* data, std::uint32_t n, std::uint32_t& written);
// Reads n bytes; returns when n bytes have arrived or after n + 200 ms with what has arrived.
bool ComRead(TComHandle h, void* data, std::uint32_t n, std::uint32_t& received);

// The operating system's reason for the last failure of a call above on this thread.
std::string ComLastErrorText();
