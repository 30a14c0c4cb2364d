/*
 * Checks that the tray icon and the options dialog come out at the right pixel sizes for the DPI
 * the tests run under. The first test compares the system's DPI with the one set for the run; the
 * others derive the sizes they expect from SystemDpi(). The tray tests add the icon to a window of
 * their own, measure its bitmap and remove it again. The dialog test blocks in a modal call while
 * the watcher thread fills a Layout and cancels the dialog; the results are judged after that call
 * has returned.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "options/options_dialog.h"
#include "resource.h"
#include "shell/app/main_window.h"
#include "support/fixture.h"
#include "support/program_state.h"
#include "support/program_state.h"
#include "support/test_window.h"
#include "support/tray.h"
#include "support/watcher.h"

namespace {

const DWORD kWait = 10000;

// The scaling this run was set up for (the prefix's DPI).
int ExpectedDpi() {
    // Only an unset variable means 96. Text that is no number gives 0, which fails the comparison
    // instead of passing as the default.
    const char* value = getenv("ZORBEL_TEST_DPI");
    return value ? atoi(value) : 96;
}

// A process that is not DPI aware is told 96 here whatever the scaling, so the result depends on
// the awareness of the test program too.
int SystemDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

TEST(Dpi, ThePrefixRunsAtTheScalingOfThisRun) {
    EXPECT_EQ(SystemDpi(), ExpectedDpi());
}

TEST(Dpi, TheTrayGetsTheIconOfTheSystemsSmallIconSize) {
    fixture::ResetProgramState();
    const int size = GetSystemMetrics(SM_CXSMICON);
    // 16 px at 96 DPI grows in proportion: 20 at 120, 24 at 144.
    EXPECT_EQ(size, MulDiv(16, SystemDpi(), 96));
    fixture::TestWindow testWindow(L"ZorbelDpiTest");
    HWND window = testWindow.Get();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(AppTrayIcon().Add(window));

    // GetIconInfo hands out copies of both bitmaps, which the caller must delete. An icon without
    // a colour bitmap leaves the BITMAP zeroed, so the size checks fail.
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(AppTrayIcon().ShownIcon(), &info));
    BITMAP bitmap = {};
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    EXPECT_EQ(bitmap.bmBitsPixel, 32) << "an image with alpha, not a scaled-down 8-bit one";
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    tray::Dot dot = tray::WaitForDot(tray::Dot::Stopped, kWait);
    EXPECT_EQ(dot, tray::Dot::Stopped) << "the notification area shows " << tray::DotName(dot);

    AppTrayIcon().Remove(window);
}

// The width of the icon the notification area was last given.
int ShownIconWidth() {
    ICONINFO info = {};
    // 0 matches no expected size, so an icon that cannot be read fails the caller's comparison.
    if (!GetIconInfo(AppTrayIcon().ShownIcon(), &info)) return 0;
    BITMAP bitmap = {};
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

// When the notification area's monitor is scaled anew (WM_DPICHANGED, without logging off, while
// the system metrics keep the DPI of the start), the icon is drawn for the new DPI: each size from
// its own image.
TEST(Dpi, TheTrayIconFollowsTheDpiWindowsAnnounces) {
    fixture::ResetProgramState();
    fixture::TestWindow testWindow(L"ZorbelDpiChangeTest");
    HWND window = testWindow.Get();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(AppTrayIcon().Add(window));
    // Each size is 16 * dpi / 96. The order goes up and then down, so shrinking is covered as well
    // as growing.
    const struct {
        unsigned int dpi;
        int size;
    } cases[] = {{144, 24}, {192, 32}, {120, 20}, {96, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        AppTrayIcon().FollowDpi(c.dpi);
        EXPECT_EQ(ShownIconWidth(), c.size);
    }
    // The last case left a 16 px icon; in a run at 120 DPI this call must bring it back to 20.
    AppTrayIcon().FollowDpi(static_cast<unsigned int>(SystemDpi()));
    EXPECT_EQ(ShownIconWidth(), GetSystemMetrics(SM_CXSMICON));
    tray::Dot dot = tray::WaitForDot(tray::Dot::Stopped, kWait);
    EXPECT_EQ(dot, tray::Dot::Stopped) << "the notification area shows " << tray::DotName(dot);
    AppTrayIcon().Remove(window);
}

// Gives the text as a control draws it, since measuring would count the marker as a character:
// "&Open" becomes "Open", "A && B" becomes "A & B", and a lone "&" at the end stays.
std::wstring WithoutMnemonic(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == L'&' && i + 1 < text.size()) i++;
        out += text[i];
    }
    return out;
}

// The window handle is dead once the dialog closes; the other fields are copies and outlast it.
struct Control {
    HWND window;
    int id;
    std::wstring className;
    LONG style;
    RECT rect;  // in the dialog's client coordinates
    std::wstring text;
};

// Everything the layout check needs, read on the watcher thread while the dialog is open.
struct Layout {
    RECT client = {};
    int fontHeight = 0;
    std::vector<Control> controls;
    // Misfits are gathered as text, so that one run names them all; the test turns each into a
    // failure.
    std::vector<std::string> faults;
};

void ReadLayout(HWND dialog, Layout* layout) {
    GetClientRect(dialog, &layout->client);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    layout->fontHeight = metrics.tmHeight;
    // Walks the direct children only; windows inside a control are not visited.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        Control c;
        c.window = child;
        c.id = GetDlgCtrlID(child);
        c.className = fixture::ClassOf(child);
        c.style = GetWindowLongW(child, GWL_STYLE);
        GetWindowRect(child, &c.rect);
        // A RECT is passed as its two corner points, converted from screen to client coordinates.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&c.rect), 2);
        wchar_t text[256] = {};
        GetWindowTextW(child, text, 256);
        c.text = text;
        layout->controls.push_back(c);

        const std::string name = fixture::Narrow(c.text) + " (" + std::to_string(c.id) + ")";
        RECT inside;
        IntersectRect(&inside, &c.rect, &layout->client);
        // The intersection equals the control only when it lies wholly inside.
        if (!EqualRect(&inside, &c.rect)) layout->faults.push_back(name + " reaches outside the dialog");
        // These low style bits name a button type only for the Button class; other classes use
        // them differently, so the class is compared as well.
        const LONG kind = c.style & BS_TYPEMASK;
        const bool group = c.className == L"Button" && kind == BS_GROUPBOX;
        // An edit field can scroll its text, and an empty text has no width. Both are already in
        // the list, so the overlap check still covers them.
        if (c.className == L"Edit" || c.text.empty()) continue;
        // The text's width in the control's font against the room it has.
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
        const std::wstring shown = WithoutMnemonic(c.text);
        SIZE extent = {};
        // The text is measured as one line, so a label meant to wrap would be reported as too
        // narrow.
        GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
        int room = c.rect.right - c.rect.left;
        if (c.className == L"Button" && (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX)) {
            // The check mark takes part of the width, and a further 4 px at 96 DPI, 6 at 144.
            room -= GetSystemMetrics(SM_CXMENUCHECK) + MulDiv(4, SystemDpi(), 96);
        } else if (group) {
            room -= MulDiv(16, SystemDpi(), 96);
        }
        if (extent.cx > room) {
            layout->faults.push_back(name + " needs " + std::to_string(extent.cx) + " px, has " + std::to_string(room));
        }
        if (extent.cy > c.rect.bottom - c.rect.top && !group) {
            layout->faults.push_back(name + " is " + std::to_string(c.rect.bottom - c.rect.top) +
                                     " px high for text of " + std::to_string(extent.cy));
        }
    }
    // The DC gets its first font back before its release; the fonts selected meanwhile belong to
    // the controls and are not deleted here.
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);

    // No two controls overlap, except a group box and what lies inside it.
    for (size_t i = 0; i < layout->controls.size(); i++) {
        for (size_t k = i + 1; k < layout->controls.size(); k++) {
            const Control& a = layout->controls[i];
            const Control& b = layout->controls[k];
            auto isGroup = [](const Control& c) {
                return c.className == L"Button" && (c.style & BS_TYPEMASK) == BS_GROUPBOX;
            };
            if (isGroup(a) || isGroup(b)) continue;
            RECT both;
            // Controls that merely touch do not count: a right edge at 100 and a left edge at 100
            // share no area.
            if (IntersectRect(&both, &a.rect, &b.rect)) {
                layout->faults.push_back(fixture::Narrow(a.text) + " (" + std::to_string(a.id) + ") overlaps " +
                                         fixture::Narrow(b.text) + " (" + std::to_string(b.id) + ")");
            }
        }
    }
}

TEST(Dpi, TheOptionsDialogIsLaidOutAtThisScaling) {
    fixture::ResetProgramState();
    Layout layout;
    fixture::UiWatcher::Handlers handlers;
    handlers.answer = 0;
    handlers.onDialog = [&](HWND dialog) {
        if (!GetDlgItem(dialog, IDC_AUTORUN)) return true;
        // The watcher can find the dialog before the dialog's own thread has finished setting it
        // up.
        Sleep(300);
        ReadLayout(dialog, &layout);
        // Posted, so the watcher does not wait for the dialog to handle it.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return true;
    };
    INT_PTR result = 0;
    {
        // The watcher must exist before the modal call, which returns only when the dialog ends.
        fixture::UiWatcher watcher(handlers);
        result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, OptionsDlgProc, 0);
    }
    EXPECT_EQ(result, IDCANCEL);
    // Without this, a dialog that was never read would pass with an empty list of faults.
    ASSERT_GE(layout.controls.size(), 18u);
    for (const std::string& fault : layout.faults) ADD_FAILURE() << fault;

    // Everything scales with the DPI: the font, and with it the dialog (271 x 262 units).
    const int dpi = SystemDpi();
    EXPECT_GE(layout.fontHeight, MulDiv(12, dpi, 96)) << "font not scaled";
    // A horizontal dialog unit is a quarter of the font's average character width: at 7 px, 271
    // units make about 474 px, within 400 to 600. At 144 DPI the bounds are 600 and 900.
    EXPECT_GE(layout.client.right, MulDiv(400, dpi, 96)) << "dialog not scaled";
    EXPECT_LE(layout.client.right, MulDiv(600, dpi, 96));
    printf("dpi %d: font %d px, dialog client %ld x %ld, %zu controls\n", dpi, layout.fontHeight, layout.client.right,
           layout.client.bottom, layout.controls.size());
}

}  // namespace
