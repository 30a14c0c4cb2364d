#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_state.h"
#include "support/fixture.h"
#include "support/program_state.h"

using fixture::TempDir;

namespace {

// options.ini in a fresh install folder of the test's own.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::ResetProgramState();
        UseInstallDir(dir_.Path());
    }

    void UseInstallDir(const std::wstring& installDir) {
        SetInstallDir((installDir).c_str());
        SetSettingsPath((installDir + L"options.ini").c_str());
    }

    std::wstring IniPath() const { return SettingsPath(); }

    // An options.ini in UTF-16LE with its byte-order mark, section ZORBL.
    void WriteIni(const std::wstring& body) { ASSERT_TRUE(fixture::WriteUtf16File(IniPath(), L"[ZORBL]\r\n" + body)); }

    std::wstring Stored(const wchar_t* key) {
        wchar_t value[1024] = {};
        GetPrivateProfileStringW(L"ZORBL", key, L"<missing>", value, 1024, SettingsPath());
        return value;
    }

    TempDir dir_{L"settings"};
};

TEST_F(SettingsTest, FlagValuesLoadAsTheTrueRuleSays) {
    const struct {
        const wchar_t* line;  // the stored AutoRun line, or nothing at all
        int expected;
    } cases[] = {
        {L"AutoRun=TRUE\r\n", 1}, {L"AutoRun=True\r\n", 1}, {L"AutoRun=tRuE\r\n", 1}, {L"AutoRun=true\r\n", 1},
        {L"AutoRun=1\r\n", 0},    {L"AutoRun=yes\r\n", 0},  {L"AutoRun=\r\n", 0},     {L"AutoRun=truex\r\n", 0},
        {L"", 0},
    };
    for (const auto& c : cases) {
        WriteIni(c.line);
        LoadSettings();
        EXPECT_EQ(Settings.AutoRun, c.expected) << fixture::Narrow(c.line);
    }
}

TEST_F(SettingsTest, EveryFlagKeyIsReadAndAnUnknownFormIsSavedBackAsFalse) {
    WriteIni(L"AutoRun=TRUE\r\nAutoRunApache=true\r\nAutoRunMySQL=True\r\nPrepareConfigFile=yes\r\n");
    LoadSettings();
    EXPECT_EQ(Settings.AutoRun, 1);
    EXPECT_EQ(Settings.AutoRunApache, 1);
    EXPECT_EQ(Settings.AutoRunMySQL, 1);
    EXPECT_EQ(Settings.PrepareConfigFile, 0);

    ASSERT_EQ(SaveSettings(), 0u);
    EXPECT_EQ(Stored(L"AutoRun"), L"true");
    EXPECT_EQ(Stored(L"AutoRunMySQL"), L"true");
    EXPECT_EQ(Stored(L"PrepareConfigFile"), L"false");
}

TEST_F(SettingsTest, MissingFileLoadsEmptyAndReportsNothingConfigured) {
    ASSERT_FALSE(fixture::FileExists(IniPath()));
    EXPECT_EQ(LoadSettings(), 0);
    EXPECT_EQ(Settings.ApacheFilename[0], 0);
    EXPECT_EQ(Settings.MySQLFilename[0], 0);
    EXPECT_EQ(Settings.AutoOpen[0], 0);
    EXPECT_EQ(Settings.ApacheEnabled + Settings.MySQLEnabled + Settings.AutoRun + Settings.PrepareConfigFile, 0);
    EXPECT_EQ(Settings.ApacheImagePath[0], 0);
    EXPECT_EQ(Settings.MySQLImagePath[0], 0);
    EXPECT_FALSE(fixture::FileExists(IniPath())) << "a load must not create the file";
}

TEST_F(SettingsTest, OnlyMySQLConfigured) {
    WriteIni(L"MySQLFilename=C:\\srv\\mysql\\bin\\mysqld.exe\r\n");
    EXPECT_EQ(LoadSettings(), 1);
    EXPECT_EQ(Settings.MySQLEnabled, 1);
    EXPECT_EQ(Settings.ApacheEnabled, 0);
    EXPECT_STREQ(Settings.MySQLImagePath, L"C:\\srv\\mysql\\bin\\mysqld.exe");
    EXPECT_EQ(Settings.ApacheImagePath[0], 0);
}

TEST_F(SettingsTest, LongTextLoadsAs259UnitsAndSavesThem) {
    std::wstring longArgs(300, L'a');
    for (size_t i = 0; i < longArgs.size(); i += 7) longArgs[i] = L'参';
    WriteIni(L"ApacheArgs=" + longArgs + L"\r\n");
    LoadSettings();
    EXPECT_EQ(std::wstring(Settings.ApacheArgs), longArgs.substr(0, 259));

    ASSERT_EQ(SaveSettings(), 0u);
    EXPECT_EQ(Stored(L"ApacheArgs"), longArgs.substr(0, 259));
}

TEST_F(SettingsTest, ChineseTextRoundTripsThroughANewFile) {
    const std::wstring apache = L"%ZORBL%\\服务器\\Apache\\bin\\httpd.exe";
    const std::wstring args = L"-f \"%ZORBL%\\配置\\httpd.conf\"";
    const std::wstring open = L"http://localhost/首页";
    lstrcpyW(Settings.ApacheFilename, apache.c_str());
    lstrcpyW(Settings.ApacheArgs, args.c_str());
    lstrcpyW(Settings.AutoOpen, open.c_str());
    Settings.AutoRunApache = 1;
    Settings.PrepareConfigFile = 7;  // any non-zero value is set

    ASSERT_EQ(SaveSettings(), 0u);
    std::string bytes = fixture::ReadBytesOr(IniPath());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << "a new file starts as UTF-16LE";

    ZeroMemory(&Settings, sizeof(Settings));
    EXPECT_EQ(LoadSettings(), 1);
    EXPECT_EQ(std::wstring(Settings.ApacheFilename), apache);
    EXPECT_EQ(std::wstring(Settings.ApacheArgs), args);
    EXPECT_EQ(std::wstring(Settings.AutoOpen), open);
    EXPECT_EQ(Settings.AutoRunApache, 1);
    EXPECT_EQ(Settings.PrepareConfigFile, 1);
    EXPECT_EQ(Settings.AutoRunMySQL, 0);
    // Every key is written, empty texts included, and nothing else.
    EXPECT_EQ(Stored(L"MySQLFilename"), L"");
    EXPECT_EQ(Stored(L"AutoRunMySQL"), L"false");
    EXPECT_EQ(Stored(L"ApacheEnabled"), L"<missing>");
}

TEST_F(SettingsTest, AnExistingAnsiFileKeepsItsEncoding) {
    ASSERT_TRUE(fixture::WriteBytes(IniPath(), "[ZORBL]\r\nMySQLFilename=C:\\m\\mysqld.exe\r\n"));
    LoadSettings();
    ASSERT_EQ(SaveSettings(), 0u);
    std::string bytes = fixture::ReadBytesOr(IniPath());
    EXPECT_EQ(bytes.substr(0, 7), "[ZORBL]");
    EXPECT_NE(bytes.find("MySQLFilename=C:\\m\\mysqld.exe"), std::string::npos);
}

TEST_F(SettingsTest, ImagePathIsTheFullExpandedPathWhileTheSettingKeepsTheToken) {
    WriteIni(L"ApacheFilename=%ZORBL%\\apache\\conf\\..\\bin\\httpd.exe\r\n"
             L"MySQLFilename=%ZORBL%mysql\\bin\\mysqld.exe\r\n");
    EXPECT_EQ(LoadSettings(), 1);
    EXPECT_EQ(std::wstring(Settings.ApacheImagePath), dir_.Path() + L"apache\\bin\\httpd.exe");
    // The unit after the token is consumed whatever it is: here the "m".
    EXPECT_EQ(std::wstring(Settings.MySQLImagePath), dir_.Path() + L"ysql\\bin\\mysqld.exe");
    EXPECT_STREQ(Settings.ApacheFilename, L"%ZORBL%\\apache\\conf\\..\\bin\\httpd.exe");

    ASSERT_EQ(SaveSettings(), 0u);
    EXPECT_EQ(Stored(L"ApacheFilename"), L"%ZORBL%\\apache\\conf\\..\\bin\\httpd.exe");
}

TEST_F(SettingsTest, AnEmptiedExecutableIsNoLongerConfiguredButItsImagePathStays) {
    WriteIni(L"ApacheFilename=C:\\srv\\httpd.exe\r\n");
    ASSERT_EQ(LoadSettings(), 1);
    WriteIni(L"ApacheFilename=\r\n");
    EXPECT_EQ(LoadSettings(), 0);
    EXPECT_EQ(Settings.ApacheEnabled, 0);
    EXPECT_STREQ(Settings.ApacheImagePath, L"C:\\srv\\httpd.exe");
}

TEST_F(SettingsTest, AnImagePathThatWouldNotFitKeepsTheEarlierValue) {
    // The install folder is long enough that the expansion exceeds 259 units.
    std::wstring longDir = L"C:\\" + std::wstring(240, L'd') + L"\\";
    const std::wstring ini = IniPath();
    SetInstallDir(longDir.c_str());
    SetSettingsPath(ini.c_str());
    lstrcpyW(Settings.ApacheImagePath, L"C:\\earlier\\httpd.exe");
    WriteIni(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\n");
    EXPECT_EQ(LoadSettings(), 1);
    EXPECT_EQ(Settings.ApacheEnabled, 1);
    EXPECT_STREQ(Settings.ApacheImagePath, L"C:\\earlier\\httpd.exe");
}

// An executable setting that names a folder ("%ZORBL%" alone, or with a letter after it, gives the
// install folder) is no image path: stored, it would match as a prefix every process below the
// folder, this program among them. The server stays configured; its path keeps what it held.
TEST_F(SettingsTest, AnExecutableThatNamesAFolderIsNeverStoredAsImagePath) {
    ASSERT_TRUE(fixture::MakeDirs(dir_.Path() + L"apache\\bin\\"));
    const std::wstring earlier = L"C:\\earlier\\httpd.exe";
    const struct {
        const wchar_t* filename;
        bool stored;  // else the earlier value stays
        std::wstring expected;  // when stored
    } cases[] = {
        {L"%ZORBL%", false, L""},
        {L"%ZORBL%x", false, L""},
        {L"%ZORBL%\\apache\\", false, L""},
        {L"%ZORBL%\\missing\\folder\\", false, L""},  // ends in a backslash, whether it exists or not
        {L"%ZORBL%\\apache", false, L""},  // an existing folder
        {L"%ZORBL%\\apache\\bin\\.", false, L""},
        {L"C:\\", false, L""},
        {L"%ZORBL%\\apache\\bin\\httpd.exe", true, dir_.Path() + L"apache\\bin\\httpd.exe"},
        {L"%ZORBL%\\apache\\bin\\httpd", true, dir_.Path() + L"apache\\bin\\httpd"},  // a prefix, no folder
    };
    for (const auto& c : cases) {
        for (const std::wstring& before : {std::wstring(), earlier}) {
            fixture::SetText(Settings.ApacheImagePath, before);
            WriteIni(std::wstring(L"ApacheFilename=") + c.filename + L"\r\n");
            EXPECT_EQ(LoadSettings(), 1) << fixture::Narrow(c.filename);
            EXPECT_EQ(Settings.ApacheEnabled, 1) << fixture::Narrow(c.filename);
            EXPECT_EQ(std::wstring(Settings.ApacheImagePath), c.stored ? c.expected : before)
                << fixture::Narrow(c.filename) << " after " << fixture::Narrow(before);
        }
    }
}

TEST_F(SettingsTest, ASaveThatCannotWriteGivesTheCodeOfTheFailedWrite) {
    const struct {
        const char* name;
        std::wstring settingsPath;
        DWORD code;  // 0: any code but 0 (the system's for a folder in the file's place varies)
    } cases[] = {
        {"missing folder", dir_.Path() + L"no such folder\\options.ini", ERROR_PATH_NOT_FOUND},
        {"folder in the file's place", dir_.Path() + L"options.ini", 0},
        {"install folder too long for options.ini", L"", ERROR_FILENAME_EXCED_RANGE},
    };
    ASSERT_TRUE(CreateDirectoryW((dir_.Path() + L"options.ini").c_str(), nullptr));
    for (const auto& c : cases) {
        SetSettingsPath(c.settingsPath.c_str());
        lstrcpyW(Settings.ApacheFilename, L"C:\\srv\\httpd.exe");
        const DWORD code = SaveSettings();
        if (c.code) {
            EXPECT_EQ(code, c.code) << c.name;
        } else {
            EXPECT_NE(code, 0u) << c.name;
        }
    }
    EXPECT_TRUE(fixture::IsDirectory(dir_.Path() + L"options.ini"));
}

// The lines of options.ini, split at CR and LF, empty lines dropped.
std::vector<std::wstring> FileLines(const std::wstring& path) {
    std::wstring text = fixture::ReadTextFile(path);
    std::vector<std::wstring> lines;
    std::wstring line;
    for (wchar_t c : text) {
        if (c == L'\r' || c == L'\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else if (c != 0xFEFF) {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Every text setting saved and loaded again comes back as it was, whatever quotes it holds.
TEST_F(SettingsTest, QuotedTextsComeBackAsTheyWereSaved) {
    const std::wstring cases[] = {
        L"\"%ZORBL%\\conf dir\\httpd.conf\"",  // quotes at both ends
        L"\"C:\\my web\\mysqld.exe",           // at the start only
        L"--datadir=C:\\d\"",                  // at the end only
        L"-f \"%ZORBL%\\a b\\httpd.conf\" -k start",
        L"\"",
        L"\"\"",
        L"\"\"\"",  // a lone quote, two, three
        L"\"a\" \"b\"",
        L"'C:\\x y'",
        L"'",                                     // the profile read takes single quotes off too
        L"\"" + std::wstring(257, L'q') + L"\"",  // a full field of 259 units
    };
    for (const std::wstring& value : cases) {
        fixture::SetText(Settings.ApacheFilename, value);
        fixture::SetText(Settings.ApacheArgs, L"-x " + value);
        fixture::SetText(Settings.MySQLFilename, value + L" y");
        fixture::SetText(Settings.MySQLArgs, value);
        fixture::SetText(Settings.AutoOpen, value);
        const SettingsRecord saved = Settings;
        ASSERT_EQ(SaveSettings(), 0u);
        LoadSettings();
        const std::string name = fixture::Narrow(value);
        EXPECT_STREQ(Settings.ApacheFilename, saved.ApacheFilename) << name;
        EXPECT_STREQ(Settings.ApacheArgs, saved.ApacheArgs) << name;
        EXPECT_STREQ(Settings.MySQLFilename, saved.MySQLFilename) << name;
        EXPECT_STREQ(Settings.MySQLArgs, saved.MySQLArgs) << name;
        EXPECT_STREQ(Settings.AutoOpen, saved.AutoOpen) << name;
    }
}

// A file written by hand is read as before: one pair of enclosing quotes is taken off.
TEST_F(SettingsTest, AHandWrittenQuotedValueLosesItsEnclosingQuotes) {
    WriteIni(
        L"ApacheFilename=\"C:\\my web\\httpd.exe\"\r\n"
        L"ApacheArgs=-f \"C:\\a b\\httpd.conf\"\r\n"
        L"MySQLFilename='C:\\m\\mysqld.exe'\r\n"
        L"MySQLArgs=\"\"--x\"\"\r\n");
    ASSERT_EQ(LoadSettings(), 1);
    EXPECT_STREQ(Settings.ApacheFilename, L"C:\\my web\\httpd.exe");
    EXPECT_STREQ(Settings.ApacheArgs, L"-f \"C:\\a b\\httpd.conf\"");
    EXPECT_STREQ(Settings.MySQLFilename, L"C:\\m\\mysqld.exe");
    EXPECT_STREQ(Settings.MySQLArgs, L"\"--x\"");
}

// A line break in a text would end its line in the file, and what follows would be read as a key
// or a section of its own.
TEST_F(SettingsTest, LineBreaksInATextAreDroppedSoTheFileKeepsOneSectionOfNineKeys) {
    WriteIni(L"MySQLFilename=C:\\m\\mysqld.exe\r\n");
    ASSERT_EQ(LoadSettings(), 1);
    fixture::SetText(Settings.ApacheFilename, L"C:\\a\\httpd.exe\r\nMySQLFilename=C:\\evil\\x.exe");
    fixture::SetText(Settings.ApacheArgs, L"-k\rstart\nnow");
    fixture::SetText(Settings.MySQLArgs, L"--x\r\n[ZORBL]\r\nAutoRunMySQL=true");
    fixture::SetText(Settings.AutoOpen, L"\r\n[other]\nkey=value\r");
    ASSERT_EQ(SaveSettings(), 0u);

    const std::vector<std::wstring> lines = FileLines(IniPath());
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], L"[ZORBL]");
    const wchar_t* keys[] = {L"ApacheFilename", L"ApacheArgs",   L"MySQLFilename",
                             L"MySQLArgs",      L"AutoOpen",     L"AutoRun",
                             L"AutoRunApache",  L"AutoRunMySQL", L"PrepareConfigFile"};
    for (size_t i = 1; i < lines.size(); i++) EXPECT_NE(lines[i][0], L'[') << fixture::Narrow(lines[i]);
    for (const wchar_t* key : keys) {
        const std::wstring start = std::wstring(key) + L"=";
        size_t count = 0;
        for (const std::wstring& line : lines) count += line.compare(0, start.size(), start) == 0 ? 1 : 0;
        EXPECT_EQ(count, 1u) << fixture::Narrow(key);
    }

    ASSERT_EQ(LoadSettings(), 1);
    EXPECT_STREQ(Settings.ApacheFilename, L"C:\\a\\httpd.exeMySQLFilename=C:\\evil\\x.exe");
    EXPECT_STREQ(Settings.ApacheArgs, L"-kstartnow");
    EXPECT_STREQ(Settings.MySQLFilename, L"C:\\m\\mysqld.exe");
    EXPECT_STREQ(Settings.MySQLArgs, L"--x[ZORBL]AutoRunMySQL=true");
    EXPECT_STREQ(Settings.AutoOpen, L"[other]key=value");
    EXPECT_EQ(Settings.AutoRunMySQL, 0);
}

// The language a file pins is read as it stands and written back as it was read; a file that had
// none gets none, so that the language stays automatic.
TEST_F(SettingsTest, TheLanguageIsWrittenBackAsReadAndNeverAdded) {
    const wchar_t* const pinned[] = {L"en", L"zh-CN", L"klingon"};
    for (const wchar_t* language : pinned) {
        WriteIni(std::wstring(L"MySQLFilename=C:\\m\\mysqld.exe\r\nLanguage=") + language + L"\r\n");
        ASSERT_EQ(LoadSettings(), 1);
        EXPECT_STREQ(Settings.Language, language);
        WriteIni(L"MySQLFilename=C:\\m\\mysqld.exe\r\nLanguage=changed meanwhile\r\n");
        ASSERT_EQ(SaveSettings(), 0u);
        EXPECT_EQ(Stored(L"Language"), language);
    }

    WriteIni(L"MySQLFilename=C:\\m\\mysqld.exe\r\n");
    ASSERT_EQ(LoadSettings(), 1);
    EXPECT_STREQ(Settings.Language, L"");
    ASSERT_EQ(SaveSettings(), 0u);
    EXPECT_EQ(Stored(L"Language"), L"<missing>");
    EXPECT_EQ(Stored(L"MySQLFilename"), L"C:\\m\\mysqld.exe");
}

TEST_F(SettingsTest, EmptySettingsPathReadsNothing) {
    // What start-up leaves when the install folder is too long for "options.ini".
    WriteIni(L"ApacheFilename=C:\\srv\\httpd.exe\r\n");
    SetSettingsPath(L"");
    EXPECT_EQ(LoadSettings(), 0);
    EXPECT_EQ(Settings.ApacheFilename[0], 0);
}

}  // namespace
