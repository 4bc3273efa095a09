#include "pack/sign.h"

#include <cerrno>
#include <filesystem>
#include <vector>

#include "pack/file_input.h"
#include "pack/utf8_path.h"
#include "pack/volume_files.h"
#include "platform/file.h"
#include "platform/host.h"
#include "platform/process.h"

namespace zup {

namespace fs = std::filesystem;

namespace {

std::string too_long(const std::string& where) {
    return "the certificate's password " + where + " is longer than " + std::to_string(Secret::kCapacity) + " bytes";
}

}  // namespace

bool read_sign_password(const std::string& password_file, Secret& password, std::string& error) {
    password.clear();
    if (password_file.empty()) {
        std::string text = platform::get_environment("ZUP_SIGN_PASSWORD");
        bool fits = true;
        for (char c : text) fits = fits && password.append_byte(static_cast<uint8_t>(c));
        secure_wipe(text.data(), text.size());
        if (fits) return true;
        password.clear();
        error = too_long("in ZUP_SIGN_PASSWORD");
        return false;
    }
    // Through a small buffer of its own, not a stream's: nothing of the file stays in freed memory.
    errno = 0;
    const platform::FileHandle file = platform::open_file(password_file, std::u16string(), false, true);
    if (file == platform::kInvalidFile) {
        error = read_failure("the password file ", password_file);
        return false;
    }
    uint8_t buffer[64];
    bool line_ended = false, fits = true, read_ok = true;
    while (!line_ended && fits) {
        const int32_t got = platform::read_file(file, buffer, sizeof buffer);
        if (got <= 0) {
            read_ok = got == 0;
            break;
        }
        for (int32_t i = 0; i < got && !line_ended && fits; ++i) {
            if (buffer[i] == '\r' || buffer[i] == '\n')
                line_ended = true;
            else
                fits = password.append_byte(buffer[i]);
        }
    }
    secure_wipe(buffer, sizeof buffer);
    platform::close_file(file);
    if (!read_ok) {
        password.clear();
        error = read_failure("the password file ", password_file);
        return false;
    }
    if (!fits) {
        password.clear();
        error = too_long("in " + password_file);
        return false;
    }
    return true;
}

bool sign_file(const std::string& pfx, const std::string& password_file, Secret& password,
               const std::string& file, std::string& error) {
    const std::string signed_file = file + ".signing";
    remove_on_interrupt(signed_file);
    std::vector<std::string> command = {"osslsigncode", "sign", "-pkcs12", pfx, "-h", "sha256"};
    // The password goes through a pipe to the signer's standard input, read there as a file, or
    // osslsigncode reads the password file itself: never on its command line, which every user
    // of the system can read.
    bool through_pipe = false;
    if (!password.empty()) {
        const std::string stdin_file = platform::standard_input_file();
        if (!stdin_file.empty()) {
            command.insert(command.end(), {"-readpass", stdin_file});
            through_pipe = true;
        } else if (!password_file.empty()) {
            command.insert(command.end(), {"-readpass", password_file});
        } else {
            password.clear();
            error = "give the certificate's password in a file here (--sign-password-file)";
            return false;
        }
    }
    command.insert(command.end(), {"-in", file, "-out", signed_file});
    const int code = through_pipe ? platform::run_with_input(command, password.data(), password.size())
                                  : platform::run_with_input(command, nullptr, 0);
    password.clear();
    std::error_code ec;
    if (code != 0) {
        fs::remove(path_from_utf8(signed_file), ec);
        error = code < 0 ? "cannot run osslsigncode (scripts/install-deps.sh installs it)"
                         : "osslsigncode could not sign " + file + " (exit code " + std::to_string(code) + ")";
        return false;
    }
    fs::rename(path_from_utf8(signed_file), path_from_utf8(file), ec);
    if (ec) {
        fs::remove(path_from_utf8(signed_file), ec);
        error = "cannot replace " + file + " by its signed copy";
        return false;
    }
    return true;
}

}  // namespace zup
