// The executable's string table. The Windows build reads the same texts from its resources; this
// copy serves the builds that have no resources, and the resource script is checked against it.
#include "platform/string_table.h"

namespace zup::platform {

// Ids leave gaps (121 is followed by 123, 133 by 140), so a row's position does not give its id
// and a lookup has to compare the id field. These ids run from 100 to 155 and the terminal's start
// at 200. The ranges must stay apart, because find_builtin_string searches this table first and a
// shared id would hide the terminal's text. Texts 150 to 155 are one HTML fragment cut into
// pieces: the list opened in 150 is closed in 155, so they only make sense joined in order.
const StringEntry kStringTable[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {105, "The archive comment header is corrupt"},
    {106, "The archive comment is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this installation"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation"},
    {133, "All files"},
    {140, "Delete=%s reaches outside the destination: nothing deleted"},
    {141, "Shortcut=%s leaves its menu folder: no shortcut made"},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
};

// The count comes from the array itself, so a new row needs no second edit. Other files need this
// constant because the header declares the array without a bound, which leaves them nothing to
// apply sizeof to. It has to follow the definition, where the bound is known.
const int kStringTableSize = static_cast<int>(sizeof(kStringTable) / sizeof(kStringTable[0]));

// %s stands for the values in their order: a translation keeps them in the same order.
const StringEntry kTerminalStringTable[] = {
    {200, "Kolvex self-extracting archive"},
    {201, "Press Enter to install into the folder shown, or type another folder (~ and $VARIABLES "
          "work as in the shell). A folder that does not exist is made before the files are "
          "written. Ctrl-C cancels."},
    {202, "License"},
    {203, "-- More: Enter for the next page, q to go to the question -- "},
    {204, "Accept the license?"},
    {205, "[y/N] "},
    {206, "Destination folder [%s]: "},
    {207, "Installing into %s"},
    {208, "Cannot use %s: %s"},
    {209, "%s is not set"},
    {210, "Installing into the temporary folder %s"},
    {211, "Password for %s: "},
    {212, "Password (try %s of 3): "},
    {213, "Wrong password"},
    {214, "Replace %s (%s, %s) with the new one (%s, %s)?"},
    {215, "[y]es, [n]o, [A]ll, [N]one, [r]ename, [c]ancel (Enter: no): "},
    {216, "New name for %s: "},
    {217, "The next volume is needed: %s"},
    {218, "Path of the volume [%s]: "},
    {219, "%s is a folder, not the volume"},
    {220, "%s: %s"},
    {221, "[r]etry or [c]ancel: "},
    {222, "needs an answer: %s"},
    {223, "Installed 1 file (%s) into %s"},
    {224, "Installed %s files (%s) into %s"},
    {225, "; %s replaced, %s skipped"},
    {226, "Cancelled: nothing was installed"},
    {227, "Cancelled: 1 file was already written to %s"},
    {228, "Cancelled: %s files were already written to %s"},
    {229, "Failed: 1 file was written to %s"},
    {230, "Failed: %s files were written to %s"},
    {231, "Checking the archive ..."},
    {232, "The installer is damaged. Please download a fresh copy"},
    {235, "the password for %s (run without -q)"},
    {236, "replace %s (use Overwrite= in the script, or run without -q)"},
    {237, "the volume %s (put it beside the first one, or run without -q)"},
    {238, "the license (use --accept)"},
    {239, "the TempMode question (run without -q)"},
    {240, "retry after a write error (run without -q)"},
    {241, "Errors: nothing was installed"},
    {242, "Please answer y (yes), n (no), A (all), N (none), r (rename) or c (cancel)"},
    {243, "Errors came up while installing: see the lines above"},
    {244, "Some files could not be created (see the lines above): check the destination's permissions and free space, then run the installer again"},
};

// Counts rows, not the span of ids: 200 to 244 spans 45 numbers, but 233 and 234 have no row, so
// the value is 43.
const int kTerminalStringTableSize = static_cast<int>(sizeof(kTerminalStringTable) / sizeof(kTerminalStringTable[0]));

// Gives the text raw, with each %s still to be filled in by the caller. The pointer refers to a
// string literal, so it stays valid for the whole run and must not be freed.
const char* find_builtin_string(int id) {
    // Both tables are scanned from the start. Id 214 passes every row here and is found in the
    // second table, while 122 is in neither and ends at the null return.
    for (const StringEntry& entry : kStringTable)
        if (entry.id == id) return entry.text;
    // Reached only when the first table has no such id.
    for (const StringEntry& entry : kTerminalStringTable)
        if (entry.id == id) return entry.text;
    // Null means that the id is unknown, so it must be tested before a std::string is built from
    // the result.
    return nullptr;
}

}  // namespace zup::platform
