// The password holder: it wipes its bytes when it dies, hands them on by moving (the source is
// left empty and wiped), and the conversion where a password is typed gives the UTF-16 bytes the
// key derivation takes.
#include "base/secret.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "support/password.h"

namespace zup {
namespace {

static_assert(!std::is_copy_constructible_v<Secret> && !std::is_copy_assignable_v<Secret>);
static_assert(std::is_nothrow_move_constructible_v<Secret>);

std::vector<uint8_t> bytes_of(const Secret& s) { return {s.data(), s.data() + s.size()}; }

Secret of_units(std::u16string_view units) {
    Secret s;
    for (char16_t u : units) s.append_unit(u);
    return s;
}

bool all_zero(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

TEST(Secret, DyingMovingAndClearingLeaveNoBytesBehind) {
    alignas(Secret) unsigned char storage[sizeof(Secret)];
    Secret* s = new (storage) Secret(of_units(u"hunter2"));
    ASSERT_EQ(s->size(), 14u);
    s->~Secret();
    EXPECT_TRUE(all_zero(storage, sizeof storage));

    Secret source = of_units(u"pw");
    Secret target(std::move(source));
    EXPECT_EQ(bytes_of(target), (std::vector<uint8_t>{'p', 0, 'w', 0}));
    EXPECT_TRUE(source.empty());
    EXPECT_TRUE(all_zero(source.data(), Secret::kCapacity));

    Secret other = of_units(u"longer one");
    other = std::move(target);
    EXPECT_EQ(bytes_of(other), (std::vector<uint8_t>{'p', 0, 'w', 0}));
    EXPECT_TRUE(all_zero(target.data(), Secret::kCapacity));

    Secret copy;
    copy.assign(other);
    EXPECT_TRUE(copy == other);
    other.clear();
    EXPECT_TRUE(other.empty());
    EXPECT_TRUE(all_zero(other.data(), Secret::kCapacity));
    EXPECT_FALSE(copy == other);
}

TEST(Secret, HoldsAtMostTheLongestPassword) {
    Secret s;
    for (int i = 0; i < kMaxPasswordLength; ++i) ASSERT_TRUE(s.append_unit(u'x'));
    EXPECT_FALSE(s.append_unit(u'y'));
    EXPECT_EQ(s.size(), size_t(2 * kMaxPasswordLength));
}

TEST(Secret, TypedTextBecomesUtf16OnceAndIsWiped) {
    struct Case {
        std::string typed;
        std::u16string units;
    };
    const Case cases[] = {
        {"pw", u"pw"},
        {"", u""},
        {"p\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", u"p\u00E4\u20AC\U0001F600"},  // a pair for the last
        {std::string("ab\0cd", 5), u"ab"},                                      // up to a NUL
        {std::string(130, 'x'), std::u16string(127, u'x')},                     // 127 bytes count
        {std::string(126, 'x') + "\xC3\xA4", std::u16string(126, u'x') + u"\uFFFD"},  // cut inside
    };
    for (const Case& c : cases) {
        std::string text = c.typed;
        const char* const buffer = text.data();
        const size_t length = text.size();
        const Secret s = take_password(text);
        EXPECT_EQ(bytes_of(s), bytes_of(of_units(c.units))) << c.typed.size();
        EXPECT_TRUE(text.empty());
        // Wiped in place: the buffer still belongs to the string (short ones live inside it).
        EXPECT_TRUE(all_zero(reinterpret_cast<const unsigned char*>(buffer), length)) << c.typed.size();

        // The same from an argument of main, which then reads "*" (up to its terminator).
        std::string argument = c.typed;
        const size_t argument_length = std::strlen(argument.c_str());
        EXPECT_EQ(bytes_of(take_password_argument(argument.data())), bytes_of(of_units(c.units))) << c.typed.size();
        if (argument_length > 0) {
            EXPECT_EQ(argument[0], '*');
            EXPECT_TRUE(all_zero(reinterpret_cast<const unsigned char*>(argument.data()) + 1, argument_length - 1));
        }
        EXPECT_EQ(argument.substr(argument_length), c.typed.substr(argument_length)) << "only up to the terminator";
    }
}

}  // namespace
}  // namespace zup
