// The options dialog (IDD_OPTIONS): executables, arguments and the auto-run flags.
#pragma once

#include "platform/win.h"

// Dialog procedure for IDD_OPTIONS. On OK it writes the controls into Settings and ends with
// IDOK; on Cancel it ends with IDCANCEL and has changed nothing.
INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
