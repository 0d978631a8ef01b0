// Firmware image header, image-file header reader, Intel HEX line conversion,
// platform memory layouts and the display names of device codes.
// Portable: no OS headers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// ---- Image header -------------------------------------------------------------------------

// The header of one firmware image. Copies are value copies.
struct TBl3FileHeader {
    std::uint16_t kelvo_class = 0;
    std::uint16_t kelvo_verH = 0;
    std::uint16_t kelvo_verL = 0;
    std::uint16_t kelvo_platform = 0;
    std::uint16_t kelvo_print = 0;
    std::string kelvo_date;      // free text, for display only
    std::uint16_t kelvo_bl = 0;  // 2 or 3; 0xFFFF when a file's value was neither
    std::uint16_t kelvo_bl_ver = 0;
    std::string kelvo_bl_text;  // the bootloader value as the file gives it, for display
};

// The bootloader as the header names it, kind and version: "3.0"; a kind that is neither 2 nor 3
// as the file wrote it ("5.0"), in quotes when it is not a plain number ("'3 '.0").
std::string BootloaderText(const TBl3FileHeader& header);

// ---- Image file header ----------------------------------------------------------------------

// Raised by ReadFileHeader when a value does not convert.
// what() is the text the user sees, e.g. "'abc' is not a valid integer value"; Line() the header
// line (1 to 8) whose value it was, 0 when the conversion was not of a header line.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string& text, int nLine = 0)
        : std::runtime_error(text), FnLine(nLine)
    {
    }
    int Line() const { return FnLine; }

private:
    int FnLine;
};

// Raised when an image file cannot be opened or read; what() names the file and the system's
// reason.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads one line of 8-bit text: up to LF, a CR just before the LF dropped. At the end of the
// file line is empty and the result false.
bool ReadTextLine(std::istream& file, std::string& line);

// The text after the first "=" of line when the text before it equals key exactly; else "".
std::string GetKeyValue(const std::string& line, const std::string& key);

// The integer conversion of header values: optional leading blanks and sign, then decimal digits
// or hexadecimal ones after "$" or "0x", nothing after the last digit, signed 32-bit
// (hexadecimal up to $FFFFFFFF, taken as its 32-bit pattern).
// Throws EConvertError "'<text>' is not a valid integer value" otherwise.
std::int32_t StrToInt(const std::string& text);

// Reads the next eight lines of file into header (fields stored as they are read).
// Returns true; throws EConvertError on a value that does not convert, EInOutError on a read
// error.
bool ReadFileHeader(std::istream& file, TBl3FileHeader& header);

// Everything left in file, read as bytes. Throws EInOutError naming fileName when a read fails.
std::string ReadAllText(std::istream& file, const std::filesystem::path& fileName);

// Reads only the header of an image file into header (the "File version" item). Throws
// EInOutError when the file cannot be opened or read, EConvertError when a value does not convert.
void ReadImageFileHeader(const std::filesystem::path& fileName, TBl3FileHeader& header);

// An image file read whole: its header and its image lines (every line without "="), with the
// file's line number (from 1) of each image line, and the SHA-256 of the file's bytes (lower-case
// hex, as sha256sum prints it).
struct TImageFile {
    TBl3FileHeader header;
    std::vector<std::string> lines;
    std::vector<std::int32_t> fileLineNumbers;
    std::string sha256;
};

// Why an image file can never be programmed into a logger.
enum class TImageFault {
    NotAnImage,         // empty, or not beginning with the header line "bootloader=..."
    UnknownBootloader,  // the header's bootloader kind is neither 2 nor 3: no logger takes it
    LastLine,           // the last image line is not the end record, or nothing comes before it
    Conversion,         // an image line before the end does not convert (see ImageLineToRecord)
};

// Raised by ReadImageFile for a file that loads but that no logger could be programmed with.
// what() says why, naming the file; ImageLine() is the image line at fault (counted from 0, as
// the update job counts them; -1 when none), FileLine() its line in the file (0 when none).
class EImageFileError : public std::runtime_error {
public:
    EImageFileError(TImageFault fault, const std::string& text, std::int32_t imageLine = -1,
                    std::int32_t fileLine = 0)
        : std::runtime_error(text), FFault(fault), FnImageLine(imageLine), FnFileLine(fileLine)
    {
    }
    TImageFault Fault() const { return FFault; }
    std::int32_t ImageLine() const { return FnImageLine; }
    std::int32_t FileLine() const { return FnFileLine; }

private:
    TImageFault FFault;
    std::int32_t FnImageLine;
    std::int32_t FnFileLine;
};

// Reads an image file whole and checks it as the update job would before it programs anything,
// changing nothing in the catalogue. Throws EInOutError (naming the file and the system's reason)
// when it cannot be opened or read, EConvertError when a header value does not convert,
// EImageFileError when it is no image file or one that can never be programmed.
TImageFile ReadImageFile(const std::filesystem::path& fileName);
// Installs a file read whole as image source 0 and selects it.
void SelectImageFile(TImageFile image);

// Loads an image file as image source 0: empties gFileLines, reads the header into gFileHeader,
// keeps every line without "=" as an image line and selects source 0 (gnImageIndex = 0).
// A file that cannot be opened or a header that cannot be read leaves gFileLines empty and
// gnImageIndex unchanged; returns false. A read error is not the end of the file: it throws
// EInOutError (nothing loaded); a file too large for memory throws std::bad_alloc.
bool LoadFileAsImageSource0(const std::filesystem::path& fileName);
// The same for a file's content already in memory.
bool LoadTextAsImageSource0(const std::string& content);

// ---- Intel HEX lines --------------------------------------------------------------------------

inline constexpr std::uint8_t kRecData = 0;   // record type of a data line
inline constexpr std::uint8_t kDataLen = 64;  // the only data length the bootloader programs
inline constexpr std::string_view kEndOfFile = ":00000001FF";  // the image's last line

// One Intel HEX record; the fields lie in the order of the bytes on a line.
// After a successful LineToRecord the line's checksum is stored at data[len].
struct THexRecord {
    std::uint8_t len = 0;
    std::uint8_t addrHi = 0;
    std::uint8_t addrLo = 0;
    std::uint8_t recType = 0;
    std::uint8_t data[256] = {};
};

extern std::string gsLine;  // the wire line buffer (worker thread only)
extern THexRecord gRecord;  // the record buffer (worker thread only)

bool HexCharToNibble(char c, std::uint8_t& nibble);
char NibbleToHexChar(std::uint8_t n);
// record -> line: ":" and the hex digits of its bytes and checksum. False when len > 64, and
// line is then ":" alone.
bool RecordToLine(const THexRecord& record, std::string& line);
// line -> record: true when well formed (":", a length of at most 64 that the line's size matches,
// upper-case hex digits) with a right checksum. On false, record holds the fields read before the
// fault.
bool LineToRecord(std::string_view line, THexRecord& record);
bool RecordToLine();  // gRecord -> gsLine
bool LineToRecord();  // gsLine -> gRecord
// An image line into record as the update job takes it: false when the line does not convert,
// or is a data record of 1 to 63 bytes (passing over a shorter one would leave its bytes
// unprogrammed and still report success).
bool ImageLineToRecord(std::string_view line, THexRecord& record);
// Whether an image whose last line index is last ends as the job needs: lastLine is the end
// record and at least one line comes before it.
bool ImageEndsWell(std::int32_t last, std::string_view lastLine);
// Two's complement of the 8-bit sum of the count bytes that the first 2*count characters of
// text encode. Characters past the end of text are not read: they count as nibble 0.
std::uint8_t HexBytesChecksum(const char* text, std::size_t textLength, std::int32_t count);

// ---- Platform memory layout -----------------------------------------------------------------

struct TMemRegion {
    bool present = false;
    std::int32_t first = 0;
    std::int32_t last = 0;
};

struct TPlatformLayout {
    TMemRegion regions[7];
};

void GetPlatformLayout(std::uint16_t platform, TPlatformLayout& layout);

// ---- Device code names ------------------------------------------------------------------------

std::string ClassToStr(std::uint16_t code);  // "?" for a code without a name
std::string PlatformToStr(std::uint16_t code);
std::string PrintToStr(std::uint16_t code);
std::uint16_t ValidClassCode(std::uint16_t code);  // the code, or 0xFFFF when it has no name
std::uint16_t ValidPlatformCode(std::uint16_t code);
std::uint16_t ValidPrintCode(std::uint16_t code);
