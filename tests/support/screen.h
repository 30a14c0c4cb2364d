// Screenshots of the real screen (the X display Wine draws on), for the README and the demo.
#pragma once

#include <string>

#include "platform/win.h"

namespace fixture {

// Saves the part of the screen inside rect (grown by margin pixels, clipped to the screen) as a
// 24-bit BMP. False when nothing could be captured or written.
bool CaptureScreen(const std::wstring& bmpPath, RECT rect, int margin = 8);

// The union of the window rectangles of the process's visible windows of this class.
bool BoundsOfWindows(DWORD pid, const wchar_t* className, RECT* bounds);

}  // namespace fixture
