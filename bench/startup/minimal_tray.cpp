// The least a tray program does, for the start-up benchmark to measure Zorbel against: a hidden
// window, one icon in the notification area and an 8-item menu, then the message loop. WM_CLOSE
// removes the icon and ends it. Built as Zorbel is (static, small, GUI subsystem).
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

namespace {

// Messages from WM_APP up are free for a program's own use, so this one cannot collide with a
// system message that WindowProc passes on.
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr int kMenuItems = 8;
constexpr WORD kIconId = 1;

HMENU gMenu = nullptr;

// The shell knows an icon by its window and uID. Both stay the same here as in wWinMain's NIM_ADD,
// where uID is also left at 0; a change to one must be made in the other.
void RemoveIcon(HWND window) {
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof(nid);
    nid.hWnd = window;
    Shell_NotifyIconW(NIM_DELETE, &nid);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        RemoveIcon(window);
        // Makes GetMessageW return 0, which ends the loop in wWinMain.
        PostQuitMessage(0);
        return 0;
    case kTrayMessage:
        // Without a NIM_SETVERSION call, lParam holds the plain mouse message.
        if (lParam == WM_RBUTTONUP) {
            POINT at = {};
            GetCursorPos(&at);
            // The menu closes on a click elsewhere only if its owner is the foreground window; the
            // WM_NULL posted afterwards completes that switch.
            SetForegroundWindow(window);
            TrackPopupMenu(gMenu, TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
            PostMessageW(window, WM_NULL, 0, 0);
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"MINIMAL_TRAY_WNDCLASS";
    RegisterClassW(&windowClass);
    // Top-level though never shown, so that the benchmark can find it by class name and post
    // WM_CLOSE.
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"Minimal", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return 1;

    gMenu = CreatePopupMenu();
    for (int i = 0; i < kMenuItems; i++) {
        wchar_t text[] = L"Item 0";
        // Overwrites the "0": i = 0 gives "Item 1", i = 7 "Item 8". One digit suffices up to nine
        // items.
        text[5] = static_cast<wchar_t>(L'1' + i);
        AppendMenuW(gMenu, MF_STRING, 100 + i, text);
    }

    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof(nid);
    nid.hWnd = window;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayMessage;
    nid.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    lstrcpynW(nid.szTip, L"Minimal", ARRAYSIZE(nid.szTip));
    if (!Shell_NotifyIconW(NIM_ADD, &nid)) return 2;

    MSG message;
    // "> 0" also ends the loop on -1, GetMessageW's error result.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DestroyMenu(gMenu);
    return 0;
}
