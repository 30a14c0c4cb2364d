/*
 * Splits one command line to the end and compares all the words at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/argument_rules.h"
#include "platform/text.h"

namespace {

TEST(ArgumentRules, SplitAsTheCommandLineIs) {
    // Backslashes pair up only before a quote: `a\\"b c"` gives `a\b c`, while `\\server` keeps
    // both.
    const wchar_t* line = L"  -f \"C:\\my dir\\a.conf\" a\\\\\"b c\" \"x\"\"y\" \\\\server\\\"q";
    std::vector<std::wstring> words;
    wchar_t word[kTextCapacity];
    while (NextArgument(&line, word, CountOf(word))) words.push_back(word);
    EXPECT_EQ(words, (std::vector<std::wstring>{L"-f", L"C:\\my dir\\a.conf", L"a\\b c", L"x\"y", L"\\\\server\"q"}));
}

}  // namespace
