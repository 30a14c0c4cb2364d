#include "bundle/apache_rules.h"

#include "bundle/argument_rules.h"
#include "bundle/path_rules.h"
#include "bundle/reading_rules.h"

namespace {

constexpr size_t kMaxDefines = 16;
constexpr size_t kMaxBlockDepth = 32;

constexpr size_t kMaxModules = 160;

// Whether the lines of a block count: every block in force, one not in force (its lines are
// skipped as httpd skips them), or one whose condition cannot be decided here.
enum class Force : unsigned char { InForce, NotInForce, Unknown };

struct Define {
    wchar_t Name[kNameCapacity] = {};
    wchar_t Value[kTextCapacity] = {};
    bool Variable;  // Define with a value: a ${NAME} too
    bool Unknown;   // defined or undefined in a block that cannot be decided
};

// A module that a LoadModule line loaded: its identifier and the source name httpd knows it by
// ("ssl_module", mod_ssl.c), hashed as they are written (httpd does not fold their case).
struct Module {
    unsigned long long Identifier;
    unsigned long long SourceFromIdentifier;  // X_module: mod_X.c
    unsigned long long SourceFromFile;        // mod_X.so: mod_X.c
    bool Unknown;  // loaded in a block that cannot be decided
};

struct Block {
    Force State;  // of the block and every block around it
    bool VirtualHost;
};

struct ApacheParse {
    Reading Files;
    ApacheLayout* Layout;
    const wchar_t* CurrentFolder;
    wchar_t Root[kTextCapacity] = {};  // empty: unknown
    Define Defines[kMaxDefines];
    size_t DefineCount;
    bool DefinesOverflowed;  // more names than kMaxDefines: a missing one is unknown
    Module Modules[kMaxModules];
    size_t ModuleCount;
    bool ModulesUnsure;  // one whose source name cannot be told, or more than kMaxModules
    Block Blocks[kMaxBlockDepth];
    size_t BlockDepth;
    size_t DeeperBlocks;  // blocks past kMaxBlockDepth: their lines are unknown
    size_t VirtualHostDepth;
    bool TooManyListens;
    bool ErrorLogSeen;
    bool PhpIniDirSeen;
    wchar_t PhpIniBesideModule[kTextCapacity] = {};
};

// The modules built into httpd for Windows, by identifier and by source name.
const wchar_t* const kBuiltInModules[][2] = {
    {L"core_module", L"core.c"},      {L"so_module", L"mod_so.c"},           {L"http_module", L"http_core.c"},
    {L"win32_module", L"mod_win32.c"}, {L"mpm_winnt_module", L"mpm_winnt.c"},
};

unsigned long long ExactHash(const wchar_t* text) {
    unsigned long long hash = 14695981039346656037ull;
    for (size_t i = 0; text[i] != 0; i++) {
        hash ^= static_cast<unsigned long long>(text[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

// The next word of a directive as Apache splits it: quoted with " or ' (a backslash before the
// quote keeps it), else up to a blank. Gives false at the end of the line.
bool NextWord(const wchar_t** at, wchar_t* out, size_t capacity) {
    const wchar_t* p = *at;
    while (IsBlank(*p)) p++;
    if (*p == 0) return false;
    size_t n = 0;
    if (*p == L'"' || *p == L'\'') {
        const wchar_t quote = *p++;
        while (*p != 0 && *p != quote) {
            if (*p == L'\\' && p[1] == quote) p++;
            if (n + 1 < capacity) out[n++] = *p;
            p++;
        }
        if (*p == quote) p++;
    } else {
        while (*p != 0 && !IsBlank(*p)) {
            if (n + 1 < capacity) out[n++] = *p;
            p++;
        }
    }
    out[n] = 0;
    *at = p;
    return true;
}

// httpd compares define names and module names unit by unit.
bool SameText(const wchar_t* a, size_t length, const wchar_t* b) {
    size_t i = 0;
    for (; i < length; i++)
        if (b[i] == 0 || a[i] != b[i]) return false;
    return b[i] == 0;
}

const Define* FindDefine(const ApacheParse& parse, const wchar_t* name, size_t length) {
    for (size_t i = 0; i < parse.DefineCount; i++)
        if (SameText(name, length, parse.Defines[i].Name)) return &parse.Defines[i];
    return nullptr;
}

// Writes line with every ${NAME} replaced by its Define, else the environment's variable.
// *unresolved tells whether a name had neither, or one that cannot be known (it stays as
// written). False when it does not fit.
bool ExpandVariables(const ApacheParse& parse, const wchar_t* line, wchar_t* out, size_t capacity,
                     bool* unresolved) {
    *unresolved = false;
    const TextFiles& files = *parse.Files.Files;
    size_t n = 0;
    for (size_t i = 0; line[i] != 0;) {
        if (line[i] == L'$' && line[i + 1] == L'{') {
            size_t end = i + 2;
            while (line[end] != 0 && line[end] != L'}') end++;
            if (line[end] == L'}' && end - (i + 2) < kNameCapacity) {
                const wchar_t* name = line + i + 2;
                const size_t length = end - (i + 2);
                wchar_t value[kTextCapacity] = {};
                bool found = false;
                const Define* d = FindDefine(parse, name, length);
                if (d && (d->Unknown || d->Variable)) {
                    found = !d->Unknown && CopyText(value, CountOf(value), d->Value) != 0;
                } else if (!parse.DefinesOverflowed && files.Variable) {
                    wchar_t variable[kNameCapacity] = {};
                    CopyTextPart(variable, CountOf(variable), name, length);
                    found = files.Variable(files.Context, variable, value, CountOf(value));
                }
                if (found) {
                    for (size_t k = 0; value[k] != 0; k++) {
                        if (n + 1 >= capacity) return false;
                        out[n++] = value[k];
                    }
                    i = end + 1;
                    continue;
                }
                *unresolved = true;
            }
        }
        if (n + 1 >= capacity) return false;
        out[n++] = line[i++];
    }
    out[n] = 0;
    return true;
}

// Define, with value null for a name alone (as -D gives it); unknown when its block cannot be
// decided.
void SetDefine(ApacheParse* parse, const wchar_t* name, const wchar_t* value, bool unknown) {
    const size_t length = TextLength(name, kNameCapacity);
    Define* d = const_cast<Define*>(FindDefine(*parse, name, length));
    if (!d) {
        if (parse->DefineCount == kMaxDefines || length + 1 >= kNameCapacity) {
            parse->DefinesOverflowed = true;
            return;
        }
        d = &parse->Defines[parse->DefineCount++];
        *d = Define{};
        CopyText(d->Name, CountOf(d->Name), name);
    }
    d->Unknown = unknown;
    if (value) {
        d->Variable = true;
        CopyText(d->Value, CountOf(d->Value), value);
    }
}

void RemoveDefine(ApacheParse* parse, const wchar_t* name, bool unknown) {
    if (unknown) {
        // Whether it is still there cannot be known.
        SetDefine(parse, name, nullptr, true);
        return;
    }
    const Define* d = FindDefine(*parse, name, TextLength(name, kNameCapacity));
    if (!d) return;
    const size_t i = static_cast<size_t>(d - parse->Defines);
    parse->Defines[i] = parse->Defines[--parse->DefineCount];
}

// "modules/mod_ssl.so" gives "mod_ssl.c", and "ssl_module" gives "mod_ssl.c"; false when the
// name has no such form.
bool SourceFromFile(const wchar_t* file, wchar_t* out, size_t capacity) {
    size_t start = 0;
    for (size_t i = 0; file[i] != 0; i++)
        if (file[i] == L'\\' || file[i] == L'/') start = i + 1;
    const wchar_t* name = file + start;
    const long dot = FindLastOf(name, L'.');
    if (dot <= 0 || !CopyTextPart(out, capacity, name, static_cast<size_t>(dot))) return false;
    return AppendText(out, capacity, L".c") != 0;
}

bool SourceFromIdentifier(const wchar_t* identifier, wchar_t* out, size_t capacity) {
    const size_t length = TextLength(identifier, kNameCapacity);
    const size_t suffix = 7;  // "_module"
    if (length <= suffix || !SameText(identifier + length - suffix, suffix, L"_module")) return false;
    wchar_t stem[kNameCapacity] = {};
    return CopyTextPart(stem, CountOf(stem), identifier, length - suffix) && CopyText(out, capacity, L"mod_") &&
           AppendText(out, capacity, stem) && AppendText(out, capacity, L".c");
}

void AddModule(ApacheParse* parse, const wchar_t* identifier, const wchar_t* file, bool unknown) {
    if (parse->ModuleCount == kMaxModules) {
        parse->ModulesUnsure = true;
        return;
    }
    Module& m = parse->Modules[parse->ModuleCount++];
    m = Module{};
    m.Identifier = ExactHash(identifier);
    m.Unknown = unknown;
    wchar_t source[kNameCapacity] = {};
    if (SourceFromIdentifier(identifier, source, CountOf(source)))
        m.SourceFromIdentifier = ExactHash(source);
    else
        parse->ModulesUnsure = true;
    if (SourceFromFile(file, source, CountOf(source))) m.SourceFromFile = ExactHash(source);
}

// <IfModule name>: whether httpd has that module now, by identifier (ssl_module) or by source
// name (mod_ssl.c).
Force ModuleLoaded(const ApacheParse& parse, const wchar_t* name) {
    const size_t length = TextLength(name, kNameCapacity);
    const bool source = length > 2 && name[length - 2] == L'.' && name[length - 1] == L'c';
    for (const auto& builtIn : kBuiltInModules)
        if (SameText(name, length, builtIn[source ? 1 : 0])) return Force::InForce;
    const unsigned long long hash = ExactHash(name);
    // A module past the bound, or (for a source name) one whose source name cannot be told,
    // may be this one.
    bool unknown = parse.ModuleCount == kMaxModules || (source && parse.ModulesUnsure);
    for (size_t i = 0; i < parse.ModuleCount; i++) {
        const Module& m = parse.Modules[i];
        const bool same = source ? (m.SourceFromIdentifier == hash || m.SourceFromFile == hash) : m.Identifier == hash;
        if (!same) continue;
        if (!m.Unknown) return Force::InForce;
        unknown = true;
    }
    return unknown ? Force::Unknown : Force::NotInForce;
}

// <IfDefine name>: whether a -D argument or a Define line has defined the name.
Force NameDefined(const ApacheParse& parse, const wchar_t* name) {
    const Define* d = FindDefine(parse, name, TextLength(name, kNameCapacity));
    if (d) return d->Unknown ? Force::Unknown : Force::InForce;
    return parse.DefinesOverflowed ? Force::Unknown : Force::NotInForce;
}

Force CurrentForce(const ApacheParse& parse) {
    const Force top = parse.BlockDepth == 0 ? Force::InForce : parse.Blocks[parse.BlockDepth - 1].State;
    if (top == Force::NotInForce) return top;
    return parse.DeeperBlocks > 0 ? Force::Unknown : top;
}

// Blocks that only group lines (their Listen, where httpd allows it, still counts); every other
// block that is not a condition decided here cannot be decided (<If>, <IfVersion>, <IfFile>,
// <IfDirective>, <IfSection>, <Macro>, ...).
bool IsGroupingBlock(const wchar_t* name, size_t length) {
    static const wchar_t* const kGrouping[] = {
        L"VirtualHost", L"Directory",  L"DirectoryMatch", L"Files",       L"FilesMatch",
        L"Location",    L"LocationMatch", L"Proxy",       L"ProxyMatch",  L"Limit",
        L"LimitExcept", L"RequireAll", L"RequireAny",     L"RequireNone", L"AuthnProviderAlias",
        L"AuthzProviderAlias",
    };
    for (const wchar_t* grouping : kGrouping)
        if (EqualsPartFoldingAscii(name, length, grouping)) return true;
    return false;
}

// A block's opening line: what it says of the lines up to its end.
void OpenBlock(ApacheParse* parse, const wchar_t* line, bool unresolved) {
    size_t end = 1;
    while (line[end] != 0 && !IsBlank(line[end]) && line[end] != L'>') end++;
    const wchar_t* name = line + 1;
    const size_t nameLength = end - 1;
    const bool virtualHost = EqualsPartFoldingAscii(name, nameLength, L"VirtualHost");
    const Force around = CurrentForce(*parse);
    Force own = Force::Unknown;
    if (around == Force::NotInForce) {
        own = Force::NotInForce;  // httpd skips what it holds, unread
    } else if (IsGroupingBlock(name, nameLength)) {
        own = Force::InForce;
    } else {
        const bool ifModule = EqualsPartFoldingAscii(name, nameLength, L"IfModule");
        const bool ifDefine = EqualsPartFoldingAscii(name, nameLength, L"IfDefine");
        // The argument up to the last '>', its '!' first, as httpd takes it.
        wchar_t argument[kTextCapacity] = {};
        const long close = FindLastOf(line + end, L'>');
        if ((ifModule || ifDefine) && !unresolved && close >= 0 &&
            CopyTextPart(argument, CountOf(argument), line + end, static_cast<size_t>(close))) {
            const wchar_t* at = argument;
            while (IsBlank(*at)) at++;
            const bool negated = *at == L'!';
            if (negated) at++;
            wchar_t word[kNameCapacity] = {};
            if (NextWord(&at, word, CountOf(word)) && TextLength(word, kNameCapacity) + 1 < kNameCapacity) {
                own = ifModule ? ModuleLoaded(*parse, word) : NameDefined(*parse, word);
                if (negated && own != Force::Unknown)
                    own = own == Force::InForce ? Force::NotInForce : Force::InForce;
            }
        }
    }
    const Force state = around == Force::Unknown && own == Force::InForce ? Force::Unknown : own;
    if (parse->BlockDepth < kMaxBlockDepth) {
        parse->Blocks[parse->BlockDepth++] = {state, virtualHost};
        if (virtualHost) parse->VirtualHostDepth++;
    } else {
        parse->DeeperBlocks++;
    }
}

void CloseBlock(ApacheParse* parse) {
    if (parse->DeeperBlocks > 0) {
        parse->DeeperBlocks--;
    } else if (parse->BlockDepth > 0 && parse->Blocks[--parse->BlockDepth].VirtualHost) {
        parse->VirtualHostDepth--;
    }
}

// A path of the configuration relative to base; empty when it cannot be known.
void Relative(const wchar_t* base, const wchar_t* path, bool unresolved, wchar_t* out) {
    if (unresolved || !ResolvePath(base, path, out, kTextCapacity)) out[0] = 0;
}

// A path of the configuration, relative to the server root; empty when it cannot be known.
void RootRelative(const ApacheParse& parse, const wchar_t* path, bool unresolved, wchar_t* out) {
    Relative(parse.Root, path, unresolved, out);
}

// "Listen [address:]port [protocol]": [::]:443, 127.0.0.1:8080, 80. A name instead of an
// address cannot be resolved here: that line does not count.
void AddListen(ApacheParse* parse, const wchar_t* word) {
    ApacheLayout* layout = parse->Layout;
    const size_t length = TextLength(word, kTextCapacity);
    size_t colon = length;
    size_t addressStart = 0;
    size_t addressEnd = 0;
    if (word[0] == L'[') {
        size_t close = 1;
        while (close < length && word[close] != L']') close++;
        if (close + 1 >= length || word[close + 1] != L':') return;
        addressStart = 1;
        addressEnd = close;
        colon = close + 1;
    } else {
        for (size_t i = 0; i < length; i++)
            if (word[i] == L':') colon = i;
        addressEnd = colon == length ? 0 : colon;
    }
    const size_t portStart = colon == length ? 0 : colon + 1;
    ListenAddress listen = {};
    listen.Port = ParsePort(word + portStart, length - portStart);
    if (listen.Port == 0) return;
    if (addressEnd > addressStart) {
        if (!ParseIpAddress(word + addressStart, addressEnd - addressStart, &listen.Address)) return;
    }
    if (layout->ListenCount < kMaxListens)
        layout->Listens[layout->ListenCount++] = listen;
    else
        parse->TooManyListens = true;
}

// A module file named php*apache*.dll (php8apache2_4.dll, php7apache2_4.dll).
bool IsPhpApacheModule(const wchar_t* path) {
    const wchar_t* name = path + FindLastOf(path, L'\\') + 1;
    const size_t length = TextLength(name, kTextCapacity);
    if (length < 4 || !EqualsPartFoldingAscii(name + length - 4, 4, L".dll") || !StartsWithFoldingAscii(name, L"php", 3))
        return false;
    for (size_t i = 3; i + 6 <= length - 4; i++)
        if (StartsWithFoldingAscii(name + i, L"apache", 6)) return true;
    return false;
}

bool HasWildcard(const wchar_t* path) {
    for (size_t i = 0; path[i] != 0; i++)
        if (path[i] == L'*' || path[i] == L'?' || path[i] == L'[') return true;
    return false;
}

// Takes one line into the parse. Gives true when it is an Include of a file to read, then named
// in include (kTextCapacity units); whether it is read is up to the caller.
bool ApacheDirective(ApacheParse* parse, const wchar_t* line, wchar_t* include) {
    wchar_t expanded[kLineCapacity] = {};
    bool unresolved = false;
    const Force force = CurrentForce(*parse);
    // The lines of a block not in force are not even expanded by httpd: only blocks count there.
    if (force == Force::NotInForce || !ExpandVariables(*parse, line, expanded, CountOf(expanded), &unresolved)) {
        if (line[0] != L'<') return false;
        unresolved = force != Force::NotInForce;
        CopyText(expanded, CountOf(expanded), line);
    }
    const wchar_t* at = expanded;
    if (*at == L'<') {
        if (at[1] == L'/')
            CloseBlock(parse);
        else
            OpenBlock(parse, expanded, unresolved);
        return false;
    }
    const bool unknown = force == Force::Unknown;
    wchar_t name[kNameCapacity] = {};
    wchar_t first[kTextCapacity] = {};
    wchar_t second[kTextCapacity] = {};
    if (!NextWord(&at, name, CountOf(name))) return false;
    const bool hasFirst = NextWord(&at, first, CountOf(first));
    const bool hasSecond = hasFirst && NextWord(&at, second, CountOf(second));
    if (!hasFirst) return false;
    const bool mainServer = parse->VirtualHostDepth == 0;
    ApacheLayout* layout = parse->Layout;
    const size_t nameLength = TextLength(name, kNameCapacity);

    if (EqualsPartFoldingAscii(name, nameLength, L"Define")) {
        SetDefine(parse, first, hasSecond ? second : nullptr, unknown || unresolved);
    } else if (EqualsPartFoldingAscii(name, nameLength, L"UnDefine")) {
        RemoveDefine(parse, first, unknown || unresolved);
    } else if (EqualsPartFoldingAscii(name, nameLength, L"ServerRoot")) {
        // httpd takes a relative ServerRoot from its current folder.
        Relative(parse->CurrentFolder, first, unresolved || unknown, parse->Root);
        CopyText(layout->ServerRoot, CountOf(layout->ServerRoot), parse->Root);
    } else if (EqualsPartFoldingAscii(name, nameLength, L"Listen")) {
        // One that cannot be known is left out: it is judged by nobody.
        if (!unresolved && !unknown) AddListen(parse, first);
    } else if (EqualsPartFoldingAscii(name, nameLength, L"DocumentRoot")) {
        if (mainServer) RootRelative(*parse, first, unresolved || unknown, layout->DocumentRoot);
    } else if (EqualsPartFoldingAscii(name, nameLength, L"ErrorLog")) {
        if (!mainServer) return false;
        parse->ErrorLogSeen = true;
        // A piped log or the system log is no file to open.
        const bool file = first[0] != L'|' && !StartsWithFoldingAscii(first, L"syslog", 6);
        RootRelative(*parse, first, unresolved || unknown || !file, layout->ErrorLog);
    } else if (EqualsPartFoldingAscii(name, nameLength, L"PHPIniDir")) {
        parse->PhpIniDirSeen = true;
        wchar_t folder[kTextCapacity] = {};
        RootRelative(*parse, first, unresolved || unknown, folder);
        if (folder[0] == 0 || !ResolvePath(folder, L"php.ini", layout->PhpIni, CountOf(layout->PhpIni)))
            layout->PhpIni[0] = 0;
    } else if (EqualsPartFoldingAscii(name, nameLength, L"LoadModule")) {
        if (!hasSecond) return false;
        AddModule(parse, first, second, unknown || unresolved);
        wchar_t module[kTextCapacity] = {};
        RootRelative(*parse, second, unresolved, module);
        if (module[0] == 0 || !IsPhpApacheModule(module)) return false;
        wchar_t folder[kTextCapacity] = {};
        FolderOf(module, folder, CountOf(folder));
        if (unknown || !ResolvePath(folder, L"php.ini", parse->PhpIniBesideModule, CountOf(parse->PhpIniBesideModule)))
            parse->PhpIniBesideModule[0] = 0;
    } else if (EqualsPartFoldingAscii(name, nameLength, L"Include") || EqualsPartFoldingAscii(name, nameLength, L"IncludeOptional")) {
        // Files that cannot be listed or named here: what they hold is unknown.
        if (unresolved || HasWildcard(first)) {
            parse->Files.Incomplete = true;
            return false;
        }
        RootRelative(*parse, first, false, include);
        if (include[0] == 0) parse->Files.Incomplete = true;
        return include[0] != 0;
    }
    return false;
}

// A text of the configuration with the files it includes, each read where its Include stands,
// inside the blocks around it (one in a block not in force is never read); blocks that a file
// leaves open end with it. The text is the reading's own (given back at its end) when owned.
struct ApacheFile {
    LineReader Lines;
    bool Owned;
    size_t BlockDepth;
    size_t DeeperBlocks;
    size_t VirtualHostDepth;
};

void ParseApacheText(ApacheParse* parse, const wchar_t* text, size_t length, bool owned) {
    ApacheFile open[kMaxIncludeDepth + 1];
    size_t depth = 0;
    open[depth++] = {{text, length, 0}, owned, parse->BlockDepth, parse->DeeperBlocks, parse->VirtualHostDepth};
    wchar_t line[kLineCapacity] = {};
    while (depth > 0) {
        ApacheFile& top = open[depth - 1];
        const wchar_t* start = nullptr;
        if (!NextLine(&top.Lines, line, &start)) {
            parse->BlockDepth = top.BlockDepth;
            parse->DeeperBlocks = top.DeeperBlocks;
            parse->VirtualHostDepth = top.VirtualHostDepth;
            if (top.Owned) CloseText(parse->Files, top.Lines.Text);
            depth--;
            continue;
        }
        wchar_t include[kTextCapacity] = {};
        if (!ApacheDirective(parse, start, include)) continue;
        const wchar_t* included = nullptr;
        size_t includedLength = 0;
        if (OpenOnce(&parse->Files, include, depth, &included, &includedLength))
            open[depth++] = {{included, includedLength, 0}, true, parse->BlockDepth, parse->DeeperBlocks,
                             parse->VirtualHostDepth};
    }
}

// httpd's default root: the folder of its executable, or the one above it when that is bin\.
void DefaultApacheRoot(const wchar_t* executable, wchar_t* out, size_t capacity) {
    wchar_t path[kTextCapacity] = {};
    wchar_t folder[kTextCapacity] = {};
    if (!ResolvePath(L"", executable, path, CountOf(path))) {
        out[0] = 0;
        return;
    }
    FolderOf(path, folder, CountOf(folder));
    const wchar_t* last = folder + (FindLastOf(folder, L'\\') + 1);
    if (EqualsPartFoldingAscii(last, TextLength(last, kTextCapacity), L"bin"))
        FolderOf(folder, out, capacity);
    else
        CopyText(out, capacity, folder);
}

}  // namespace

void WorkOutApacheLayout(const wchar_t* executable, const wchar_t* arguments, const wchar_t* currentFolder,
                         const TextFiles& files, ApacheLayout* layout) {
    *layout = ApacheLayout{};
    ApacheParse parse = {};
    parse.Files.Files = &files;
    parse.Layout = layout;
    parse.CurrentFolder = currentFolder;

    wchar_t defaultRoot[kTextCapacity] = {};
    DefaultApacheRoot(executable, defaultRoot, CountOf(defaultRoot));
    wchar_t rootArgument[kTextCapacity] = {};
    wchar_t configArgument[kTextCapacity] = {};
    wchar_t word[kTextCapacity] = {};
    const wchar_t* at = arguments;
    // -C directives come before the configuration, -c ones after it; -d, -f and -D with their
    // value attached or next.
    wchar_t before[4][kTextCapacity] = {};
    wchar_t after[4][kTextCapacity] = {};
    size_t beforeCount = 0;
    size_t afterCount = 0;
    while (NextArgument(&at, word, CountOf(word))) {
        if (word[0] != L'-' || word[1] == 0) continue;
        const wchar_t option = word[1];
        if (option != L'd' && option != L'f' && option != L'C' && option != L'c' && option != L'D') continue;
        wchar_t value[kTextCapacity] = {};
        if (word[2] != 0)
            CopyText(value, CountOf(value), word + 2);
        else if (!NextArgument(&at, value, CountOf(value)))
            break;
        if (option == L'd') CopyText(rootArgument, CountOf(rootArgument), value);
        if (option == L'f') CopyText(configArgument, CountOf(configArgument), value);
        if (option == L'D') SetDefine(&parse, value, nullptr, false);
        if (option == L'C' && beforeCount < CountOf(before)) CopyText(before[beforeCount++], kTextCapacity, value);
        if (option == L'c' && afterCount < CountOf(after)) CopyText(after[afterCount++], kTextCapacity, value);
    }
    // httpd takes a relative -d from its current folder.
    if (rootArgument[0] != 0)
        Relative(currentFolder, rootArgument, false, parse.Root);
    else
        CopyText(parse.Root, CountOf(parse.Root), defaultRoot);
    CopyText(layout->ServerRoot, CountOf(layout->ServerRoot), parse.Root);
    if (!ResolvePath(parse.Root, configArgument[0] ? configArgument : L"conf\\httpd.conf", layout->ConfigFile,
                     CountOf(layout->ConfigFile)))
        layout->ConfigFile[0] = 0;

    for (size_t i = 0; i < beforeCount; i++)
        ParseApacheText(&parse, before[i], TextLength(before[i], kTextCapacity), false);
    const wchar_t* text = nullptr;
    size_t length = 0;
    if (layout->ConfigFile[0] != 0 && OpenOnce(&parse.Files, layout->ConfigFile, 0, &text, &length))
        ParseApacheText(&parse, text, length, true);
    for (size_t i = 0; i < afterCount; i++)
        ParseApacheText(&parse, after[i], TextLength(after[i], kTextCapacity), false);

    // After an incomplete reading what was not found may be in what was left.
    const bool complete = !parse.Files.Incomplete;
    if (!parse.ErrorLogSeen && complete) RootRelative(parse, L"logs\\error.log", false, layout->ErrorLog);
    if (!parse.PhpIniDirSeen && complete) CopyText(layout->PhpIni, CountOf(layout->PhpIni), parse.PhpIniBesideModule);
    layout->ListensKnown = complete && !parse.TooManyListens;
}
