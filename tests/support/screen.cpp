/*
 * Copies part of the screen into a 24-bit BMP file, and finds the rectangle enclosing a process's
 * windows of one class, which can serve as the part to copy. The capture blits the screen into a
 * DIB section, whose pixel memory then goes to the file unchanged behind the two BMP headers. The
 * functions share no state.
 */
#include "support/screen.h"

#include <vector>

#include "support/fixture.h"

namespace fixture {

bool CaptureScreen(const std::wstring& bmpPath, RECT rect, int margin) {
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    RECT r = {rect.left - margin, rect.top - margin, rect.right + margin, rect.bottom + margin};
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > screenW) r.right = screenW;
    if (r.bottom > screenH) r.bottom = screenH;
    const int w = r.right - r.left, h = r.bottom - r.top;
    // A rectangle wholly outside the primary screen ends up with zero or negative size once
    // clipped.
    if (w <= 0 || h <= 0) return false;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;  // bottom-up, as BMP files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY) != FALSE;
        // A bitmap still selected into a device context cannot be deleted, so the old one goes
        // back first.
        SelectObject(memory, old);
        // GDI may batch its drawing, so it must finish before bits is read directly.
        GdiFlush();
    }
    if (ok) {
        // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3
        // gives 16.
        const DWORD stride = ((w * 3) + 3) & ~3u;
        const DWORD imageSize = stride * h;
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;  // "BM"
        file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
        file.bfSize = file.bfOffBits + imageSize;
        info.bmiHeader.biSizeImage = imageSize;
        std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
        bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
        bytes.append(static_cast<const char*>(bits), imageSize);
        ok = WriteBytes(bmpPath, bytes);
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

bool BoundsOfWindows(DWORD pid, const wchar_t* className, RECT* bounds) {
    std::vector<HWND> windows = WindowsOfProcess(pid, className);
    // With no window found, *bounds keeps whatever the caller had in it.
    if (windows.empty()) return false;
    RECT all = {};
    for (size_t i = 0; i < windows.size(); i++) {
        RECT r;
        GetWindowRect(windows[i], &r);
        if (i == 0) {
            all = r;
        } else {
            UnionRect(&all, &all, &r);
        }
    }
    *bounds = all;
    return true;
}

}  // namespace fixture
