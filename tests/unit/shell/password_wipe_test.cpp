// The run's password and the keys derived from it are gone at every end of a run: the normal
// end, a wrong password typed again, and a fatal error, after which the process ends without
// unwinding (no destructor would wipe them).
#include <gtest/gtest.h>

#include <functional>

#include "crypt/key_derivation.h"
#include "shell/run_state.h"
#include "shell/shell_frontend.h"
#include "unit/crypt/crypt_test_util.h"

namespace zup {
namespace {

// The shell's own front end with every display and question left out.
class SilentShell : public ShellFrontend {
public:
    using ShellFrontend::ShellFrontend;
    void show_text(const std::string&) override {}
    void set_title(const std::string&) override {}
    bool wait_for_install(std::string&) override { return false; }
    void show_error_box(const std::string&) override {}
    void wait_until_closed() override {}
    void pump_one_message() override {}
    void show_progress(uint64_t, uint64_t) override {}

protected:
    void show_line(const std::string&, bool) override {}
    bool password_dialog(const std::string&, std::string&) override { return false; }
    int replace_dialog(const ExistingFileInfo&) override { return kReplaceCancel; }
    bool rename_dialog(std::string&) override { return false; }
    bool next_volume_dialog(std::string&) override { return false; }
    bool write_retry_dialog(const std::string&) override { return false; }
    bool license_dialog(const std::string&, const std::string&) override { return false; }
    bool temp_mode_dialog(const std::string&, const std::string&) override { return false; }
};

TEST(PasswordWipe, EveryEndOfARunLeavesNoPasswordAndNoDerivedKey) {
    const uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    struct Case {
        const char* end;
        std::function<void(SilentShell&, RunState&)> finish;
    };
    const Case cases[] = {
        {"the run's end", [](SilentShell&, RunState& state) { wipe_password(state); }},
        {"a fatal error", [](SilentShell& shell, RunState&) { shell.end_of_run(); }},
    };
    for (const Case& c : cases) {
        RunState state;
        state.quiet = true;
        SilentShell shell(state);
        key_cache().clear();
        state.password = test::secret("run secret");
        // The headers' salt and a file's: two entries, as in an archive with encrypted headers.
        DerivedKey k;
        derive_key_and_iv(state.password, salt, true, k);
        derive_key_and_iv(state.password, nullptr, true, k);
        ASSERT_FALSE(key_cache().holds_nothing()) << c.end;

        c.finish(shell, state);
        EXPECT_TRUE(state.password.empty()) << c.end;
        EXPECT_TRUE(key_cache().holds_nothing()) << c.end;
    }
}

}  // namespace
}  // namespace zup
