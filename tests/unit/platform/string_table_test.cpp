// The Windows resources and the built-in table must hold the same texts: messages are compared
// against them byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "platform/string_table.h"
#include "support/texts.h"

namespace zup {
namespace {

// Parses the resource script line by line into a map from id to text, which the first test checks
// against the built-in table; the second test calls the lookup functions without the script. A
// script that can't be opened gives an empty map.
std::map<int, std::string> resource_strings() {
    std::ifstream in(std::string(ZUP_SOURCE_DIR) + "/resources/zupsfx.rc");
    std::stringstream text;
    text << in.rdbuf();
    std::map<int, std::string> out;
    const std::regex entry(R"re(^\s*(\d+),\s*"((?:[^"]|"")*)"\s*$)re");
    std::string line;
    while (std::getline(text, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, entry)) continue;
        // A quote inside a text is doubled in the script: say ""hi"" becomes say "hi".
        std::string value = std::regex_replace(m[2].str(), std::regex("\"\""), "\"");
        value = std::regex_replace(value, std::regex(R"(\\n)"), "\n");
        out[std::stoi(m[1].str())] = value;
    }
    return out;
}

TEST(StringTable, ResourcesMatchTheBuiltInTable) {
    const std::map<int, std::string> rc = resource_strings();
    // A repeated id overwrites its earlier text, so it shows up here as a smaller count.
    ASSERT_EQ(static_cast<int>(rc.size()), platform::kStringTableSize);
    for (int i = 0; i < platform::kStringTableSize; ++i) {
        const platform::StringEntry& e = platform::kStringTable[i];
        // Must stop the test here, since at() below throws for a missing id.
        ASSERT_TRUE(rc.count(e.id)) << e.id;
        EXPECT_EQ(rc.at(e.id), e.text) << e.id;
    }
}

TEST(StringTable, IdsOutsideTheTableAreEmpty) {
    for (int id : {99, 122, 134, 149, 156, 516, 835, 996, 1030, 1110, 1135, 1136, 1137}) EXPECT_EQ(load_text(id), "") << id;
    // load_text leaves %s in place; format_text fills it in.
    EXPECT_EQ(load_text(kTextCrcFailedEncrypted), "CRC failed in the encrypted file %s (wrong password ?)");
    EXPECT_EQ(format_text(kTextFileHeaderCorrupt, "???"), "The file \"???\" header is corrupt");
}

}  // namespace
}  // namespace zup
