#include "support/driver.h"

#include <shellapi.h>

#include "support/fixture.h"

namespace driver {

HWND MainWindowOf(DWORD pid) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"ZORBL_WNDCLASS", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid) return window;
    }
    return nullptr;
}

HWND WaitForMainWindow(DWORD pid, DWORD timeoutMs) {
    HWND window = nullptr;
    fixture::WaitUntil([&] { return (window = MainWindowOf(pid)) != nullptr; }, timeoutMs);
    return window;
}

HWND MenuWindowOf(DWORD pid) {
    std::vector<HWND> menus = fixture::WindowsOfProcess(pid, L"#32768");
    return menus.empty() ? nullptr : menus.front();
}

HWND OpenTrayMenu(HWND mainWindow, DWORD timeoutMs, UINT button) {
    DWORD pid = 0;
    GetWindowThreadProcessId(mainWindow, &pid);
    // As the notification area reports a click for an icon with the version 4 callbacks: the
    // event in the low word, the point in wParam (a right click gives WM_CONTEXTMENU).
    POINT at = {};
    GetCursorPos(&at);
    const UINT event = button == WM_LBUTTONUP ? NIN_SELECT : WM_CONTEXTMENU;
    PostMessageW(mainWindow, kTrayNotify, MAKEWPARAM(at.x, at.y), MAKELPARAM(event, 0));
    HWND menu = nullptr;
    fixture::WaitUntil([&] { return (menu = MenuWindowOf(pid)) != nullptr; }, timeoutMs);
    return menu;
}

namespace {

void PressKey(HWND menuWindow, UINT key) {
    // The menu's own loop takes every key message of its thread's queue.
    PostMessageW(menuWindow, WM_KEYDOWN, key, 0);
    PostMessageW(menuWindow, WM_KEYUP, key, 0xC0000000);
    Sleep(60);
}

}  // namespace

void ChooseByMnemonic(HWND menuWindow, wchar_t mnemonic) {
    PostMessageW(menuWindow, WM_CHAR, mnemonic, 0);
}

void ChooseFromSubmenu(HWND menuWindow, int index) {
    // Position 3 of the popup is the submenu entry; only the separator at 4 lies after it.
    for (int i = 0; i < 4; i++) PressKey(menuWindow, VK_DOWN);
    PressKey(menuWindow, VK_RIGHT);  // opens the submenu on its first item
    for (int i = 0; i < index; i++) PressKey(menuWindow, VK_DOWN);
    PressKey(menuWindow, VK_RETURN);
}

void ChooseFromOpenSubmenu(HWND menuWindow, int index) {
    // Its mnemonic opens the submenu on its first item; the keys pass over its separator.
    PostMessageW(menuWindow, WM_CHAR, L'p', 0);
    Sleep(60);
    for (int i = 0; i < index; i++) PressKey(menuWindow, VK_DOWN);
    PressKey(menuWindow, VK_RETURN);
}

void DismissMenu(HWND menuWindow) {
    PressKey(menuWindow, VK_ESCAPE);
}

bool WaitForMenuClosed(DWORD pid, DWORD timeoutMs) {
    return fixture::WaitUntil([&] { return MenuWindowOf(pid) == nullptr; }, timeoutMs);
}

bool SetControlText(HWND dialog, int controlId, const wchar_t* text, DWORD timeoutMs) {
    HWND control = GetDlgItem(dialog, controlId);
    DWORD_PTR result = 0;
    return control && SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                                          timeoutMs, &result) != 0;
}

bool ClickControl(HWND dialog, int controlId, DWORD timeoutMs) {
    HWND control = GetDlgItem(dialog, controlId);
    DWORD_PTR result = 0;
    return control && SendMessageTimeoutW(control, BM_CLICK, 0, 0, SMTO_NORMAL, timeoutMs, &result) != 0;
}

void SendExit(HWND mainWindow, DWORD) {
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
}

bool HasTrayIcon(HWND mainWindow) {
    NOTIFYICONDATAW nid = {};
    nid.cbSize = NOTIFYICONDATAW_V3_SIZE;
    nid.hWnd = mainWindow;
    nid.uID = 0;
    nid.uFlags = 0;  // changes nothing: only an existing icon can be modified
    return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

std::vector<HWND> TrayIconWindows() {
    std::vector<HWND> icons;
    HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
    if (!tray) return icons;
    for (HWND icon = FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr); icon;
         icon = FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr))
        icons.push_back(icon);
    return icons;
}

void ClickTrayIconWindow(HWND iconWindow, UINT buttonUp) {
    const UINT buttonDown = buttonUp == WM_LBUTTONUP ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
    PostMessageW(iconWindow, buttonDown, 0, 0);
    PostMessageW(iconWindow, buttonUp, 0, 0);
}

namespace {

struct NotepadSearch {
    std::wstring name;
    HWND found;
};

BOOL CALLBACK FindNotepad(HWND window, LPARAM param) {
    NotepadSearch* s = reinterpret_cast<NotepadSearch*>(param);
    wchar_t className[64] = {};
    wchar_t title[512] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, title, 512);
    if (lstrcmpiW(className, L"Notepad") != 0 || !wcsstr(title, s->name.c_str())) return TRUE;
    s->found = window;
    return FALSE;
}

}  // namespace

HWND NotepadWindowFor(const std::wstring& fileName) {
    NotepadSearch search = {fileName, nullptr};
    EnumWindows(FindNotepad, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace driver
