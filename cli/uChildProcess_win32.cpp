#include "uChildProcess.h"

#include "uWinString.h"

#include <windows.h>

namespace {

// A kernel handle, closed by its owner.
class THandle {
public:
    THandle() = default;
    ~THandle() { Close(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FHandle; }
    HANDLE* Put()
    {
        Close();
        return &FHandle;
    }
    void Close()
    {
        if (FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE)
            CloseHandle(FHandle);
        FHandle = nullptr;
    }

private:
    HANDLE FHandle = nullptr;
};

// One argument as CommandLineToArgvW reads it back: quoted when it holds blanks, quotes or
// nothing; backslashes doubled where a quote follows them.
std::wstring QuoteArgument(const std::wstring& a)
{
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return a;
    std::wstring q = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : a) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, L'\\');
    return q + L"\"";
}

}  // namespace

std::string OwnExecutablePath()
{
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return WideToUtf8(path);
}

struct TChildProcess::TImpl {
    THandle process;
    THandle in;   // our end of its stdin
    THandle out;  // our end of its stdout
    bool waited = false;
    int status = 0;
    std::string error;
};

TChildProcess::TChildProcess(const std::string& exe, const std::vector<std::string>& args)
    : FImpl(std::make_unique<TImpl>())
{
    // Its ends are inheritable, ours are not; processes start one at a time from one thread, so
    // each inherits its own ends only.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    THandle childIn, childOut, childErr;
    if (!CreatePipe(childIn.Put(), FImpl->in.Put(), &inherit, 0) ||
        !CreatePipe(FImpl->out.Put(), childOut.Put(), &inherit, 0) ||
        !SetHandleInformation(FImpl->in.Get(), HANDLE_FLAG_INHERIT, 0) ||
        !SetHandleInformation(FImpl->out.Get(), HANDLE_FLAG_INHERIT, 0) ||
        !DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                         childErr.Put(), 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        FImpl->error = SystemErrorText(GetLastError());
        return;
    }
    std::wstring commandLine = QuoteArgument(Utf8ToWide(exe));
    for (const std::string& a : args)
        commandLine += L" " + QuoteArgument(Utf8ToWide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn.Get();
    si.hStdOutput = childOut.Get();
    si.hStdError = childErr.Get();
    PROCESS_INFORMATION pi{};
    // A process group of its own: the console's Ctrl+C reaches the starter only.
    if (!CreateProcessW(Utf8ToWide(exe).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi)) {
        FImpl->error = SystemErrorText(GetLastError());
        return;
    }
    CloseHandle(pi.hThread);
    *FImpl->process.Put() = pi.hProcess;
}

TChildProcess::~TChildProcess()
{
    if (Started() && !FImpl->waited) {
        Kill();
        Wait();
    }
}

bool TChildProcess::Started() const
{
    return FImpl->process.Get() != nullptr;
}

const std::string& TChildProcess::StartError() const
{
    return FImpl->error;
}

std::size_t TChildProcess::ReadChunk(char* buffer, std::size_t size)
{
    DWORD n = 0;
    if (!ReadFile(FImpl->out.Get(), buffer, static_cast<DWORD>(size), &n, nullptr))
        return 0;  // the pipe's end (ERROR_BROKEN_PIPE) or a failure: no more output
    return n;
}

void TChildProcess::CloseInput()
{
    FImpl->in.Close();
}

void TChildProcess::Kill()
{
    if (Started() && !FImpl->waited)
        TerminateProcess(FImpl->process.Get(), 137);
}

int TChildProcess::Wait()
{
    if (!Started())
        return 1;
    if (!FImpl->waited) {
        WaitForSingleObject(FImpl->process.Get(), INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(FImpl->process.Get(), &code);
        FImpl->waited = true;
        FImpl->status = static_cast<int>(code);
    }
    return FImpl->status;
}
