// Each server's layout (configuration file, logs, document root, php.ini, listen addresses) as
// its configured executable, arguments and configuration files say it now, with relative paths
// taken from the install folder, where Zorbel starts every server. Read anew at each call: the
// files change while Zorbel runs. One reading reads each file once and stops at the bounds in
// reading_rules.h. Missing or unreadable files leave settings unknown (empty); nothing here
// fails. Safe on any thread: a reading writes nothing shared.
#pragma once

#include "bundle/apache_rules.h"
#include "bundle/mysql_rules.h"
#include "bundle/website_rules.h"
#include "config/server_id.h"
#include "config/settings.h"
#include "platform/win.h"

// From ApacheImagePath and ApacheArgs (the token expanded); all empty when Apache is not
// configured.
void ReadApacheLayout(const SettingsRecord& settings, ApacheLayout* layout);
// From MySQLImagePath and MySQLArgs, the default error log named after the computer's host
// name; all empty when MySQL is not configured.
void ReadMySQLLayout(const SettingsRecord& settings, MySQLLayout* layout);

// The listen addresses and the error log of a server, for the checks of a start: both layouts
// reduced to what they share. No listen address when the list is not known whole.
struct ServerFiles {
    wchar_t ErrorLog[kTextCapacity];
    ListenAddress Listens[kMaxListens];
    size_t ListenCount;
};
void ReadServerFiles(const SettingsRecord& settings, ServerId server, ServerFiles* files);

// Whether path names an existing file (folder false) or an existing folder (folder true).
bool PathExists(const wchar_t* path, bool folder);
