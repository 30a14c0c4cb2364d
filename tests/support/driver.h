// Drives a running zorbel.exe from another process, the way a person does: the tray callback
// with a button release opens the menu, keys choose items, boxes are read and answered.
#pragma once

#include <string>
#include <vector>

#include "platform/win.h"

namespace driver {

constexpr UINT kTrayNotify = WM_APP + 1;  // the icon's callback message

// The hidden main window (class ZORBL_WNDCLASS) of that process, or null.
HWND MainWindowOf(DWORD pid);
HWND WaitForMainWindow(DWORD pid, DWORD timeoutMs);

// The process's open popup menu (#32768), or null.
HWND MenuWindowOf(DWORD pid);

// Posts a left or right click over the icon, as the notification area reports it with the version
// 4 callbacks (NIN_SELECT, WM_CONTEXTMENU at the pointer), and waits for the menu to open.
HWND OpenTrayMenu(HWND mainWindow, DWORD timeoutMs, UINT button = WM_RBUTTONUP);

// Chooses an item of the open menu by its mnemonic ('S', 'T', 'R', 'K', 'O', 'X').
void ChooseByMnemonic(HWND menuWindow, wchar_t mnemonic);

// Chooses item `index` (0-3) of the "Apache/MySQL" submenu with the arrow keys.
void ChooseFromSubmenu(HWND menuWindow, int index);

// Chooses item `index` (0-7, the separator not counted) of the "打开" submenu: its mnemonic P,
// then the arrow keys. On a grey item the menu closes and nothing is chosen.
void ChooseFromOpenSubmenu(HWND menuWindow, int index);

// Closes the open menu without choosing.
void DismissMenu(HWND menuWindow);

// Waits until the process shows no menu (true) or the time is up.
bool WaitForMenuClosed(DWORD pid, DWORD timeoutMs);

// Sets the text of a dialog control of another process (WM_SETTEXT), never waiting forever.
bool SetControlText(HWND dialog, int controlId, const wchar_t* text, DWORD timeoutMs = 10000);
// Clicks a control of another process's dialog (BM_CLICK), never waiting forever.
bool ClickControl(HWND dialog, int controlId, DWORD timeoutMs = 10000);

// What the tray menu's exit command does: posts WM_CLOSE to the hidden window (the stops then
// run, and the program ends after them). timeoutMs is not used.
void SendExit(HWND mainWindow, DWORD timeoutMs);

// Whether the notification area holds the icon (window, id 0).
bool HasTrayIcon(HWND mainWindow);

// The notification area's own windows for its icons, as Wine draws them under Xvfb (no tray
// manager): "__winex11_tray_icon" children of the "__winex11_standalone_tray" window, one per
// icon of any program. Empty when there is no such window.
std::vector<HWND> TrayIconWindows();
// A click on one of them (button down, then the given release), which the notification area
// passes to the icon's owner as its callback message.
void ClickTrayIconWindow(HWND iconWindow, UINT buttonUp = WM_RBUTTONUP);

// The top-level window of class Notepad whose title names the file, or null: what an open item
// shows instead of running a file.
HWND NotepadWindowFor(const std::wstring& fileName);

}  // namespace driver
