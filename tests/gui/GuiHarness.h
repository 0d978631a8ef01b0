// Helpers for in-process tests of the real windows: a registry sandbox, a message pump with a
// deadline, an answerer that finds a modal window from a second thread, and screenshots.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE redirected to keys of this process, so tests that
// run in parallel in one Wine prefix do not see each other's internal-mode value or ports.
class TRegistrySandbox {
public:
    TRegistrySandbox();
    ~TRegistrySandbox();
    TRegistrySandbox(const TRegistrySandbox&) = delete;
    TRegistrySandbox& operator=(const TRegistrySandbox&) = delete;

    void SetInternValue(std::uint32_t value);
    // Replaces the serial ports: value name (device object) -> port name.
    void SetSerialComm(const std::vector<std::pair<std::wstring, std::wstring>>& values);

private:
    std::wstring FBase;
    HKEY FUser = nullptr;
    HKEY FMachine = nullptr;
};

// Dispatches this thread's messages until done() or the timeout; false on timeout.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);

// Texts of the direct and indirect children of a window.
std::vector<std::string> ChildTexts(HWND hwnd);
// Outer place relative to the screen, and a child's place in its parent's client area.
RECT ScreenRect(HWND hwnd);
RECT ClientRectIn(HWND parent, HWND child);

// Waits on its own thread for a visible top-level window of this process with the given title,
// records what it shows, optionally saves a screenshot, then runs answer(hwnd) on that thread.
class TDialogAnswerer {
public:
    // className narrows the search where another window has the same title (e.g. "#32770" for
    // a message box titled like the main window).
    TDialogAnswerer(std::wstring title, std::function<void(HWND)> answer, std::string screenshot = {},
                    std::chrono::milliseconds timeout = 15s, std::wstring className = {});
    ~TDialogAnswerer();
    TDialogAnswerer(const TDialogAnswerer&) = delete;
    TDialogAnswerer& operator=(const TDialogAnswerer&) = delete;

    void Join();
    bool Found() const { return FFound; }
    std::vector<std::string> Texts() const { return FTexts; }
    RECT Rect() const { return FRect; }

private:
    std::thread FThread;
    std::atomic<bool> FFound{false};
    std::vector<std::string> FTexts;
    RECT FRect{};
};

// Answers: click a task dialog's button, or a button of our own windows by its id.
void ClickTaskDialogButton(HWND dialog, int id);
void ClickButtonById(HWND window, int id);

// Saves the screen area of a window as SHOT_DIR/name.bmp (converted to PNG after the run).
void SaveScreenshot(HWND hwnd, const std::string& name);
