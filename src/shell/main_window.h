// Start-up, the hidden main window and the exit path.
#pragma once

#include "platform/win.h"

// The tray icon's callback message.
constexpr UINT WM_TRAYNOTIFY = WM_APP + 1;
// Posted by a server's watch when its process ends: wParam the server, lParam the watch's serial.
constexpr UINT WM_SERVEREVENT = WM_APP + 2;

constexpr wchar_t kWindowClassName[] = L"ZORBL_WNDCLASS";
constexpr wchar_t kMutexName[] = L"ZORBL_Mutex";

// Finds the install folder and options.ini, loads the settings, creates the hidden window and
// the tray icon, runs the auto-run launches and opens AutoOpen. Returns the window, or null
// when the tray icon could not be added.
HWND InitInstance();

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
