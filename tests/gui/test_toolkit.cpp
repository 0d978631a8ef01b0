// The window toolkit: creation the system refuses, seen by the caller and by a window's guard.
#include "uWinString.h"
#include "uWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
constexpr const wchar_t* kNoSuchClass = L"VemtraNoSuchClass";

std::string RefusedText(const wchar_t* cls, DWORD code)
{
    return "Cannot create a window of class \"" + ui::Narrow(cls) + "\": " + SystemErrorText(code);
}

// A window that adds a control of controlClass while it is built (none when null), and one of a
// class nobody registered when its command 1 comes; its guard keeps the error's text.
class TProbeWindow final : public ui::TWindow {
public:
    explicit TProbeWindow(const wchar_t* controlClass) : TWindow(96)
    {
        Create({L"VemtraProbe", L"probe", WS_OVERLAPPED}, 100, 50);
        if (controlClass)
            AddControl({controlClass, L"", WS_VISIBLE, 2, 0, 0, 10, 10});
        OnCommand(1, [this] { AddControl({kNoSuchClass, L"", WS_VISIBLE, 3, 0, 0, 10, 10}); });
    }
    std::string error;

private:
    void HandleError(const std::exception& e) override { error = e.what(); }
};
}  // namespace

TEST(WindowToolkit, RefusedCreationThrowsTheSystemsReason)
{
    struct TCase {
        const wchar_t* cls;
        DWORD style;
        HWND parent;
        std::vector<DWORD> codes;  // the system's reason, as either system words it
    };
    const HWND noWindow = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7ff0));
    const TCase cases[] = {
        {kNoSuchClass,
         WS_POPUP,
         nullptr,
         {ERROR_CANNOT_FIND_WND_CLASS, ERROR_CLASS_DOES_NOT_EXIST}},
        {L"STATIC", WS_CHILD, nullptr, {ERROR_TLW_WITH_WSCHILD}},
        {L"STATIC", WS_CHILD, noWindow, {ERROR_INVALID_WINDOW_HANDLE}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(ui::Narrow(c.cls) + " " + std::to_string(c.codes.front()));
        try {
            DestroyWindow(
                ui::CreateWindowChecked(0, c.cls, L"", c.style, 0, 0, 10, 10, c.parent, nullptr));
            ADD_FAILURE() << "created";
        } catch (const ui::TCreateWindowError& e) {
            EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), e.Code()), c.codes.end())
                << e.Code();
            EXPECT_EQ(e.what(), RefusedText(c.cls, e.Code()));
            // The system's words, not just the number.
            EXPECT_NE(SystemErrorText(e.Code()).rfind("error ", 0), 0u);
        }
    }
    const HWND label =
        ui::CreateWindowChecked(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    EXPECT_TRUE(IsWindow(label));
    DestroyWindow(label);
}

TEST(WindowToolkit, RefusedControlLeavesNoWindowAndReachesTheGuard)
{
    std::string refused;
    try {
        ui::CreateWindowChecked(0, kNoSuchClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    } catch (const ui::TCreateWindowError& e) {
        refused = e.what();
    }
    ASSERT_NE(refused, "");
    {
        TProbeWindow probe(nullptr);
        EXPECT_EQ(SendMessageW(probe.Handle(), WM_COMMAND, 1, 0), 0);
        EXPECT_EQ(probe.error, refused);
        EXPECT_TRUE(IsWindow(probe.Handle()));
    }
    EXPECT_THROW(TProbeWindow probe(kNoSuchClass), ui::TCreateWindowError);
    EXPECT_EQ(FindWindowW(L"VemtraProbe", nullptr), nullptr);  // the half-built window went with it
}
