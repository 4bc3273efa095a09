// The certificate's password as --sign reads it: the first line of the password file or the
// environment's ZUP_SIGN_PASSWORD, byte for byte (osslsigncode takes bytes, not UTF-16), and
// refused with a message when it is longer than a Secret holds rather than cut short.
#include "pack/sign.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace zup {
namespace {

std::string bytes_of(const Secret& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size()); }

TEST(SignPassword, FirstLineOfTheFileByteForByte) {
    const std::string path = ::testing::TempDir() + "/zup_sign_password_" + std::to_string(getpid());
    const std::string longest(Secret::kCapacity, 'k');
    struct Case {
        const char* what;
        std::string file;
        bool ok;
        std::string password;
    };
    const Case cases[] = {
        {"a line", "pfx secret\nsecond line\n", true, "pfx secret"},
        {"CRLF", "pfx secret\r\n", true, "pfx secret"},
        {"no line end", "pfx secret", true, "pfx secret"},
        {"not UTF-8", "p\xE4\xFF\x01 x\n", true, "p\xE4\xFF\x01 x"},
        {"empty", "", true, ""},
        {"longer than a buffer", std::string(200, 'b') + "\n", true, std::string(200, 'b')},
        {"the longest", longest + "\n", true, longest},
        {"one byte too long", longest + "k\n", false, ""},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary) << c.file;
        Secret password;
        std::string error;
        EXPECT_EQ(read_sign_password(path, password, error), c.ok) << c.what << ": " << error;
        EXPECT_EQ(bytes_of(password), c.password) << c.what;
        if (!c.ok) {
            EXPECT_NE(error.find("longer than 254 bytes"), std::string::npos) << c.what << ": " << error;
        }
    }
    std::remove(path.c_str());

    Secret password;
    std::string error;
    EXPECT_FALSE(read_sign_password(path, password, error));
    EXPECT_NE(error.find("cannot read the password file " + path), std::string::npos) << error;
}

TEST(SignPassword, FromTheEnvironmentWhenNoFileIsGiven) {
    struct Case {
        const char* value;  // null: not set
        bool ok;
        std::string password;
    };
    const std::string too_long(Secret::kCapacity + 1, 'e');
    const Case cases[] = {{"env secret", true, "env secret"}, {nullptr, true, ""}, {too_long.c_str(), false, ""}};
    for (const Case& c : cases) {
        if (c.value != nullptr)
            setenv("ZUP_SIGN_PASSWORD", c.value, 1);
        else
            unsetenv("ZUP_SIGN_PASSWORD");
        Secret password;
        std::string error;
        EXPECT_EQ(read_sign_password("", password, error), c.ok) << error;
        EXPECT_EQ(bytes_of(password), c.password);
    }
    unsetenv("ZUP_SIGN_PASSWORD");
}

}  // namespace
}  // namespace zup
