// The exit waits for a database whose clean shutdown takes 12 s, rather than ending it by force.
// Its own program: the wait is long.
#include <gtest/gtest.h>

#include "stops_bundle.h"

using stops_e2e::Bundle;

namespace {

TEST(SlowStop, ExitWaitsFor12SecondsOfCleanMySQLShutdown) {
    Bundle bundle;
    bundle.InstallApache(L"");
    bundle.InstallMySQL(L"mysqld.exe", L"mysql8 shutdown=12000");
    bundle.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\n"
                        L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\n"
                        L"AutoRunApache=true\r\nAutoRunMySQL=true\r\n");
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    DWORD apache = bundle.WaitReady(bundle.Httpd());
    DWORD monitor = bundle.WaitReady(bundle.Mysqld());
    ASSERT_NE(monitor, 0u);

    const DWORD began = GetTickCount();
    EXPECT_EQ(bundle.Exit(), 0u);
    EXPECT_GE(GetTickCount() - began, 11500u) << "the exit did not wait for MySQL";

    bundle.ExpectCleanFinish(bundle.Httpd(), apache);
    bundle.ExpectCleanFinish(bundle.Mysqld(), monitor);
}

}  // namespace
