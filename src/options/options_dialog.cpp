#include "options/options_dialog.h"

#include <commdlg.h>

#include "config/install_folder.h"
#include "config/settings.h"
#include "options/browse_rules.h"
#include "platform/module.h"
#include "platform/on_demand.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "resource.h"

namespace {

// Template texts are only the names of their strings; these replace them, in this order.
struct ControlText {
    int control;
    UINT string;
};

const ControlText kControlTexts[] = {
    {IDC_GROUP_AUTORUN, IDS_OPT_GROUP_AUTORUN},
    {IDC_AUTORUN, IDS_OPT_AUTORUN},
    {IDC_AUTORUN_APACHE, IDS_OPT_AUTORUN_APACHE},
    {IDC_AUTORUN_MYSQL, IDS_OPT_AUTORUN_MYSQL},
    {IDC_GROUP_ZRB, IDS_OPT_GROUP_ZRB},
    {IDC_APACHE_BIN_LABEL, IDS_OPT_APACHE_BIN},
    {IDC_APACHE_BROWSE, IDS_OPT_BROWSE},
    {IDC_APACHE_ARGS_LABEL, IDS_OPT_APACHE_ARGS_LABEL},
    {IDC_MYSQL_BIN_LABEL, IDS_OPT_MYSQL_BIN},
    {IDC_MYSQL_BROWSE, IDS_OPT_BROWSE},
    {IDC_MYSQL_ARGS_LABEL, IDS_OPT_MYSQL_ARGS_LABEL},
    {IDC_PATH_TIP, IDS_OPT_PATH_TIP},
    {IDOK, IDS_OPT_OK},
    {IDCANCEL, IDS_OPT_CANCEL},
};

constexpr DWORD kFirstFilter = 1;
// OFN_NOCHANGEDIR: without it the dialog leaves Zorbel's current folder wherever the user browsed.
constexpr DWORD kBrowseFlags =
    OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR;

// The edit fields take no more than options.ini keeps of them, so that nothing typed is cut
// unseen when it is saved.
const int kTextFields[] = {IDC_APACHE_BIN, IDC_APACHE_ARGS, IDC_MYSQL_BIN, IDC_MYSQL_ARGS};
constexpr WPARAM kTextFieldLimit = kTextCapacity - 1;

// The record is passed whole, up to and including FlagsEx; 88 bytes in the 32-bit program.
static_assert(sizeof(void*) != 4 || sizeof(OPENFILENAMEW) == 88, "OPENFILENAMEW without FlagsEx");

UINT CheckStateOf(int flag) {
    return flag != 0 ? BST_CHECKED : BST_UNCHECKED;
}

int FlagOf(HWND dialog, int control) {
    return IsDlgButtonChecked(dialog, control) == BST_CHECKED ? 1 : 0;
}

BOOL InitOptionsDialog(HWND dialog) {
    wchar_t text[kShortTextCapacity];
    text[0] = 0;
    LoadText(IDS_OPT_TITLE, text, kShortTextCapacity);
    SetWindowTextW(dialog, text);
    for (const ControlText& item : kControlTexts) {
        text[0] = 0;
        LoadText(item.string, text, kShortTextCapacity);
        SetDlgItemTextW(dialog, item.control, text);
    }

    CheckDlgButton(dialog, IDC_AUTORUN, CheckStateOf(Settings.AutoRun));
    CheckDlgButton(dialog, IDC_AUTORUN_APACHE, CheckStateOf(Settings.AutoRunApache));
    CheckDlgButton(dialog, IDC_AUTORUN_MYSQL, CheckStateOf(Settings.AutoRunMySQL));

    for (int field : kTextFields) SendDlgItemMessageW(dialog, field, EM_LIMITTEXT, kTextFieldLimit, 0);
    // The stored texts, the install-folder token unexpanded.
    SetDlgItemTextW(dialog, IDC_APACHE_BIN, Settings.ApacheFilename);
    SetDlgItemTextW(dialog, IDC_APACHE_ARGS, Settings.ApacheArgs);
    SetDlgItemTextW(dialog, IDC_MYSQL_ARGS, Settings.MySQLArgs);
    SetDlgItemTextW(dialog, IDC_MYSQL_BIN, Settings.MySQLFilename);
    // TRUE: the dialog manager puts the focus on the first tab stop, IDC_AUTORUN.
    return TRUE;
}

// Writes the controls straight into Settings; nothing is validated. GetDlgItemTextW cuts a longer
// edit text to the field's 259 units and always terminates it.
void ReadOptionsDialog(HWND dialog) {
    Settings.AutoRun = FlagOf(dialog, IDC_AUTORUN);
    Settings.AutoRunApache = FlagOf(dialog, IDC_AUTORUN_APACHE);
    Settings.AutoRunMySQL = FlagOf(dialog, IDC_AUTORUN_MYSQL);

    GetDlgItemTextW(dialog, IDC_APACHE_BIN, Settings.ApacheFilename, CountOf(Settings.ApacheFilename));
    GetDlgItemTextW(dialog, IDC_APACHE_ARGS, Settings.ApacheArgs, CountOf(Settings.ApacheArgs));
    GetDlgItemTextW(dialog, IDC_MYSQL_ARGS, Settings.MySQLArgs, CountOf(Settings.MySQLArgs));
    GetDlgItemTextW(dialog, IDC_MYSQL_BIN, Settings.MySQLFilename, CountOf(Settings.MySQLFilename));
}

// Lets the user pick an executable and puts it into the edit field, written with the
// install-folder token when it lies inside the install folder. Settings is not touched: the text
// reaches it only through OK.
void BrowseForExecutable(HWND dialog, int editId) {
    // All zero, so that the open-file dialog starts with an empty file name.
    wchar_t file[kTextCapacity];
    ZeroText(file, CountOf(file));

    // Pairs of display text and pattern, from the string table.
    wchar_t filter[kShortTextCapacity] = {};
    LoadText(IDS_OPT_FILE_FILTER, filter, CountOf(filter));
    MakeFilterList(filter, CountOf(filter));

    OPENFILENAMEW request = {};
    request.lStructSize = sizeof(request);
    request.hwndOwner = dialog;
    request.lpstrFilter = filter;
    request.nFilterIndex = kFirstFilter;
    request.lpstrFile = file;
    request.nMaxFile = CountOf(file);
    request.Flags = kBrowseFlags;
    // Cancelled or failed: the field keeps its text, and no message is shown.
    if (OnDemand::GetOpenFileNameW(&request) != 1) return;

    wchar_t text[kTextCapacity];
    MakeInstallRelativePath(file, InstallDir(), text, CountOf(text));
    SetDlgItemTextW(dialog, editId, text);
}

}  // namespace

INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;  // the initialisation value is not used
    switch (message) {
    case WM_INITDIALOG:
        return InitOptionsDialog(dialog);
    case WM_COMMAND:
        // The dialog manager also reports Escape and the caption's close button as IDCANCEL.
        switch (LOWORD(wParam)) {
        case IDOK:
            ReadOptionsDialog(dialog);
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case IDC_APACHE_BROWSE:
            if (HIWORD(wParam) == BN_CLICKED) BrowseForExecutable(dialog, IDC_APACHE_BIN);
            return TRUE;
        case IDC_MYSQL_BROWSE:
            if (HIWORD(wParam) == BN_CLICKED) BrowseForExecutable(dialog, IDC_MYSQL_BIN);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}
