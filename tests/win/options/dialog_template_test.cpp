/*
 * Decodes the compiled options dialog resource field by field and compares it with the layout,
 * styles and texts expected in a table. One reader keeps a position in the resource bytes, so the
 * test has to consume the header and then each control in exactly the stored order, including
 * fields it has no interest in. A read past the end yields zero and sets a lasting failure flag,
 * which the control loop checks once per control.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win.h"
#include "resource.h"
#include "support/fixture.h"

namespace {

// Reads the extended dialog template as the dialog manager does.
class TemplateReader {
public:
    // Keeps the pointer without copying, so the bytes must outlive the reader; resource memory
    // stays valid while its module is loaded.
    TemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}
    bool Ok() const { return ok_; }
    size_t Offset() const { return at_; }
    // Rounds the offset, not the address, up to a multiple of 4: 138 becomes 140, and 140 stays.
    // The result may pass the end, which the next Read reports.
    void Align() { at_ = (at_ + 3) & ~static_cast<size_t>(3); }

    template <typename T>
    T Read() {
        T value = {};
        // A short read leaves the position where it was and returns zero. The flag is not set
        // back, so a later check still sees it.
        if (at_ + sizeof(T) > size_) {
            ok_ = false;
            return value;
        }
        // Copied because a field may start at an address that does not suit T.
        memcpy(&value, data_ + at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }

    // The terminator is consumed but not returned, so an empty text takes two bytes. The flag also
    // ends the loop, as a truncated text has no terminator.
    std::wstring ReadText() {
        std::wstring text;
        for (;;) {
            wchar_t c = static_cast<wchar_t>(Read<WORD>());
            if (!ok_ || c == 0) return text;
            text += c;
        }
    }

    // A name or an ordinal: 0xFFFF and a number, or a text. Ordinals of the predefined control
    // classes give their class names.
    std::wstring ReadNameOrOrdinal() {
        // Looks ahead without consuming, since a text must still be read from its first character.
        // A single zero word, meaning no name, falls through to ReadText and gives an empty text.
        if (at_ + 2 <= size_ && data_[at_] == 0xFF && data_[at_ + 1] == 0xFF) {
            at_ += 2;
            WORD ordinal = Read<WORD>();
            switch (ordinal) {
            case 0x0080:
                return L"button";
            case 0x0081:
                return L"edit";
            case 0x0082:
                return L"static";
            default:
                return L"#" + std::to_wstring(ordinal);
            }
        }
        return ReadText();
    }

private:
    const BYTE* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

// A class stored as text may have capitals, while the reader's own names for ordinals are already
// in lower case.
std::wstring Folded(std::wstring s) {
    for (wchar_t& c : s) c = FoldAsciiCase(c);
    return s;
}

// One control as the template stores it, with position and size in dialog units.
struct ExpectedControl {
    int id;
    const wchar_t* className;  // in lower case
    DWORD style;
    short x, y, cx, cy;
    const wchar_t* text;
};

constexpr DWORD kGroupBox = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kCheckBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
constexpr DWORD kPushButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// Pins the combined values at compile time: the check box is 0x40000000 + 0x10000000 + 0x00010000
// + 3 = 0x50010003.
static_assert(kGroupBox == 0x50000007 && kCheckBox == 0x50010003 && kLabel == 0x50020000 &&
                  kEdit == 0x50810080 && kPushButton == 0x50010000,
              "control styles");

// Rows follow the template order, which the loop below relies on and which is also the tab order.
const ExpectedControl kControls[] = {
    {IDC_GROUP_AUTORUN, L"button", kGroupBox, 6, 6, 258, 54, L"IDS_OPT_GROUP_AUTORUN"},
    {IDC_AUTORUN, L"button", kCheckBox, 12, 18, 240, 10, L"IDS_OPT_AUTORUN"},
    {IDC_AUTORUN_APACHE, L"button", kCheckBox, 12, 30, 240, 10, L"IDS_OPT_AUTORUN_APACHE"},
    {IDC_AUTORUN_MYSQL, L"button", kCheckBox, 12, 42, 240, 10, L"IDS_OPT_AUTORUN_MYSQL"},
    {IDC_GROUP_ZRB, L"button", kGroupBox, 6, 72, 258, 156, L"IDS_OPT_GROUP_ZRB"},
    {IDC_APACHE_BIN_LABEL, L"static", kLabel, 12, 84, 240, 8, L"IDS_OPT_APACHE_BIN"},
    {IDC_APACHE_BIN, L"edit", kEdit, 12, 96, 186, 14, L""},
    {IDC_APACHE_BROWSE, L"button", kPushButton, 204, 96, 54, 14, L"IDS_OPT_BROWSE"},
    {IDC_APACHE_ARGS_LABEL, L"static", kLabel, 13, 116, 240, 8, L"IDS_OPT_APACHE_ARGS_LABEL"},
    {IDC_APACHE_ARGS, L"edit", kEdit, 13, 129, 239, 14, L""},
    {IDC_MYSQL_BIN_LABEL, L"static", kLabel, 12, 150, 240, 8, L"IDS_OPT_MYSQL_BIN"},
    {IDC_MYSQL_BIN, L"edit", kEdit, 12, 162, 186, 14, L""},
    {IDC_MYSQL_BROWSE, L"button", kPushButton, 204, 162, 54, 14, L"IDS_OPT_BROWSE"},
    {IDC_MYSQL_ARGS_LABEL, L"static", kLabel, 12, 180, 240, 8, L"IDS_OPT_MYSQL_ARGS_LABEL"},
    {IDC_MYSQL_ARGS, L"edit", kEdit, 12, 193, 241, 14, L""},
    {IDC_PATH_TIP, L"static", kLabel, 12, 216, 240, 8, L"IDS_OPT_PATH_TIP"},
    {IDOK, L"button", kPushButton, 150, 240, 50, 14, L"IDS_OPT_OK"},
    {IDCANCEL, L"button", kPushButton, 210, 240, 50, 14, L"IDS_OPT_CANCEL"},
};

TEST(OptionsDialogTemplate, IsTheChineseExtendedTemplateWithItsEighteenControls) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(5) /* RT_DIALOG */, MAKEINTRESOURCEW(IDD_OPTIONS),
                                  MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    ASSERT_NE(found, nullptr) << "no dialog " << IDD_OPTIONS << " in language 2052, error " << GetLastError();
    HGLOBAL loaded = LoadResource(module, found);
    ASSERT_NE(loaded, nullptr);
    TemplateReader t(static_cast<const BYTE*>(LockResource(loaded)), SizeofResource(module, found));

    EXPECT_EQ(t.Read<WORD>(), 1);       // dlgVer
    EXPECT_EQ(t.Read<WORD>(), 0xFFFF);  // signature of the extended template
    EXPECT_EQ(t.Read<DWORD>(), 0u);     // help id
    EXPECT_EQ(t.Read<DWORD>(), static_cast<DWORD>(WS_EX_APPWINDOW | WS_EX_NOPARENTNOTIFY));
    EXPECT_EQ(t.Read<DWORD>(),
              static_cast<DWORD>(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER |
                                 DS_SETFOREGROUND | DS_SETFONT | DS_FIXEDSYS));
    // Kept until the rest of the header has been consumed, then compared.
    WORD count = t.Read<WORD>();
    EXPECT_EQ(t.Read<short>(), 0);
    EXPECT_EQ(t.Read<short>(), 0);
    EXPECT_EQ(t.Read<short>(), 271);
    EXPECT_EQ(t.Read<short>(), 262);
    EXPECT_EQ(t.ReadNameOrOrdinal(), L"");  // no menu
    EXPECT_EQ(t.ReadNameOrOrdinal(), L"");  // the standard dialog class
    EXPECT_EQ(t.ReadText(), L"");           // caption set when the dialog opens
    // These font fields, up to the face name, are present because the style contains DS_SETFONT.
    EXPECT_EQ(t.Read<WORD>(), 8);           // points
    EXPECT_EQ(t.Read<WORD>(), 400);         // weight
    EXPECT_EQ(t.Read<BYTE>(), 0);           // not italic
    EXPECT_EQ(t.Read<BYTE>(), 1);           // character set
    EXPECT_EQ(t.ReadText(), L"MS Shell Dlg");

    // Fatal, because with another count the loop would run past the last control or leave some
    // unread.
    ASSERT_EQ(count, CountOf(kControls));
    for (const ExpectedControl& want : kControls) {
        SCOPED_TRACE(testing::Message() << "control " << want.id);
        // Each control starts on a 4-byte boundary. The header above ends at 64; a first control
        // with an ordinal class ends at 138, so the second starts at 140.
        t.Align();
        EXPECT_EQ(t.Read<DWORD>(), 0u);  // help id
        EXPECT_EQ(t.Read<DWORD>(), 0u);  // extended style
        DWORD style = t.Read<DWORD>();
        EXPECT_EQ(style, want.style);
        // Holds separately from the table: no button may be the default one, even if a row is
        // changed to say so.
        EXPECT_NE(style & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
        EXPECT_EQ(t.Read<short>(), want.x);
        EXPECT_EQ(t.Read<short>(), want.y);
        EXPECT_EQ(t.Read<short>(), want.cx);
        EXPECT_EQ(t.Read<short>(), want.cy);
        EXPECT_EQ(t.Read<DWORD>(), static_cast<DWORD>(want.id));
        EXPECT_EQ(Folded(t.ReadNameOrOrdinal()), want.className);
        EXPECT_EQ(t.ReadNameOrOrdinal(), want.text);
        WORD extra = t.Read<WORD>();
        EXPECT_EQ(extra, 0);
        // Skips creation data, so that a wrong size here does not also shift the controls after
        // it.
        for (WORD i = 0; i < extra; i++) t.Read<BYTE>();
        ASSERT_TRUE(t.Ok()) << "template ends early";
    }
}

}  // namespace
