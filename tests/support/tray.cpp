/*
 * Finds tray windows by class name and reads them from outside: the dot from screen pixels, tips
 * and balloons by message. IconWindows feeds TheIconWindow, whose handle the dot waits pass to
 * DotShown; TipShown moves the real mouse cursor before it reads. No handle is kept between polls
 * of the dot or between WaitForTip's attempts, so an icon window that is replaced meanwhile is
 * picked up. What is not there comes back as null, None or an empty text rather than as an error.
 */
#include "support/tray.h"

#include <commctrl.h>

#include "support/fixture.h"

namespace tray {

namespace {

// The index is the value of Dot, since DotShown casts it back; both orders must change together.
const COLORREF kDotColours[] = {RGB(0x9A, 0xA3, 0xAE), RGB(0xFF, 0xB0, 0x20), RGB(0x2E, 0xCC, 0x40),
                                RGB(0x3A, 0xA8, 0xFF)};

struct Collect {
    const wchar_t* className;
    std::vector<HWND>* found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
    Collect* c = reinterpret_cast<Collect*>(param);
    if (fixture::ClassOf(window) == c->className && IsWindowVisible(window)) c->found->push_back(window);
    // TRUE keeps the enumeration going, so that all matching windows are collected.
    return TRUE;
}

std::vector<HWND> TopLevel(const wchar_t* className) {
    std::vector<HWND> found;
    Collect c = {className, &found};
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&c));
    return found;
}

std::wstring TextByMessage(HWND window) {
    wchar_t text[512] = {};
    DWORD_PTR result = 0;
    // Marshalled across processes; a tooltip answers with its current text.
    SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(sizeof(text) / sizeof(text[0])), reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 2000,
                        &result);
    // When the call times out the buffer is still zeroed, so the result is empty. A text of more
    // than 511 units arrives cut.
    return text;
}

// The visible tooltips of the desktop process: tips (balloon false) or balloons.
std::vector<HWND> Tooltips(bool balloon) {
    std::vector<HWND> out;
    for (HWND w : TopLevel(TOOLTIPS_CLASSW)) {
        bool isBalloon = (GetWindowLongW(w, GWL_STYLE) & TTS_BALLOON) != 0;
        if (isBalloon == balloon) out.push_back(w);
    }
    return out;
}

void PointAt(HWND icon) {
    RECT r;
    GetWindowRect(icon, &r);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    // Away first, so that the tip shows anew; then two moves over the icon, which it relays to
    // its tooltip.
    SetCursorPos(r.right + 300, r.bottom + 300);
    Sleep(150);
    SetCursorPos(x, y);
    Sleep(50);
    SetCursorPos(x + 1, y);
}

}  // namespace

std::vector<HWND> IconWindows() {
    std::vector<HWND> icons;
    for (HWND tray : TopLevel(L"__winex11_standalone_tray")) {
        for (HWND child = GetWindow(tray, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (fixture::ClassOf(child) == L"__winex11_tray_icon" && IsWindowVisible(child)) icons.push_back(child);
        }
    }
    return icons;
}

HWND TheIconWindow() {
    std::vector<HWND> icons = IconWindows();
    return icons.size() == 1 ? icons[0] : nullptr;
}

Dot DotShown(HWND icon) {
    RECT r;
    // TheIconWindow gives null for no icon and for several, so both read as None here.
    if (!icon || !GetWindowRect(icon, &r)) return Dot::None;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return Dot::None;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row has no padding, so the w * h pixels can be read as one run.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    int counts[4] = {};
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // The copy comes from the screen, not from the icon's window: whatever covers the icon is
        // counted instead.
        BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        SelectObject(memory, old);
        // GDI may batch its drawing; the flush completes it before the bits are read directly.
        GdiFlush();
        const DWORD* px = static_cast<const DWORD*>(bits);
        for (int i = 0; i < w * h; i++) {
            const DWORD p = px[i];  // 0x00RRGGBB
            // COLORREF holds red in the low byte, the bitmap holds blue there: pixel 0x002ECC40
            // becomes 0x0040CC2E, the third dot colour. The match is exact, so blended edge pixels
            // do not count.
            const COLORREF c = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            for (int k = 0; k < 4; k++)
                if (c == kDotColours[k]) counts[k]++;
        }
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // Staying at -1 gives None. A tie goes to the lower index: counts {0, 12, 12, 0} give 1, Some.
    int best = -1;
    for (int k = 0; k < 4; k++)
        if (counts[k] > 0 && (best < 0 || counts[k] > counts[best])) best = k;
    return static_cast<Dot>(best);
}

bool WaitUntilNotBusy(DWORD timeoutMs) {
    // None counts as unsettled too, so a missing icon does not end the wait.
    auto settled = [] { return DotShown(TheIconWindow()) != Dot::Busy && DotShown(TheIconWindow()) != Dot::None; };
    return fixture::WaitUntil(
        [&] {
            if (!settled()) return false;
            Sleep(150);
            return settled();
        },
        timeoutMs);
}

Dot WaitForDot(Dot dot, DWORD timeoutMs) {
    Dot last = Dot::None;
    // Each poll stores its reading, so after a timeout the caller gets the dot that was there
    // instead.
    fixture::WaitUntil([&] { return (last = DotShown(TheIconWindow())) == dot; }, timeoutMs);
    return last;
}

std::wstring TipShown(HWND icon, DWORD timeoutMs) {
    if (!icon) return L"";
    PointAt(icon);
    std::wstring text;
    fixture::WaitUntil(
        [&] {
            // Takes the first visible tip with a text, whichever window it belongs to.
            for (HWND tip : Tooltips(false)) {
                text = TextByMessage(tip);
                if (!text.empty()) return true;
            }
            return false;
        },
        timeoutMs);
    return text;
}

bool WaitForTip(const std::wstring& text, DWORD timeoutMs, std::wstring* last) {
    std::wstring seen;
    DWORD start = GetTickCount();
    bool ok = false;
    // The unsigned difference holds when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // Time is checked only between attempts, so the last one may overrun; a timeout of 0 makes no
    // attempt.
    while (!ok && GetTickCount() - start < timeoutMs) {
        // Points anew in each attempt, so that a text changed since the last tip can show.
        seen = TipShown(TheIconWindow(), 2000);
        ok = seen == text;
    }
    if (last) *last = seen;
    return ok;
}

std::vector<std::wstring> BalloonTexts() {
    std::vector<std::wstring> texts;
    for (HWND balloon : Tooltips(true)) texts.push_back(TextByMessage(balloon));
    return texts;
}

std::wstring WaitForBalloon(const std::wstring& part, DWORD timeoutMs) {
    std::wstring found;
    fixture::WaitUntil(
        [&] {
            for (const std::wstring& text : BalloonTexts()) {
                // An empty part matches the first balloon, whatever its text.
                if (text.find(part) != std::wstring::npos) {
                    found = text;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

const char* DotName(Dot dot) {
    switch (dot) {
    case Dot::Stopped:
        return "stopped (grey)";
    case Dot::Some:
        return "some running (amber)";
    case Dot::All:
        return "all running (green)";
    case Dot::Busy:
        return "busy (blue)";
    default:
        return "none";
    }
}

}  // namespace tray
