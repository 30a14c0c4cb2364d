// The real zorbel.exe in each of its languages, chosen by options.ini's Language key or by the UI
// language of the prefix: the menu (by its mnemonics, and the command each one runs), the tip, a
// notice, a box and the options dialog all speak the one language, and a save keeps the key.
#include <gtest/gtest.h>

#include <string>

#include "resource.h"
#include "support/driver.h"
#include "support/fixture.h"
#include "support/install.h"
#include "support/processes.h"
#include "support/tray.h"

namespace {

const DWORD kWait = 30000;
const unsigned short kChinesePrc = 0x0804;

// What the program shows in one language.
struct Texts {
    const wchar_t* tipRunning;
    const wchar_t* confirmKill;
    const wchar_t* failedApache;  // the notice's first line after a start that ends with code 3
    const wchar_t* dialogCaption;
    const wchar_t* autorunLabel;
    const wchar_t* browse;
    const wchar_t* okButton;
};
const Texts kEnglish = {
    L"Zorbel: Apache running, MySQL running",
    L"This may also end processes that are not Apache or MySQL. Continue?",
    L"Apache did not start (code 3)",
    L"Zorbel Options",
    L"Run ZORBL when the user logs on",
    L"Browse...",
    L"&OK",
};
const Texts kChinese = {
    L"Zorbel: Apache 运行中, MySQL 运行中",
    L"该操作有可能误关闭非 Apache/MySQL 进程，确定要执行吗？",
    L"Apache 启动失败（代码 3）",
    L"Zorbel 选项",
    L"用户登录时，自动运行 ZORBL",
    L"浏览...",
    L"确定(&O)",
};

// A line of httpd's own, which a notice quotes as the server wrote it, whatever the language.
const wchar_t kServerLine[] = L"AH00526: Syntax error on line 7 of C:/bundle/conf/httpd.conf:";

class LanguageBundle : public ::testing::Test {
protected:
    void SetUp() override {
        guard_.Watch(install_.Dir());
        ASSERT_TRUE(install_.Copied());
        httpd_ = fixture::InstallStandin(install_.Dir() + L"apache\\bin\\", L"httpd.exe");
        mysqld_ = fixture::InstallStandin(install_.Dir() + L"mysql\\bin\\", L"mysqld.exe");
        ASSERT_FALSE(httpd_.empty());
        ASSERT_FALSE(mysqld_.empty());
    }

    void StartProgram(const wchar_t* language) {
        ASSERT_TRUE(
            install_.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\n"
                                  L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\n",
                                  language));
        pid_ = guard_.Start(install_.Exe(), L"", 0);
        ASSERT_NE(pid_, 0u) << guard_.Failures();
        window_ = driver::WaitForMainWindow(pid_, kWait);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(fixture::WaitUntil([&] { return driver::HasTrayIcon(window_); }, kWait));
    }

    // Chooses by mnemonic and waits until the command is done (the icon no longer busy).
    void Choose(wchar_t mnemonic) {
        HWND menu = driver::OpenTrayMenu(window_, kWait);
        ASSERT_NE(menu, nullptr) << "no menu for " << static_cast<char>(mnemonic);
        driver::ChooseByMnemonic(menu, mnemonic);
        ASSERT_TRUE(driver::WaitForMenuClosed(pid_, kWait));
        WaitIdle();
    }
    void WaitIdle() {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kWait, &result);
        EXPECT_TRUE(tray::WaitUntilNotBusy(kWait)) << "the command did not end";
    }
    HWND ChooseAndWaitForBox(wchar_t mnemonic) {
        HWND menu = driver::OpenTrayMenu(window_, kWait);
        if (!menu) return nullptr;
        driver::ChooseByMnemonic(menu, mnemonic);
        return fixture::WaitForWindowOfProcess(pid_, L"#32770", kWait);
    }
    bool WaitRunning(const std::wstring& exe, size_t count) {
        if (!fixture::WaitUntil([&] { return fixture::RootsOf(exe).size() == count; }, kWait)) return false;
        for (DWORD pid : fixture::RootsOf(exe))
            if (fixture::WaitForStandinReady(exe, pid, kWait).pid == 0) return false;
        return true;
    }
    std::wstring DialogText(HWND dialog, int control) {
        wchar_t text[256] = {};
        GetDlgItemTextW(dialog, control, text, 256);
        return text;
    }

    // The whole tour in one language: start all (S) and the tip, stop all (T), a failed start's
    // notice with the server's own line, the kill's box (K) answered No, the options dialog (O)
    // saved, exit (X).
    void TourSpeaks(const Texts& texts) {
        ASSERT_NO_FATAL_FAILURE(Choose(L's'));
        ASSERT_TRUE(WaitRunning(httpd_, 1));
        ASSERT_TRUE(WaitRunning(mysqld_, 1));
        EXPECT_TRUE(tray::WaitForTip(texts.tipRunning, kWait, &lastTip_)) << fixture::Narrow(lastTip_);

        // Stop all (T), then Apache fails at its start with a line of its own.
        ASSERT_NO_FATAL_FAILURE(Choose(L't'));
        ASSERT_TRUE(WaitRunning(httpd_, 0));
        ASSERT_TRUE(
            fixture::SetStandinMode(httpd_, std::wstring(L"crash\r\nstderr=") + kServerLine + L"\r\n"));
        ASSERT_NO_FATAL_FAILURE(Choose(L's'));
        const std::wstring notice = tray::WaitForBalloon(texts.failedApache, kWait);
        EXPECT_EQ(notice.substr(0, notice.find(L'\n')), texts.failedApache) << fixture::Narrow(notice);
        EXPECT_NE(notice.find(kServerLine), std::wstring::npos) << fixture::Narrow(notice);
        ASSERT_TRUE(fixture::SetStandinMode(httpd_, L""));

        HWND box = ChooseAndWaitForBox(L'k');
        ASSERT_NE(box, nullptr) << "the kill (K) showed no box";
        EXPECT_EQ(fixture::TextOf(box), L"Confirm");
        EXPECT_EQ(fixture::BoxTextOf(box), texts.confirmKill);
        fixture::ClickButton(box, IDNO);
        ASSERT_TRUE(fixture::WaitForNoWindowOfProcess(pid_, L"#32770", kWait));
        WaitIdle();
        EXPECT_TRUE(WaitRunning(mysqld_, 1)) << "No ended the servers";

        HWND dialog = ChooseAndWaitForBox(L'o');
        ASSERT_NE(dialog, nullptr) << "options (O) showed no dialog";
        EXPECT_EQ(fixture::TextOf(dialog), texts.dialogCaption);
        EXPECT_EQ(DialogText(dialog, IDC_AUTORUN), texts.autorunLabel);
        EXPECT_EQ(DialogText(dialog, IDC_APACHE_BROWSE), texts.browse);
        EXPECT_EQ(DialogText(dialog, IDOK), texts.okButton);
        ASSERT_TRUE(driver::ClickControl(dialog, IDC_AUTORUN_MYSQL));
        fixture::ClickButton(dialog, IDOK);
        ASSERT_TRUE(fixture::WaitForNoWindowOfProcess(pid_, L"#32770", kWait));
        EXPECT_TRUE(fixture::WaitUntil([&] { return install_.Option(L"AutoRunMySQL") == L"true"; }, kWait));

        HWND menu = driver::OpenTrayMenu(window_, kWait);
        ASSERT_NE(menu, nullptr);
        driver::ChooseByMnemonic(menu, L'x');
        EXPECT_TRUE(fixture::WaitForExit(pid_, kWait)) << "exit (X) did not end the program";
    }

    fixture::InstallFolder install_{L"language"};
    fixture::StandinGuard guard_;
    std::wstring httpd_, mysqld_, lastTip_;
    DWORD pid_ = 0;
    HWND window_ = nullptr;
};

TEST_F(LanguageBundle, PinnedEnglishSpeaksEnglishThroughoutAndTheSaveKeepsIt) {
    ASSERT_NO_FATAL_FAILURE(StartProgram(L"en"));
    ASSERT_NO_FATAL_FAILURE(TourSpeaks(kEnglish));
    EXPECT_EQ(install_.Option(L"Language"), L"en");
}

TEST_F(LanguageBundle, PinnedChineseSpeaksChineseInAnEnglishUi) {
    ASSERT_NE(GetUserDefaultUILanguage() & 0x3FF, kChinesePrc & 0x3FF)
        << "this case needs a UI language that is not Chinese";
    ASSERT_NO_FATAL_FAILURE(StartProgram(L"zh-CN"));
    ASSERT_NO_FATAL_FAILURE(TourSpeaks(kChinese));
    EXPECT_EQ(install_.Option(L"Language"), L"zh-CN");
}

TEST_F(LanguageBundle, WithoutTheKeyAnEnglishUiGivesEnglishAndTheSaveAddsNoKey) {
    ASSERT_EQ(GetUserDefaultUILanguage(), 0x0409) << "the prefix's UI language should be English here";
    ASSERT_NO_FATAL_FAILURE(StartProgram(nullptr));
    ASSERT_NO_FATAL_FAILURE(TourSpeaks(kEnglish));
    EXPECT_EQ(install_.Option(L"Language"), L"<missing>");
}

// The cases run with the prefix's UI language Chinese (CMakeLists.txt: zh_CN.UTF-8).
TEST_F(LanguageBundle, ChineseUiWithoutTheKeyGivesChinese) {
    ASSERT_EQ(GetUserDefaultUILanguage(), kChinesePrc)
        << "the prefix does not speak Chinese: is the locale zh_CN.UTF-8 generated (scripts/bootstrap)?";
    ASSERT_NO_FATAL_FAILURE(StartProgram(nullptr));
    ASSERT_NO_FATAL_FAILURE(TourSpeaks(kChinese));
}

TEST_F(LanguageBundle, ChineseUiWithEnglishPinnedGivesEnglish) {
    ASSERT_EQ(GetUserDefaultUILanguage(), kChinesePrc)
        << "the prefix does not speak Chinese: is the locale zh_CN.UTF-8 generated (scripts/bootstrap)?";
    ASSERT_NO_FATAL_FAILURE(StartProgram(L"EN"));
    ASSERT_NO_FATAL_FAILURE(TourSpeaks(kEnglish));
    EXPECT_EQ(install_.Option(L"Language"), L"EN");
}

}  // namespace
