#include "pack/sign.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "pack/file_input.h"
#include "pack/utf8_path.h"
#include "pack/volume_files.h"
#include "platform/host.h"
#include "platform/process.h"

namespace zup {

namespace fs = std::filesystem;

bool read_sign_password(const std::string& password_file, std::string& password, std::string& error) {
    if (password_file.empty()) {
        password = platform::get_environment("ZUP_SIGN_PASSWORD");
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!read_whole_file(password_file, bytes)) {
        error = read_failure("the password file ", password_file);
        return false;
    }
    password.assign(bytes.begin(), bytes.end());
    std::fill(bytes.begin(), bytes.end(), 0);
    const size_t end = password.find_first_of("\r\n");
    if (end != std::string::npos) {
        std::fill(password.begin() + static_cast<ptrdiff_t>(end), password.end(), '\0');
        password.resize(end);
    }
    return true;
}

bool sign_file(const std::string& pfx, const std::string& password_file, std::string& password,
               const std::string& file, std::string& error) {
    const std::string signed_file = file + ".signing";
    remove_on_interrupt(signed_file);
    std::vector<std::string> command = {"osslsigncode", "sign", "-pkcs12", pfx, "-h", "sha256"};
    std::string input;
    if (!password.empty()) {
        const std::string stdin_file = platform::standard_input_file();
        if (!stdin_file.empty()) {
            command.insert(command.end(), {"-readpass", stdin_file});
            input = password;
        } else if (!password_file.empty()) {
            command.insert(command.end(), {"-readpass", password_file});
        } else {
            std::fill(password.begin(), password.end(), '\0');
            error = "give the certificate's password in a file here (--sign-password-file)";
            return false;
        }
    }
    std::fill(password.begin(), password.end(), '\0');
    command.insert(command.end(), {"-in", file, "-out", signed_file});
    const int code = platform::run_with_input(command, input);
    std::fill(input.begin(), input.end(), '\0');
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
