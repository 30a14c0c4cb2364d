// The layout rules on made-up executables, arguments and configuration texts: every output
// stays within its capacity, paths come out resolved, and the parsed values are the ones a small
// reference reads from the same text: the Listen lines of a configuration without blocks or
// includes, MySQL's port, bind-address, datadir and log-error from a plain [mysqld] section, the
// arguments as CommandLineToArgvW splits them, and an address that survives its round trip
// through the site's address.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "bundle/apache_rules.h"
#include "bundle/argument_rules.h"
#include "bundle/mysql_rules.h"
#include "bundle/path_rules.h"
#include "bundle/website_rules.h"
#include "ports/address_rules.h"

namespace {

// Every file the rules ask for: the first is the configuration, later ones its includes.
struct Files {
    std::wstring main;
    std::wstring included;
    int reads = 0;
};

FileRead Read(void* context, const wchar_t*, size_t maxBytes, const wchar_t** text, size_t* length, size_t* bytes) {
    Files* f = static_cast<Files*>(context);
    const std::wstring& t = f->reads++ == 0 ? f->main : f->included;
    if (t.size() > maxBytes) return FileRead::Unread;
    *text = t.data();
    *length = t.size();
    *bytes = t.size();
    return FileRead::Read;
}

bool Variable(void*, const wchar_t* name, wchar_t* value, size_t capacity) {
    return name[0] == L'V' && CopyText(value, capacity, L"C:/v") != 0;
}

void CheckPath(const wchar_t* path) {
    const size_t n = TextLength(path, kTextCapacity);
    FUZZ_CHECK(n < kTextCapacity);
    for (size_t i = 0; i < n; i++) FUZZ_CHECK(path[i] != L'/');
}

void CheckListens(const ListenAddress* listens, size_t count) {
    FUZZ_CHECK(count <= kMaxListens);
    for (size_t i = 0; i < count; i++) {
        FUZZ_CHECK(listens[i].Port >= 1 && listens[i].Port <= 65535);
        FUZZ_CHECK(listens[i].Address.Family == 0 || listens[i].Address.Family == 4 || listens[i].Address.Family == 6);
        FUZZ_CHECK(AddressesOverlap(listens[i].Address, listens[0].Address) ==
                   AddressesOverlap(listens[0].Address, listens[i].Address));
    }
}

bool SameAddress(const IpAddress& a, const IpAddress& b) {
    if (a.Family != b.Family) return false;
    const int n = a.Family == 4 ? 4 : a.Family == 6 ? 16 : 0;
    for (int i = 0; i < n; i++)
        if (a.Bytes[i] != b.Bytes[i]) return false;
    return true;
}

std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); i++) {
        if (i < text.size() && text[i] != L'\n') continue;
        std::wstring line = text.substr(start, i - start);
        while (!line.empty() && (line.back() == L'\r' || line.back() == L' ' || line.back() == L'\t')) line.pop_back();
        size_t lead = 0;
        while (lead < line.size() && (line[lead] == L' ' || line[lead] == L'\t')) lead++;
        lines.push_back(line.substr(lead));
        start = i + 1;
    }
    return lines;
}

bool Plain(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'.' ||
           c == L':' || c == L'[' || c == L']' || c == L',' || c == L' ';
}

// The reference for Apache: a configuration of plain lines only ("Listen <word>" and other
// directive names of letters, no blocks, variables, quotes, continuations or includes) lists a
// port for each Listen line whose word is [address:]port with an address that ParseIpAddress
// takes, in order.
bool ApacheReference(const std::wstring& text, std::vector<ListenAddress>* out) {
    for (const std::wstring& line : Lines(text)) {
        if (line.empty()) continue;
        for (wchar_t c : line)
            if (!Plain(c)) return false;
        const size_t blank = line.find(L' ');
        std::wstring name = line.substr(0, blank);
        for (wchar_t& c : name) c = FoldAsciiCase(c);
        if (name != L"listen") {
            for (wchar_t c : name)
                if (!(c >= L'a' && c <= L'z')) return false;
            // Any other directive of the rules may change more than the Listens.
            for (const wchar_t* other : {L"include", L"includeoptional", L"define", L"undefine", L"serverroot"})
                if (name == other) return false;
            continue;
        }
        if (blank == std::wstring::npos) continue;
        std::wstring word = line.substr(blank + 1);
        const size_t end = word.find(L' ');
        if (end != std::wstring::npos) word = word.substr(0, end);
        if (word.empty()) continue;
        const size_t colon = word[0] == L'[' ? word.find(L"]:") + 1 : word.rfind(L':');
        const std::wstring port = colon == std::wstring::npos || colon == 0 ? word : word.substr(colon + 1);
        if (word[0] == L'[' && colon == 0) continue;
        if (port.empty() || port.size() > 5) continue;
        unsigned long value = 0;
        bool digits = true;
        for (wchar_t c : port) {
            digits = digits && c >= L'0' && c <= L'9';
            value = value * 10 + static_cast<unsigned long>(c - L'0');
        }
        if (!digits || value == 0 || value > 65535) continue;
        ListenAddress listen = {};
        listen.Port = value;
        if (colon != std::wstring::npos && colon > 0) {
            const size_t from = word[0] == L'[' ? 1 : 0;
            const size_t to = word[0] == L'[' ? colon - 1 : colon;
            if (to <= from || !ParseIpAddress(word.c_str() + from, to - from, &listen.Address)) continue;
        }
        out->push_back(listen);
    }
    return true;
}

// The reference for CommandLineToArgvW's splitting of arguments (not the program name).
std::vector<std::wstring> SplitArguments(const std::wstring& line) {
    std::vector<std::wstring> out;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) i++;
        if (i >= line.size()) return out;
        std::wstring word;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
            if (line[i] == L'\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == L'\\') n++, i++;
                if (i < line.size() && line[i] == L'"') {
                    word.append(n / 2, L'\\');
                    if (n % 2) word.push_back(L'"'), i++;
                } else {
                    word.append(n, L'\\');
                }
            } else if (line[i] == L'"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    word.push_back(L'"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    i++;
                }
            } else {
                word.push_back(line[i++]);
            }
        }
        out.push_back(word);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    const std::wstring executable = UpToNul(TakeText(&in));
    const std::wstring arguments = UpToNul(TakeText(&in));
    Files files;
    files.main = TakeText(&in);
    files.included = TakeText(&in);
    const TextFiles text = {&files, Read, [](void*, const wchar_t*) {}, Variable};

    ApacheLayout apache;
    WorkOutApacheLayout(executable.c_str(), arguments.c_str(), L"C:\\start", text, &apache);
    // Each file at most once, and never more than a reading's bound.
    FUZZ_CHECK(static_cast<size_t>(files.reads) <= kMaxReadingFiles);
    for (const wchar_t* path : {apache.ServerRoot, apache.ConfigFile, apache.DocumentRoot, apache.ErrorLog, apache.PhpIni})
        CheckPath(path);
    CheckListens(apache.Listens, apache.ListenCount);
    wchar_t site[kTextCapacity];
    if (ComposeWebsiteAddress(L"", apache, site, CountOf(site))) FUZZ_CHECK(apache.ListenCount > 0);

    // With no arguments, the plain configuration's Listens are the reference's.
    std::vector<ListenAddress> expected;
    if (arguments.empty() && apache.ConfigFile[0] != 0 && ApacheReference(files.main, &expected) &&
        expected.size() <= kMaxListens) {
        FUZZ_CHECK(apache.ListensKnown);
        FUZZ_CHECK(apache.ListenCount == expected.size());
        for (size_t i = 0; i < expected.size(); i++) {
            FUZZ_CHECK(apache.Listens[i].Port == expected[i].Port);
            FUZZ_CHECK(SameAddress(apache.Listens[i].Address, expected[i].Address));
        }
    }

    // A listen address's round trip: the site's address names it again.
    if (apache.ListenCount > 0 && apache.Listens[0].Address.Family != 0 &&
        ComposeWebsiteAddress(L"", apache, site, CountOf(site))) {
        const std::wstring s = site;
        const size_t hostStart = s.find(L"://") + 3;
        size_t hostEnd = s[hostStart] == L'[' ? s.find(L']', hostStart) + 1 : s.find_first_of(L":/", hostStart);
        const std::wstring host = s.substr(hostStart, hostEnd - hostStart);
        IpAddress back = {};
        FUZZ_CHECK(ParseIpAddress(host.c_str(), host.size(), &back));
        const IpAddress& a = apache.Listens[0].Address;
        bool loopbackOrAny = a.Family == 4 ? (a.Bytes[0] == 127) : true;
        if (a.Family == 6) {
            bool zero = true;
            for (int i = 0; i < 15; i++) zero = zero && a.Bytes[i] == 0;
            loopbackOrAny = zero && (a.Bytes[15] == 0 || a.Bytes[15] == 1);
        }
        bool zero4 = a.Family == 4 && a.Bytes[0] == 0 && a.Bytes[1] == 0 && a.Bytes[2] == 0 && a.Bytes[3] == 0;
        if (host != L"localhost") FUZZ_CHECK(SameAddress(back, a));
        else FUZZ_CHECK(loopbackOrAny || zero4);
    }

    // The arguments as CommandLineToArgvW splits them.
    {
        const std::vector<std::wstring> reference = SplitArguments(arguments);
        const wchar_t* at = arguments.c_str();
        wchar_t word[kTextCapacity];
        size_t n = 0;
        while (NextArgument(&at, word, CountOf(word))) {
            FUZZ_CHECK(n < reference.size());
            FUZZ_CHECK(reference[n].substr(0, kTextCapacity - 1) == word);
            n++;
        }
        FUZZ_CHECK(n == reference.size());
    }

    files.reads = 0;
    MySQLLayout mysql;
    const ServerVersion version = {data[0] % 2 == 0 && size > 0, size > 1 ? data[1] % 12u : 0u, 0, size > 2 && data[2] % 2};
    WorkOutMySQLLayout(executable.c_str(), arguments.c_str(), L"C:\\start", L"HOST", version, text, &mysql);
    for (const wchar_t* path : {mysql.OptionsFile, mysql.DataDir, mysql.ErrorLog}) CheckPath(path);
    CheckListens(mysql.Listens, mysql.ListenCount);

    // A plain [mysqld] section of plain values: port, bind-address, datadir, log-error read back.
    {
        MySQLLayout plain;
        Files one;
        const std::wstring port = std::to_wstring(1 + TakeNumber(&in, 65534));
        const std::wstring dir = L"D:\\d" + std::to_wstring(TakeNumber(&in, 999));
        IpAddress bind = {};
        const std::wstring address = L"127.0.0." + std::to_wstring(TakeNumber(&in, 255));
        FUZZ_CHECK(ParseIpAddress(address.c_str(), address.size(), &bind));
        one.main = L"[mysqld]\nport=" + port + L"\nbind-address=" + address + L"\ndatadir=" + dir + L"\nlog-error=e.log\n";
        const TextFiles oneText = {&one, Read, [](void*, const wchar_t*) {}, nullptr};
        WorkOutMySQLLayout(L"D:\\m\\bin\\mysqld.exe", L"", L"C:\\start", L"HOST", version, oneText, &plain);
        FUZZ_CHECK(plain.ListensKnown && plain.ListenCount == 1);
        FUZZ_CHECK(std::to_wstring(plain.Listens[0].Port) == port);
        FUZZ_CHECK(SameAddress(plain.Listens[0].Address, bind));
        FUZZ_CHECK(std::wstring(plain.DataDir) == dir);
        FUZZ_CHECK(std::wstring(plain.ErrorLog) == dir + L"\\e.log");
    }

    // A path resolved once is resolved: again on its own it stays the same.
    wchar_t once[kTextCapacity];
    wchar_t twice[kTextCapacity];
    if (ResolvePath(L"C:\\base", arguments.c_str(), once, CountOf(once))) {
        FUZZ_CHECK(ResolvePath(L"C:\\base", once, twice, CountOf(twice)));
        FUZZ_CHECK(std::wstring(once) == twice);
    }
    return 0;
}
