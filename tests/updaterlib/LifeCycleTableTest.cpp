// The package life cycle in docs/architecture.md names, beside each row, the
// tests that hold the code to it; a renamed or deleted test must take its
// row with it.

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// "Suite.Test" names of the life-cycle section's tables; ".Test" continues
// the suite named before it in the same cell, and "/*" (every target) is dropped.
std::set<std::string> NamedTests(const std::string& document)
{
    std::set<std::string> names;
    const size_t section = document.find("## The package life cycle");
    if (section == std::string::npos)
        return names;
    const std::regex name(R"((?:^|[ ,|])([A-Z][A-Za-z0-9]*)?\.([A-Z][A-Za-z0-9]+)(?:/\*)?(?=[ ,|]|$))");
    std::string suite;
    size_t lineStart = section;
    while (lineStart < document.size()) {
        const size_t lineEnd = document.find('\n', lineStart);
        const std::string line = document.substr(
            lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
        lineStart = lineEnd == std::string::npos ? document.size() : lineEnd + 1;
        if (line.rfind("|", 0) != 0)
            continue;
        for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it) {
            if ((*it)[1].matched)
                suite = (*it)[1].str();
            if (!suite.empty())
                names.insert(suite + "." + (*it)[2].str());
        }
    }
    return names;
}

// "Suite.Test" of every test defined under `folder`.
std::set<std::string> DefinedTests(const fs::path& folder)
{
    std::set<std::string> tests;
    const std::regex definition(R"(TEST(?:_F|_P)?\((\w+),\s*(\w+)\))");
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp")
            continue;
        const std::string code = testsupport::ReadFile(entry.path().string());
        for (std::sregex_iterator it(code.begin(), code.end(), definition), end; it != end; ++it)
            tests.insert((*it)[1].str() + "." + (*it)[2].str());
    }
    return tests;
}

TEST(LifeCycleTableTest, EveryTestTheTableNamesExists)
{
    const fs::path tests = QND_TEST_DATA_DIR;
    const std::set<std::string> named =
        NamedTests(testsupport::ReadFile((tests / "../docs/architecture.md").string()));
    ASSERT_FALSE(named.empty()) << "no tests named in the life-cycle section";
    const std::set<std::string> defined = DefinedTests(tests);
    for (const std::string& test : named)
        EXPECT_TRUE(defined.count(test)) << test << " is named in docs/architecture.md but not defined";
}

} // namespace
