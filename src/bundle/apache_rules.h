// Where Apache keeps its files and which addresses it listens on, worked out from its
// executable, its arguments and the configuration files they lead to, as httpd itself reads them
// (paths, blocks). Read anew at each use: the files change while Zorbel runs. Pure: no
// <windows.h>; the files come through TextFiles. A setting that cannot be worked out (a missing
// file, an unreadable line, a ${VAR} that nothing defines, a block that cannot be decided) is
// left empty: unknown, never an error, and never guessed.
#pragma once

#include "bundle/reading_rules.h"
#include "platform/text.h"
#include "ports/address_rules.h"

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
