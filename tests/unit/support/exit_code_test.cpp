#include "support/errors.h"

#include <gtest/gtest.h>

namespace zup {
namespace {

// Each row: codes recorded in order, and the code that stands at the end.
struct PrecedenceCase {
    std::vector<int> codes;
    int expected;
};

TEST(ExitCode, PrecedenceRule) {
    const PrecedenceCase cases[] = {
        {{}, 0},
        {{1}, 1},
        {{1, 2}, 2},
        {{2, 1}, 2},
        {{3, 2}, 3},
        {{3, 1}, 3},
        {{3, 255}, 3},
        {{255, 3}, 3},
        {{255, 2}, 255},
        {{255, 1}, 255},
        {{3, 9}, 9},
        {{9, 3}, 3},
        {{5, 6, 8}, 8},
        {{1, 255}, 1},
    };
    for (const PrecedenceCase& c : cases) {
        reset_exit_code();
        for (int code : c.codes) set_exit_code(code);
        EXPECT_EQ(exit_code(), c.expected) << "case with " << c.codes.size() << " codes";
    }
    reset_exit_code();
}

}  // namespace
}  // namespace zup
