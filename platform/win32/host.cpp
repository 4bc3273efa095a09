#include "platform/host.h"

#include <windows.h>
#include <shellapi.h>

// RtlGenRandom, exported by advapi32 under this name.
extern "C" BOOLEAN NTAPI SystemFunction036(PVOID buffer, ULONG length);

namespace zup::platform {

uint8_t host_system() { return 2; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size > 0 ? static_cast<size_t>(size) : 1, '\0');
        if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        args.push_back(arg);
    }
    LocalFree(wide);
    return args;
}

bool system_random(uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ULONG chunk = count > 0x10000 ? 0x10000 : static_cast<ULONG>(count);
        if (!SystemFunction036(bytes, chunk)) return false;
        bytes += chunk;
        count -= chunk;
    }
    return true;
}

}  // namespace zup::platform
