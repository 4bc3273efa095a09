// uninstall.exe's progress window: the entry being removed and a bar, then what was done; the
// result message is shown over it.
#pragma once
#include <windows.h>

#include <string>

#include "platform/uninstall.h"

namespace zup::win {

// Control ids, for the UI driver.
constexpr int kUninstallStatusId = 100;
constexpr int kUninstallBarId = 101;

class UninstallWindow : public platform::UninstallProgress {
public:
    ~UninstallWindow() override;
    void begin(const std::string& title, size_t total) override;
    void removing(const std::string& name, size_t done) override;
    void finished(size_t removed, size_t kept) override;

private:
    // Handles what is waiting for the window (painting), between two entries.
    void pump();

    HWND window_ = nullptr;
    HWND status_ = nullptr;
    HWND bar_ = nullptr;
    HFONT font_ = nullptr;
};

}  // namespace zup::win
