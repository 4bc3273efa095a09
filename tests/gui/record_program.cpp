// The program that Setup and Presetup start in the dialog tests: appends its command line and
// current folder to the file named by its last argument. A GUI program, as an installer's
// Setup would be (a console one would get a console of its own under Wine).
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const char* line = GetCommandLineA();
    // The file is the text after "record ".
    const char* file = std::strstr(line, "record ");
    if (file == nullptr) return 2;
    file += 7;
    char name[1024] = {};
    size_t n = 0;
    while (file[n] != 0 && file[n] != ' ' && n + 1 < sizeof(name)) name[n] = file[n], ++n;
    char folder[1024] = {};
    GetCurrentDirectoryA(sizeof(folder), folder);
    FILE* out = std::fopen(name, "ab");
    if (out == nullptr) return 1;
    std::fprintf(out, "command line: %s\r\ncurrent folder: %s\r\n", line, folder);
    std::fclose(out);
    return 0;
}
