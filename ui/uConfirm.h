// The confirmation question: title "Confirm", a question-mark icon, the buttons "Yes" and "No"
// in English whatever the system's language.
#pragma once

#include <windows.h>

#include <string_view>

namespace ui {

inline constexpr const wchar_t* kConfirmTitle = L"Confirm";

// Asks question over owner; true only when the user answers "Yes" (closing the dialog is "No").
bool ConfirmQuestion(HWND owner, std::string_view question);

}  // namespace ui
