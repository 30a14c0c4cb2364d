// Start-up, the hidden main window and its life: exit, the session's end, the notification
// area's restart. Everything here is the window's thread's.
#pragma once

#include "platform/win.h"
#include "shell/tray/tray_icon.h"

// The tray icon's callback message.
constexpr UINT WM_TRAYNOTIFY = WM_APP + 1;
// Posted by a server's watch or reader: wParam the server's id, lParam the watch's serial.
constexpr UINT WM_SERVEREVENT = WM_APP + 2;
// Posted by the command worker: wParam a WorkerEvent, lParam as it says.
constexpr UINT WM_WORKEREVENT = WM_APP + 3;

constexpr wchar_t kWindowClassName[] = L"ZORBL_WNDCLASS";
constexpr wchar_t kMutexName[] = L"ZORBL_Mutex";

// The window's tray icon, the one instance, held here beside the window it belongs to. The
// window's thread's.
TrayIcon& AppTrayIcon();

// Finds the install folder and options.ini, loads the settings, creates the hidden window, starts
// the command worker, adds the tray icon (or waits for the notification area when it is not
// there yet) and queues the auto-run, after which AutoOpen is opened. Returns the window, or
// null when it could not be made.
HWND InitInstance();

// Registers the class and creates the hidden main window (null when it could not be made).
HWND CreateMainWindow();

// Tries to add the tray icon; while the notification area refuses it, tries again every few
// seconds and whenever TaskbarCreated arrives, with no timer once it is there.
void ShowTrayIconOrWait(HWND window);

// For the message loop, when GetMessageW has taken a WM_QUIT: true when it is the window's own
// (posted as it was destroyed, after the stops), so that the loop ends; for one posted by
// someone else while the window lives, starts the exit as the menu's Exit does and gives false.
bool QuitEndsLoop(HWND window);

// After the message loop: ends the command worker.
void ExitInstance();

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
