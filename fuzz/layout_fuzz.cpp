// The layout rules on made-up executables, arguments and configuration texts: every output
// stays within its capacity, paths come out resolved, listen ports are real ports, and the
// address overlap is symmetric.
#include <vector>

#include "fuzz_input.h"
#include "servers/layout_rules.h"

namespace {

// Every file the rules ask for: the first is the configuration, later ones its includes.
struct Files {
    std::wstring main;
    std::wstring included;
    int reads = 0;
};

bool Read(void* context, const wchar_t*, const wchar_t** text, size_t* length) {
    Files* f = static_cast<Files*>(context);
    const std::wstring& t = f->reads++ == 0 ? f->main : f->included;
    *text = t.data();
    *length = t.size();
    return true;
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
    WorkOutApacheLayout(executable.c_str(), arguments.c_str(), text, &apache);
    FUZZ_CHECK(files.reads <= 2 + 4 * 64);
    for (const wchar_t* path : {apache.ServerRoot, apache.ConfigFile, apache.DocumentRoot, apache.ErrorLog, apache.PhpIni})
        CheckPath(path);
    CheckListens(apache.Listens, apache.ListenCount);
    wchar_t site[kTextCapacity];
    if (ComposeWebsiteAddress(L"", apache, site, CountOf(site))) FUZZ_CHECK(apache.ListenCount > 0);

    files.reads = 0;
    MySQLLayout mysql;
    WorkOutMySQLLayout(executable.c_str(), arguments.c_str(), L"HOST", text, &mysql);
    for (const wchar_t* path : {mysql.OptionsFile, mysql.DataDir, mysql.ErrorLog}) CheckPath(path);
    CheckListens(mysql.Listens, mysql.ListenCount);

    // A path resolved once is resolved: again on its own it stays the same.
    wchar_t once[kTextCapacity];
    wchar_t twice[kTextCapacity];
    if (ResolvePath(L"C:\\base", arguments.c_str(), once, CountOf(once))) {
        FUZZ_CHECK(ResolvePath(L"C:\\base", once, twice, CountOf(twice)));
        FUZZ_CHECK(std::wstring(once) == twice);
    }
    return 0;
}
