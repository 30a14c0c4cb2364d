// Where each server keeps its files and which addresses it listens on, worked out from its
// executable, its arguments and the configuration files they lead to, as the server itself reads
// them (paths, blocks, sections). Read anew at each use: the files change while Zorbel runs.
// Pure: no <windows.h>; the files come through TextFiles. A setting that cannot be worked out (a
// missing file, an unreadable line, a ${VAR} that nothing defines, a block or section that cannot
// be decided) is left empty: unknown, never an error, and never guessed.
#pragma once

#include <stddef.h>

#include "platform/text.h"

// An IP address as the TCP listener table holds it. Family 0 stands for every address of both
// families (Apache's "Listen 80", MySQL's "bind-address=*").
struct IpAddress {
    int Family;  // 0, 4 or 6
    unsigned char Bytes[16];  // 4 bytes for IPv4, 16 for IPv6, in network order
};

struct ListenAddress {
    IpAddress Address;
    unsigned long Port;
};

// Far above what real files hold; a server with more Listen lines has an unknown list.
constexpr size_t kMaxListens = 64;

// One reading of a server's files reads each file at most once and stops at these bounds;
// whatever is left after them is unknown.
constexpr size_t kMaxReadingFiles = 64;
constexpr size_t kMaxReadingBytes = 16 * 1024 * 1024;
// A configuration file larger than this is no configuration: it is not read (and so unknown).
constexpr size_t kMaxConfigurationBytes = 4 * 1024 * 1024;

struct ApacheLayout {
    wchar_t ServerRoot[kTextCapacity];
    wchar_t ConfigFile[kTextCapacity];
    wchar_t DocumentRoot[kTextCapacity];
    wchar_t ErrorLog[kTextCapacity];
    wchar_t PhpIni[kTextCapacity];
    // In the order of the Listen lines that count; a Listen whose block cannot be decided (<If>,
    // <IfVersion>, ...) is left out, and so never judged.
    ListenAddress Listens[kMaxListens];
    size_t ListenCount;
    // False when the list may lack lines that count (the reading ended at its bounds, a file
    // could not be read, more Listen lines than kMaxListens): no port may be judged from it.
    bool ListensKnown;
};

struct MySQLLayout {
    wchar_t OptionsFile[kTextCapacity];  // the file named by --defaults-file (or -extra-file), else my.ini
    wchar_t DataDir[kTextCapacity];
    wchar_t ErrorLog[kTextCapacity];
    ListenAddress Listens[kMaxListens];  // none with skip-networking
    size_t ListenCount;
    bool ListensKnown;  // as Apache's
};

// What Read found at a path.
enum class FileRead {
    Read,     // *text and *length hold its text, *bytes its size
    Missing,  // nothing there
    Unread,   // something there that was not read: a folder, more than maxBytes, an error
};

// The files and variables that the rules may read. Read gives the text of the file at path
// (UTF-16, not NUL-terminated), which stays valid until Release is called with it; a file of more
// than maxBytes is not read. Variable gives an environment variable, or false when it is not
// set. Any member may be null: nothing can be read then. The rules keep no state of their own
// between calls, so that readings may run on several threads at once.
struct TextFiles {
    void* Context;
    FileRead (*Read)(void* context, const wchar_t* path, size_t maxBytes, const wchar_t** text, size_t* length,
                     size_t* bytes);
    void (*Release)(void* context, const wchar_t* text);
    bool (*Variable)(void* context, const wchar_t* name, wchar_t* value, size_t capacity);
};

// Apache 2.4: the server root is "-d <dir>" of the arguments, else the folder above the folder of
// the executable (its bin\); a relative -d or ServerRoot is relative to currentFolder, the
// folder the server is started in, as httpd takes it. The configuration is "-f <file>" (relative
// to the root), else conf\httpd.conf. From it, and from the files that its Include and
// IncludeOptional lines name, at any depth: ServerRoot, Listen, DocumentRoot (not a virtual
// host's), ErrorLog (default logs\error.log; a piped or syslog log is unknown), and php.ini in
// PHPIniDir, else beside the php*apache*.dll that a LoadModule line names. <IfModule> follows the
// LoadModule lines read so far and the modules built into httpd, <IfDefine> the -D arguments and
// the Define and UnDefine lines, both with their '!' forms; a line in a block not in force does
// not count, one in a block that cannot be decided (<If>, <IfVersion>, <IfFile>, ...) is
// unknown. An Include with a wildcard leaves the rest unknown. "-C" and "-c" directives of the
// arguments count before and after the file's. executable and arguments have the token expanded.
void WorkOutApacheLayout(const wchar_t* executable, const wchar_t* arguments, const wchar_t* currentFolder,
                         const TextFiles& files, ApacheLayout* layout);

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

// An address as a server's configuration writes it: "" and "*" are every address, "0.0.0.0" and
// "::" the wildcards of their family, "localhost" is 127.0.0.1; IPv6 in brackets or without,
// with "::" and a trailing IPv4 part. Gives false (out untouched) for anything else.
bool ParseIpAddress(const wchar_t* text, size_t length, IpAddress* out);

// Whether a listener on a and one on b of the same port take each other's place as Windows sees
// it: the same address, or a wildcard and any address of its family, or family 0 and any address.
bool AddressesOverlap(const IpAddress& a, const IpAddress& b);

// The site's address for the menu: autoOpen when it is set, else http://localhost/ (or
// http://localhost:<port>/, https for 443) from Apache's first Listen; a specific address other
// than a loopback one is named instead of localhost. Gives false (out empty) when there is none.
bool ComposeWebsiteAddress(const wchar_t* autoOpen, const ApacheLayout& apache, wchar_t* out, size_t capacity);

// Splits off the next argument of a command line by the rules of CommandLineToArgvW (quotes,
// backslashes before a quote). Gives false at the end. *at moves past it. An argument longer than
// capacity - 1 is cut.
bool NextArgument(const wchar_t** at, wchar_t* out, size_t capacity);

// base joined with path (forward slashes turned into backslashes, "." and ".." resolved); an
// absolute path ("C:\x", "\\server\share", "\x" on base's drive) stands alone. Gives false (out
// empty) when it does not fit or base is empty for a relative path.
bool ResolvePath(const wchar_t* base, const wchar_t* path, wchar_t* out, size_t capacity);
