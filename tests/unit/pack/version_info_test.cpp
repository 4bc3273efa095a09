// zup-pack --version-info: the Key=value text turned into the strings of the version resource.
#include <gtest/gtest.h>

#include "pack/pe_version.h"

namespace zup {
namespace {

struct InfoCase {
    const char* text;
    VersionStrings strings;  // empty: refused
    const char* error;       // part of the message when refused
};

// A comma ends a value only when another key follows, so "Me, Inc." stays whole. Product also
// fills FileDescription, and Version also fills FileVersion, unless the text gives them itself. An
// empty Product is kept as an empty string but fills in no description, and FileVersion alone adds
// no ProductVersion.
const InfoCase kInfoCases[] = {
    {"Product=My App,Version=1.2.0,Company=Me Ltd",
     {{"ProductName", "My App"},
      {"ProductVersion", "1.2.0"},
      {"CompanyName", "Me Ltd"},
      {"FileDescription", "My App"},
      {"FileVersion", "1.2.0"}},
     ""},
    {"Company=Me, Inc.,Product=X", {{"CompanyName", "Me, Inc."}, {"ProductName", "X"}, {"FileDescription", "X"}}, ""},
    {"Description=Installs X,Product=X,FileVersion=2.0",
     {{"FileDescription", "Installs X"}, {"ProductName", "X"}, {"FileVersion", "2.0"}},
     ""},
    {"Copyright=(c) 2026 Me,LegalTrademarks=TM", {{"LegalCopyright", "(c) 2026 Me"}, {"LegalTrademarks", "TM"}}, ""},
    {"Product=", {{"ProductName", ""}}, ""},
    {"Colour=blue", {}, "unknown key Colour"},
    {"My App", {}, "no Key=value"},
    {"", {}, "no Key=value"},
};

// An empty strings list in a case stands for refusal, so a text that parses must expect at least
// one string.
TEST(VersionInfo, ParsesKeyValueText) {
    for (const InfoCase& c : kInfoCases) {
        VersionStrings strings;
        std::string error;
        const bool ok = parse_version_info(c.text, strings, error);
        EXPECT_EQ(ok, !c.strings.empty()) << c.text << ": " << error;
        if (ok) {
            EXPECT_EQ(strings, c.strings) << c.text;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        }
    }
}

TEST(VersionInfo, RefusesWhatIsNoWindowsProgram) {
    std::vector<uint8_t> elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    elf.resize(4096);
    // The copy shows that a refused image keeps both its size and its bytes.
    const std::vector<uint8_t> before = elf;
    std::string error;
    EXPECT_FALSE(set_version_resource(elf, {{"ProductName", "X"}}, error));
    EXPECT_NE(error.find("no Windows program"), std::string::npos) << error;
    EXPECT_EQ(elf, before);
    VersionStrings strings;
    // Reading refuses the same image by its return value alone, as it takes no error string.
    EXPECT_FALSE(read_version_resource(elf, strings));
}

}  // namespace
}  // namespace zup
