#include <gtest/gtest.h>

#include "shell/open_menu_rules.h"

namespace {

TEST(OpenMenuRules, AnItemIsOfferedWhenItsTargetIsThereAsWhatItOpens) {
    const struct {
        int item;
        const wchar_t* target;
        int found;
        bool enabled;
    } cases[] = {
        // The site's address is never looked for on disk.
        {OpenWebsite, L"http://localhost/", FoundNothing, true},
        {OpenWebsite, L"", FoundNothing, false},
        // Folders must be folders, files files.
        {OpenDocumentRoot, L"D:\\Web\\www", FoundFolder, true},
        {OpenDocumentRoot, L"D:\\Web\\www", FoundFile, false},
        {OpenDocumentRoot, L"D:\\Web\\www", FoundNothing, false},
        {OpenInstallFolder, L"D:\\Web\\", FoundFolder, true},
        {OpenApacheConfig, L"D:\\Web\\apache\\conf\\httpd.conf", FoundFile, true},
        {OpenApacheErrorLog, L"D:\\Web\\apache\\logs\\error.log", FoundNothing, false},
        {OpenPhpIni, L"D:\\Web\\php", FoundFolder, false},
        {OpenMySQLConfig, L"D:\\Web\\mysql\\my.ini", FoundFile, true},
        {OpenMySQLErrorLog, L"", FoundFile, false},  // unknown
        {kOpenItemCount, L"x", FoundFile, false},
        {-1, L"x", FoundFile, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOpenItemEnabled(c.item, c.target, c.found), c.enabled) << c.item << " " << c.target;
}

TEST(OpenMenuRules, OnlyAFileWithoutAProgramGoesToNotepad) {
    const struct {
        int item;
        uintptr_t result;
        bool notepad;
    } cases[] = {
        {OpenApacheConfig, 31, true},  // no program for the type
        {OpenMySQLErrorLog, 27, true},  // an incomplete one
        {OpenPhpIni, 2, false},  // the file went away: Notepad could not open it either
        {OpenApacheErrorLog, 5, false},  // access denied
        {OpenWebsite, 31, false},  // an address or a folder is no text to edit
        {OpenDocumentRoot, 31, false},
    };
    for (const auto& c : cases) EXPECT_EQ(OpensInNotepad(c.item, c.result), c.notepad) << c.item << " " << c.result;
}

}  // namespace
