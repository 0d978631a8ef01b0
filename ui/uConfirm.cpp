#include "uConfirm.h"

#include "uWindow.h"

#include <commctrl.h>

namespace ui {

bool ConfirmQuestion(HWND owner, std::string_view question)
{
    const std::wstring text = Widen(question);
    // Custom buttons carry our own captions; their ids are those of Yes and No.
    const TASKDIALOG_BUTTON buttons[] = {{IDYES, L"Yes"}, {IDNO, L"No"}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.hInstance = GetModuleHandleW(nullptr);
    config.dwFlags = TDF_USE_HICON_MAIN | TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = kConfirmTitle;
    config.hMainIcon = LoadIconW(nullptr, IDI_QUESTION);
    config.pszContent = text.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = IDYES;
    int pressed = 0;
    if (SUCCEEDED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr)))
        return pressed == IDYES;
    // Without common controls 6 there is no task dialog: the plain box asks the same question.
    return MessageBoxW(owner, text.c_str(), kConfirmTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace ui
