// Where MySQL or MariaDB keeps its files and which addresses it listens on, worked out from its
// executable, its version, its arguments and the options files they lead to, as the server
// itself reads them (sections, includes). Read anew at each use: the files change while Zorbel
// runs. Pure: no <windows.h>; the files come through TextFiles. A setting that cannot be worked
// out (a missing file, a section that cannot be decided) is left empty: unknown, never an
// error, and never guessed.
#pragma once

#include <stddef.h>

#include "bundle/reading_rules.h"
#include "platform/text.h"
#include "ports/address_rules.h"

struct MySQLLayout {
    wchar_t OptionsFile[kTextCapacity];  // the file named by --defaults-file (or -extra-file), else my.ini
    wchar_t DataDir[kTextCapacity];
    wchar_t ErrorLog[kTextCapacity];
    ListenAddress Listens[kMaxListens];  // none with skip-networking
    size_t ListenCount;
    bool ListensKnown;  // as Apache's
};

// What the server's executable says of itself in its version resource.
struct ServerVersion {
    bool Known;  // false: it has none (or it could not be read)
    unsigned Major;
    unsigned Minor;
    bool MariaDB;  // one of its texts names MariaDB
};

// Reads a version resource (VS_VERSIONINFO as FindResource gives it): the file version's first
// two numbers, and whether a text of its StringFileInfo names MariaDB. Gives false (out
// untouched) when the bytes are none.
bool ParseVersionResource(const unsigned char* data, size_t size, ServerVersion* out);

// MySQL and MariaDB: the options file is --defaults-file, else my.ini in the folder above the
// executable's folder (then --defaults-extra-file, read after it, is the one named); a relative
// one is relative to currentFolder, where the server is started. From its [mysqld] and [server]
// sections, [mysqld-X.Y] when the server is version X.Y, and for MariaDB's server (mariadbd.exe,
// or a version resource naming MariaDB) [mariadb], [mariadbd], [client-server] and
// [mariadb-X.Y]; a section that cannot be decided (no version known) makes what it sets unknown.
// Keys with '-' and '_' alike, quoted values, !include at any depth (!includedir leaves the rest
// unknown); the arguments win: port (default 3306), bind-address (default every address),
// datadir (default data\ in the base folder, basedir or the folder above bin\; relative to
// that folder), log-error (relative to the data folder, ".err" added to a name without an
// extension; default <data folder>\<computerName>.err). Without a readable options file the
// addresses are unknown (none), unless the arguments name the port.
void WorkOutMySQLLayout(const wchar_t* executable, const wchar_t* arguments, const wchar_t* currentFolder,
                        const wchar_t* computerName, const ServerVersion& version, const TextFiles& files,
                        MySQLLayout* layout);
