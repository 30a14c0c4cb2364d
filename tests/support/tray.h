// The notification area as Wine shows it under Xvfb (no tray manager): each icon is a
// "__winex11_tray_icon" window, a child of a "__winex11_standalone_tray" window of Wine's
// desktop process, and its tip and balloons are tooltip windows of that process. Tests read
// from them what the shell really shows: the icon's pixels, the tip (by pointing at the icon)
// and the balloon texts.
#pragma once

#include <string>
#include <vector>

#include "platform/win.h"

namespace tray {

// The dot colours of the state icons (res/make_icon.py), in the order of TrayState.
enum class Dot { None = -1, Stopped = 0, Some = 1, All = 2, Busy = 3 };

// The icon windows shown now, in Z order.
std::vector<HWND> IconWindows();
// The single icon shown now, or null when there is none or more than one.
HWND TheIconWindow();

// The state dot that the icon's pixels show: the dot colour with the most pixels, None when no
// pixel has any of them.
Dot DotShown(HWND icon);
// Waits until the icon shows this dot; gives the last dot seen.
Dot WaitForDot(Dot dot, DWORD timeoutMs);

// Waits until the single icon shows a state that is not busy in two readings 150 ms apart: the
// program's commands are done. Gives false when the time is up.
bool WaitUntilNotBusy(DWORD timeoutMs);

// Points at the icon until its tip shows, and gives the tip's text (empty: no tip showed).
std::wstring TipShown(HWND icon, DWORD timeoutMs);
// Points at the icon until its tip reads text (true), or the time is up; *last gets the last text.
bool WaitForTip(const std::wstring& text, DWORD timeoutMs, std::wstring* last = nullptr);

// The texts of the balloons shown now.
std::vector<std::wstring> BalloonTexts();
// Waits until a balloon whose text holds part is shown; gives that text, or empty.
std::wstring WaitForBalloon(const std::wstring& part, DWORD timeoutMs);

const char* DotName(Dot dot);

}  // namespace tray
