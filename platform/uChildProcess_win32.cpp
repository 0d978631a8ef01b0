#include "uChildProcess.h"

#include "uWinString.h"

#include <windows.h>

#include <atomic>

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
        // CreateFileW reports failure as INVALID_HANDLE_VALUE while an unused handle is null, so
        // neither value may reach CloseHandle.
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
        // A quote needs the backslashes before it doubled, plus one to escape itself: in a\"b
        // there is one, so 2 * 1 + 1 = 3 are written. Before other characters the count stays as
        // it was.
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, L'\\');
    return q + L"\"";
}

// An inheritable handle on a file: the null device for reading, or path created for writing.
bool OpenInheritable(THandle& h, const std::wstring& path, bool bWrite)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    *h.Put() = CreateFileW(path.c_str(), bWrite ? GENERIC_WRITE : GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           bWrite ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h.Get() != INVALID_HANDLE_VALUE;
}

// Whether this program is a windowed one (its image's subsystem), not a console program: a
// console program's console may be missing (started without one), which says nothing of how its
// children should start.
bool IsWindowedProgram()
{
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE)
        return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->Signature == IMAGE_NT_SIGNATURE &&
           nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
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
    DWORD id = 0;
    THandle in;   // our end of its stdin pipe
    THandle out;  // our end of its stdout pipe
    bool ownGroup = false;
    std::atomic<bool> reaped{false};
    int status = 0;
    std::string error;

    // Waits up to timeoutMs, 0 being a mere check. status is written before reaped, so a thread
    // that sees reaped set also sees the final status.
    bool Reap(DWORD timeoutMs)
    {
        if (WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0)
            return false;
        DWORD code = 1;
        GetExitCodeProcess(process.Get(), &code);
        // Codes above 0x7FFFFFFF turn negative: 0xC0000005 becomes -1073741819.
        status = static_cast<int>(code);
        reaped = true;
        return true;
    }
    // Ctrl+Break to its process group (its own): it shares our console, if there is one.
    void Break() const
    {
        // The id names a process group only when the child was created with
        // CREATE_NEW_PROCESS_GROUP.
        if (ownGroup && !reaped)
            GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id);
    }
};

TChildProcess::TChildProcess(const std::string& exe, const std::vector<std::string>& args,
                             const TChildStdio& stdio)
    : FImpl(std::make_unique<TImpl>())
{
    // Its ends are inheritable, ours are not; the handle list below gives it its own ends only,
    // whatever other thread starts a process at the same time.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    THandle childIn, childOut, childErr;
    bool ok = true;
    if (stdio.pipeInput)
        ok = CreatePipe(childIn.Put(), FImpl->in.Put(), &inherit, 0) &&
             SetHandleInformation(FImpl->in.Get(), HANDLE_FLAG_INHERIT, 0);
    else
        ok = OpenInheritable(childIn, L"NUL", false);
    if (ok && stdio.outFile.empty())
        ok = CreatePipe(FImpl->out.Put(), childOut.Put(), &inherit, 0) &&
             SetHandleInformation(FImpl->out.Get(), HANDLE_FLAG_INHERIT, 0);
    else if (ok)
        ok = OpenInheritable(childOut, Utf8ToWide(stdio.outFile), true);
    if (ok && !stdio.errFile.empty()) {
        ok = OpenInheritable(childErr, Utf8ToWide(stdio.errFile), true);
    } else if (ok) {
        // Our own stderr; the null device when we have none.
        const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        ok = err != nullptr && err != INVALID_HANDLE_VALUE
                 ? DuplicateHandle(GetCurrentProcess(), err, GetCurrentProcess(), childErr.Put(), 0,
                                   TRUE, DUPLICATE_SAME_ACCESS) != 0
                 : OpenInheritable(childErr, L"NUL", true);
    }
    if (!ok) {
        FImpl->error = SystemErrorText(GetLastError());
        return;
    }

    HANDLE handles[] = {childIn.Get(), childOut.Get(), childErr.Get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string storage(size, '\0');
    const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   sizeof handles, nullptr, nullptr)) {
        FImpl->error = SystemErrorText(GetLastError());
        return;
    }
    std::wstring commandLine = QuoteArgument(Utf8ToWide(exe));
    for (const std::string& a : args)
        commandLine += L" " + QuoteArgument(Utf8ToWide(a));
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = childIn.Get();
    si.StartupInfo.hStdOutput = childOut.Get();
    si.StartupInfo.hStdError = childErr.Get();
    si.lpAttributeList = attributes;
    PROCESS_INFORMATION pi{};
    // A windowed starter (the desktop program) gives a console program a hidden console:
    // otherwise the system opens a console window for each process, over the starter's windows.
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT |
                        (stdio.ownGroup ? CREATE_NEW_PROCESS_GROUP : 0) |
                        (IsWindowedProgram() ? CREATE_NO_WINDOW : 0);
    const BOOL created =
        CreateProcessW(Utf8ToWide(exe).c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                       nullptr, nullptr, &si.StartupInfo, &pi);
    const DWORD createError = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!created) {
        FImpl->error = SystemErrorText(createError);
        return;
    }
    CloseHandle(pi.hThread);
    *FImpl->process.Put() = pi.hProcess;
    FImpl->id = pi.dwProcessId;
    FImpl->ownGroup = stdio.ownGroup;
}

TChildProcess::~TChildProcess()
{
    End();
}

bool TChildProcess::Started() const
{
    return FImpl->process.Get() != nullptr;
}

const std::string& TChildProcess::StartError() const
{
    return FImpl->error;
}

long TChildProcess::Id() const
{
    return static_cast<long>(FImpl->id);
}

std::size_t TChildProcess::ReadChunk(char* buffer, std::size_t size)
{
    if (FImpl->out.Get() == nullptr)
        return 0;
    DWORD n = 0;
    if (!ReadFile(FImpl->out.Get(), buffer, static_cast<DWORD>(size), &n, nullptr))
        return 0;  // the pipe's end (ERROR_BROKEN_PIPE) or a failure: no more output
    return n;
}

// A child reading its stdin then sees the end of input. Repeating this, or calling it without an
// input pipe, does nothing, because the handle is null.
void TChildProcess::CloseInput()
{
    FImpl->in.Close();
}

void TChildProcess::Interrupt()
{
    FImpl->Break();
}

void TChildProcess::AskToEnd()
{
    CloseInput();
    FImpl->Break();
}

// Termination is asynchronous, so the status must still be collected by Poll, WaitFor or Wait; 137
// becomes the exit code.
void TChildProcess::Kill()
{
    if (Started() && !FImpl->reaped)
        TerminateProcess(FImpl->process.Get(), 137);
}

std::optional<int> TChildProcess::Poll()
{
    if (!Started())
        return 1;
    if (FImpl->reaped || FImpl->Reap(0))
        return FImpl->status;
    return std::nullopt;
}

std::optional<int> TChildProcess::WaitFor(std::chrono::milliseconds timeout)
{
    if (!Started())
        return 1;
    if (FImpl->reaped || FImpl->Reap(static_cast<DWORD>(timeout.count())))
        return FImpl->status;
    return std::nullopt;
}

int TChildProcess::Wait()
{
    if (!Started())
        return 1;
    if (!FImpl->reaped)
        FImpl->Reap(INFINITE);
    return FImpl->status;
}
