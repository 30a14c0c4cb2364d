#include <gtest/gtest.h>

#include <string>

#include "resource.h"
#include "shell/notices/error_box.h"
#include "support/fixture.h"
#include "support/program_state.h"
#include "support/watcher.h"

namespace {

// The system's text for the code, its insert markers ("%1") as they stand.
std::wstring SystemText(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0x0400, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring s = text ? text : L"";
    if (text) LocalFree(text);
    return s;
}

// The box that ShowLastError shows, as another thread of the process sees it.
fixture::SeenBox ShowAndRead(unsigned int stringId, DWORD code) {
    fixture::UiWatcher boxes(IDOK);
    SetLastError(code);
    ShowLastError(stringId);
    std::vector<fixture::SeenBox> seen = boxes.Seen();
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? fixture::SeenBox() : seen[0];
}

TEST(ErrorBox, ShowsTheStringTheCodeAndTheSystemText) {
    const struct {
        unsigned int id;
        DWORD code;
        std::wstring expectedHead;
    } cases[] = {
        {IDS_ERR_GENERAL, 5, L"一般性错误。\n\nCODE: 5 - "},
        {IDS_ERR_START_APACHE, 2, L"启动 Apache 失败。\n\nCODE: 2 - "},
        {IDS_ERR_START_MYSQL, 0, L"启动 MySQL 失败。\n\nCODE: 0 - "},
        {IDS_ERR_GENERAL, 0x80070005, L"一般性错误。\n\nCODE: -2147024891 - "},
        // ERROR_BAD_EXE_FORMAT: its text holds an insert ("%1 is not a valid Win32 application").
        {IDS_ERR_START_APACHE, 193, L"启动 Apache 失败。\n\nCODE: 193 - "},
    };
    for (const auto& c : cases) {
        fixture::SeenBox box = ShowAndRead(c.id, c.code);
        EXPECT_EQ(box.caption, L"Error");
        // A message box shows the text as given; the system's own text follows the code.
        EXPECT_EQ(box.text, c.expectedHead + SystemText(c.code)) << fixture::Narrow(box.text);
        EXPECT_GT(box.text.size(), c.expectedHead.size()) << "no system text for code " << c.code;
    }
}

}  // namespace
