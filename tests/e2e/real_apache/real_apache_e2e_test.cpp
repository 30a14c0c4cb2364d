// The real zorbel.exe with a real Apache httpd 2.4 under Wine, driven through its tray menu: the
// start serves the page, the stop, restart and exit end the server cleanly through its own
// event, a program ended from outside finds its server again, and a start that fails quotes the
// line of httpd's standard error that tells why.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "real_apache.h"
#include "support/tray.h"

using real_apache::Bundle;
using real_apache::kWait;

namespace {

const wchar_t kApacheRuns[] = L"Zorbel: Apache 运行中, MySQL 未设置";
// The most a clean stop may take from the command: Apache's own stop takes 2 s.
const DWORD kStopBoundMs = 5000;
// How long the notice of a failed start may take to show.
const DWORD kSecondLaunchNoticeMs = 5000;

TEST(RealApache, StartFromTheMenuServesThePageAndTheTipSaysApacheRuns) {
    REAL_APACHE_OR_SKIP();
    Bundle bundle;
    DWORD parent = 0, child = 0;
    ASSERT_NO_FATAL_FAILURE(bundle.StartServing(&parent, &child));

    loopback::Response page = loopback::HttpGet(bundle.Port());
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, real_apache::IndexHtml());
    // The launched parent is Zorbel's child; the server that answers is the parent's child.
    const std::vector<DWORD> ofZorbel = fixture::ChildrenOf(bundle.Pid());
    EXPECT_NE(std::find(ofZorbel.begin(), ofZorbel.end(), parent), ofZorbel.end());
    const std::vector<DWORD> ofParent = fixture::ChildrenOf(parent);
    EXPECT_NE(std::find(ofParent.begin(), ofParent.end(), child), ofParent.end());
    EXPECT_TRUE(fixture::EventExists(L"ap" + std::to_wstring(parent) + L"_shutdown"));
    // The configuration was generated from the template, with the install folder put in.
    EXPECT_NE(fixture::ReadBytesOr(bundle.Conf()).find("ServerRoot \"" + fixture::Narrow(bundle.Dir()) + "apache\""),
              std::string::npos);
    std::wstring tip;
    EXPECT_TRUE(tray::WaitForTip(kApacheRuns, kWait, &tip)) << fixture::Narrow(tip);
    EXPECT_TRUE(bundle.Boxes().empty());
    EXPECT_EQ(bundle.Exit(), 0u);
}

// The stop sets the parent's event: Apache finishes its child and exits by itself, within the
// bound, with its own exit code; no box.
TEST(RealApache, StopEndsParentAndChildCleanlyThroughTheEvent) {
    REAL_APACHE_OR_SKIP();
    Bundle bundle;
    DWORD parent = 0, child = 0;
    ASSERT_NO_FATAL_FAILURE(bundle.StartServing(&parent, &child));
    fixture::HeldProcess parentProcess(parent), childProcess(child);
    ASSERT_TRUE(parentProcess.Valid() && childProcess.Valid());

    const DWORD chosen = GetTickCount();
    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L't'));
    ASSERT_TRUE(bundle.WaitNoHttpd(kWait));
    const DWORD took = GetTickCount() - chosen;
    bundle.Answers();

    EXPECT_LT(took, kStopBoundMs) << "parent and child were gone only " << took << " ms after the stop";
    EXPECT_TRUE(bundle.ShowsCleanStop(parent, child));
    EXPECT_TRUE(bundle.LogLines("AH00431").empty()) << "Apache had to force its child:\n" << bundle.ErrorLog();
    EXPECT_EQ(parentProcess.ExitCode(), 0u);
    EXPECT_EQ(childProcess.ExitCode(), 0u);
    EXPECT_FALSE(fixture::FileExists(bundle.Dir() + L"apache\\logs\\httpd.pid"));
    EXPECT_EQ(loopback::HttpGet(bundle.Port()).status, 0) << "still served after the stop";
    EXPECT_TRUE(bundle.Boxes().empty()) << "a box at the stop";
    EXPECT_EQ(bundle.Exit(), 0u);
}

TEST(RealApache, RestartEndsTheOldServerCleanlyAndServesFromANewOne) {
    REAL_APACHE_OR_SKIP();
    Bundle bundle;
    DWORD parent = 0, child = 0;
    ASSERT_NO_FATAL_FAILURE(bundle.StartServing(&parent, &child));
    fixture::HeldProcess oldParent(parent), oldChild(child);
    ASSERT_TRUE(oldParent.Valid() && oldChild.Valid());

    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L'r'));
    ASSERT_TRUE(oldParent.Ended(kWait) && oldChild.Ended(kWait));
    DWORD newParent = 0, newChild = 0;
    ASSERT_TRUE(bundle.WaitServing(&newParent, &newChild)) << bundle.ErrorLog();
    bundle.Answers();

    EXPECT_TRUE(bundle.ShowsCleanStop(parent, child));
    EXPECT_EQ(oldParent.ExitCode(), 0u);
    EXPECT_NE(newParent, parent);
    EXPECT_NE(newChild, child);
    loopback::Response page = loopback::HttpGet(bundle.Port());
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, real_apache::IndexHtml());
    EXPECT_EQ(bundle.LogLines("AH00418: Parent: Created child process " + real_apache::PidText(newChild)).size(), 1u)
        << bundle.ErrorLog();
    EXPECT_TRUE(bundle.Boxes().empty());
    EXPECT_EQ(bundle.Exit(), 0u);
    EXPECT_TRUE(bundle.WaitNoHttpd(kWait));
}

TEST(RealApache, ExitWithApacheRunningStopsItCleanlyAndEndsWithCodeZero) {
    REAL_APACHE_OR_SKIP();
    Bundle bundle;
    DWORD parent = 0, child = 0;
    ASSERT_NO_FATAL_FAILURE(bundle.StartServing(&parent, &child));
    fixture::HeldProcess parentProcess(parent);

    EXPECT_EQ(bundle.Exit(), 0u);

    EXPECT_TRUE(bundle.WaitNoHttpd(kWait));
    EXPECT_TRUE(bundle.ShowsCleanStop(parent, child));
    EXPECT_EQ(parentProcess.ExitCode(), 0u);
}

// Zorbel is ended from outside while Apache runs, and started again with Apache to run at
// start-up: it takes the running server over instead of launching a second one (which would
// fail on the port), and its stop ends that server through its event.
TEST(RealApache, ProgramStartedAgainAdoptsTheRunningServerAndStopsItCleanly) {
    REAL_APACHE_OR_SKIP();
    Bundle bundle;
    DWORD parent = 0, child = 0;
    ASSERT_NO_FATAL_FAILURE(bundle.StartServing(&parent, &child));
    ASSERT_NO_FATAL_FAILURE(bundle.KillProgram());
    ASSERT_TRUE(fixture::IsRunning(parent));

    ASSERT_TRUE(bundle.WriteOptions(true));
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    bundle.Answers();
    // A second httpd would fail on the port at once (writing only to its standard error), and
    // its failed start would show a notice within a few seconds.
    const std::wstring failed = tray::WaitForBalloon(L"Apache 启动失败", kSecondLaunchNoticeMs);
    EXPECT_TRUE(failed.empty()) << "a second Apache was launched: " << fixture::Narrow(failed);
    EXPECT_EQ(bundle.LogLines("AH00418: Parent: Created child process").size(), 1u) << bundle.ErrorLog();
    EXPECT_EQ(fixture::RootsOf(bundle.Httpd()), std::vector<DWORD>{parent});
    EXPECT_EQ(loopback::HttpGet(bundle.Port()).status, 200);

    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L't'));
    EXPECT_TRUE(bundle.WaitNoHttpd(kWait));
    bundle.Answers();
    EXPECT_TRUE(bundle.ShowsCleanStop(parent, child));
    EXPECT_TRUE(bundle.Boxes().empty());
    EXPECT_EQ(bundle.Exit(), 0u);
}

// Another httpd holds a port: the failed start's notice quotes httpd's line that names the
// reason and the port (the first of its three; the last says only "Unable to open logs"), and
// its port line is about that port. Wine's listener table gives no owner for httpd's listener,
// so there the holder is "其他程序". The taken port is one that the check before each start
// cannot see (a Listen in a file that a wildcard includes, which it does not follow), so httpd
// itself meets it; a port that the check sees skips the launch instead (the layout tests).
TEST(RealApache, PortTakenNoticeQuotesTheBindLineAndNamesThatPort) {
    REAL_APACHE_OR_SKIP();
    Bundle bundle({"Include conf/extra/listen-*.conf"});
    ASSERT_TRUE(bundle.Ready());
    ASSERT_TRUE(bundle.WriteOptions(false));
    unsigned short taken = 0;
    for (int i = 0; i < 10 && (taken == 0 || taken == bundle.Port()); i++) taken = loopback::FreeLoopbackPort();
    ASSERT_TRUE(taken != 0 && taken != bundle.Port());
    const std::string port = std::to_string(taken);
    ASSERT_TRUE(fixture::MakeDirs(bundle.Dir() + L"apache\\conf\\extra"));
    ASSERT_TRUE(fixture::WriteBytes(bundle.Dir() + L"apache\\conf\\extra\\listen-taken.conf",
                                    "Listen 127.0.0.1:" + port + "\r\n"));

    // The holder: a second real httpd from a folder of its own, on the taken port.
    const std::wstring holderDir = bundle.Dir() + L"holder\\";
    ASSERT_TRUE(real_apache::CopyRealBundle(holderDir));
    // No backslash before the closing quote: httpd would take it for an escaped quote.
    const std::string holderRoot = fixture::Narrow(holderDir.substr(0, holderDir.size() - 1));
    const std::string holderConf = "ServerRoot \"" + holderRoot + "\"\r\nListen 127.0.0.1:" + port +
                                   "\r\nServerName localhost\r\nDocumentRoot \"htdocs\"\r\nErrorLog \"logs/error.log\"\r\n"
                                   "ThreadsPerChild 4\r\n";
    ASSERT_TRUE(fixture::WriteBytes(holderDir + L"conf\\holder.conf", holderConf));
    const DWORD holder = bundle.Guard().Start(holderDir + L"bin\\httpd.exe", L"-f conf/holder.conf", CREATE_NO_WINDOW,
                                              fixture::StartWait::None);
    ASSERT_NE(holder, 0u) << bundle.Guard().Failures();
    ASSERT_TRUE(fixture::WaitUntil([&] { return loopback::HttpGet(taken).status == 200; }, kWait))
        << fixture::ReadBytesOr(holderDir + L"logs\\error.log");
    const std::vector<DWORD> holderProcesses = fixture::ProcessesOf(holderDir + L"bin\\httpd.exe");

    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L's'));
    const std::wstring notice = tray::WaitForBalloon(L"Apache 启动失败", kWait);

    const std::wstring start = L"Apache 启动失败（代码 1）\n";
    ASSERT_EQ(notice.rfind(start, 0), 0u) << fixture::Narrow(notice);
    const std::wstring rest = notice.substr(start.size());
    const size_t lineEnd = rest.find(L'\n');
    const std::wstring quoted = rest.substr(0, lineEnd);
    // httpd writes "(OS 10048)<the system's text>: AH00072: ..."; the text is Windows' own.
    EXPECT_EQ(quoted.rfind(L"(OS 10048)", 0), 0u) << fixture::Narrow(notice);
    const std::wstring bindLine = L"AH00072: make_sock: could not bind to address 127.0.0.1:" + fixture::Widen(port);
    EXPECT_NE(quoted.find(bindLine), std::wstring::npos) << fixture::Narrow(notice);
    EXPECT_EQ(quoted.substr(quoted.size() - std::min(quoted.size(), bindLine.size())), bindLine)
        << fixture::Narrow(notice);
    ASSERT_NE(lineEnd, std::wstring::npos) << "no port line: " << fixture::Narrow(notice);
    const std::wstring portLine = rest.substr(lineEnd + 1);
    bool named = portLine == L"端口 " + fixture::Widen(port) + L" 已被其他程序占用";
    for (DWORD pid : holderProcesses) {
        named = named || portLine == L"端口 " + fixture::Widen(port) + L" 已被 httpd.exe（PID " + std::to_wstring(pid) +
                                         L"）占用";
    }
    EXPECT_TRUE(named) << "the port line: " << fixture::Narrow(portLine);

    // The failed server is gone; the holder was left alone and still serves.
    EXPECT_TRUE(bundle.WaitNoHttpd(kWait));
    EXPECT_TRUE(fixture::IsRunning(holder));
    EXPECT_EQ(loopback::HttpGet(taken).status, 200);
    EXPECT_TRUE(bundle.Boxes().empty());
    EXPECT_EQ(bundle.Exit(), 0u);
    EXPECT_TRUE(fixture::SetNamedEvent(L"ap" + std::to_wstring(holder) + L"_shutdown"));
    EXPECT_TRUE(fixture::WaitForExit(holder, kWait));
}

// A directive httpd does not know: the notice quotes its "Syntax error on line N of <file>:"
// line, which says where (the last line, the reason alone, names no file).
TEST(RealApache, UnknownDirectiveNoticeQuotesTheSyntaxErrorLine) {
    REAL_APACHE_OR_SKIP();
    Bundle bundle({"FooBarDirective on"});
    ASSERT_TRUE(bundle.Ready());
    ASSERT_TRUE(bundle.WriteOptions(false));
    const std::wstring line = std::to_wstring(bundle.TemplateLines());

    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L's'));
    const std::wstring notice = tray::WaitForBalloon(L"Apache 启动失败", kWait);

    const std::wstring start = L"Apache 启动失败（代码 1）\nAH00526: Syntax error on line " + line + L" of ";
    EXPECT_EQ(notice.rfind(start, 0), 0u) << fixture::Narrow(notice);
    const std::wstring quoted = notice.substr(0, notice.find(L'\n', start.size()));
    EXPECT_EQ(quoted.substr(quoted.size() - std::min<size_t>(quoted.size(), 11)), L"httpd.conf:")
        << fixture::Narrow(notice);
    EXPECT_TRUE(bundle.WaitNoHttpd(kWait));
    EXPECT_TRUE(bundle.Boxes().empty());
    EXPECT_EQ(bundle.Exit(), 0u);
}

}  // namespace
