#include "platform/uninstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/setup.h"

namespace zup::platform {

namespace {

// The first lines of every uninstaller this writes: an older one in the destination is
// recognised by them (and its entries kept), anything else of that name is not replaced.
constexpr char kMarker[] = "#!/bin/sh\n# zupsfx uninstaller 1\n";

// The POSIX cksum of a file's bytes: CRC-32 (polynomial 0x04C11DB7, most significant bit
// first) over the data and then the length in as few bytes as it needs (lowest first),
// complemented; with the size, as "cksum < FILE" prints it.
bool cksum_of(const std::string& path, std::string& out) {
    // A symbolic link as the last component fails to open, so such an entry gets no checksum and
    // no line in the script.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    static uint32_t table[256];
    // Entry 1 is the polynomial itself once the table is built, so a zero there means it has not
    // been filled yet.
    if (table[1] == 0) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
            table[i] = c;
        }
    }
    uint32_t crc = 0;
    uint64_t size = 0;
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0) {
            close(fd);
            return false;
        }
        if (got == 0) break;
        // The register's top byte, combined with the next data byte, picks the table entry; the
        // other 24 bits move up by eight.
        for (ssize_t i = 0; i < got; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ buffer[i]) & 0xFF];
        size += uint64_t(got);
    }
    close(fd);
    // A size of 300 (0x012C) feeds 0x2C and then 0x01. An empty file feeds nothing and gives
    // "4294967295 0". The script compares this text with cksum's output, so it must match digit
    // for digit.
    for (uint64_t n = size; n != 0; n >>= 8) crc = (crc << 8) ^ table[((crc >> 24) ^ uint32_t(n & 0xFF)) & 0xFF];
    out = std::to_string(~crc) + " " + std::to_string(size);
    return true;
}

// A word for sh: in single quotes, a quote inside written '\''.
std::string quoted(const std::string& text) {
    // For example it's becomes 'it'\''s': close the quotes, add an escaped quote, open them again.
    // Inside single quotes sh expands nothing, so a dollar or a backslash needs no treatment.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// The text with control characters as '?', for comment lines.
std::string printable(std::string text) {
    // A line break left in the title would end the comment line, and sh would run what follows it.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// Undoes quoted() for one word starting at text[at]; at moves past it.
bool unquote(const std::string& text, size_t& at, std::string& word) {
    word.clear();
    if (at >= text.size() || text[at] != '\'') return false;
    ++at;
    // With 'it'\''s' the first round takes "it" and finds \'' behind the closing quote, so a quote
    // is added and the next round takes "s". A closing quote with anything else behind it ends the
    // word. At the end of the text, at equals the size, which compare accepts.
    for (;;) {
        const size_t close = text.find('\'', at);
        if (close == std::string::npos) return false;
        word += text.substr(at, close - at);
        at = close + 1;
        if (text.compare(at, 3, "\\''") != 0) return true;
        word += '\'';
        at += 3;
    }
}

// The entries an older uninstaller of ours lists (a reinstallation over it keeps them).
void read_older(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& folders,
                std::vector<std::string>& links, std::vector<std::string>& link_folders, bool& created) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(got));
    close(fd);
    // Without the marker at position 0 the outputs stay as they were; the caller then has to find
    // out whether the file is foreign or just lists nothing.
    if (text.rfind(kMarker, 0) != 0) return;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        std::string word;
        // Only ever set, never cleared: a folder made by the first installation still counts as
        // created after a reinstallation into it.
        if (line == "created=yes") created = true;
        if (line.rfind("folder '", 0) == 0) {
            size_t at = 7;
            if (unquote(line, at, word)) folders.push_back(word);
        } else if (line.rfind("menu '", 0) == 0) {
            size_t at = 5;
            if (unquote(line, at, word)) link_folders.push_back(word);
        } else if (line.rfind("file ", 0) == 0 || line.rfind("link ", 0) == 0) {
            // The checksum and size before the name hold no quote, so the first quote starts the
            // name. Both numbers are dropped here, since write_uninstaller computes them again.
            size_t at = line.find('\'');
            if (at != std::string::npos && unquote(line, at, word)) (line[0] == 'f' ? files : links).push_back(word);
        }
    }
    // A line "file" may continue over several lines when a name holds a line break: such a
    // name is simply not kept (it was the installer's to list, not ours to guess).
}

// Writes beside the target and renames, so a failure leaves an existing script whole. The unlink
// clears a leftover of an interrupted run, which O_EXCL would otherwise refuse.
bool write_new_file(const std::string& path, const std::string& text, mode_t mode) {
    const std::string temporary = path + ".zup-tmp";
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    // The umask may have taken bits from the mode given to open; fchmod sets it exactly. The call
    // stands before "&& ok" here and in the next line so that it runs after a failure too, and the
    // descriptor is closed in any case.
    ok = fchmod(fd, mode) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

// Depth of a relative name: the number of separators.
size_t depth_of(const std::string& name) {
    // For example "a/b/c" has depth 2 and "a" has depth 0.
    size_t depth = 0;
    for (char c : name) depth += c == '/';
    return depth;
}

// Appends the entries of more that list does not hold yet.
void merge(std::vector<std::string>& list, const std::vector<std::string>& more) {
    for (const std::string& entry : more) {
        bool found = false;
        for (const std::string& have : list) found = found || have == entry;
        if (!found) list.push_back(entry);
    }
}

const char kBody[] =
    "set -u\n"
    "case ${1:-} in\n"
    "-s) ask=no ;;\n"
    "'') ask=yes ;;\n"
    "*) echo 'usage: uninstall [-s]   (-s: remove without asking)' >&2; exit 2 ;;\n"
    "esac\n"
    "unset CDPATH\n"
    "if [ -L \"$here\" ] || ! cd \"$here\" 2>/dev/null; then\n"
    "  echo \"uninstall: cannot enter $here (gone, or a symbolic link now)\" >&2\n"
    "  exit 2\n"
    "fi\n"
    "top=$(pwd -P)\n"
    "if [ \"$ask\" = yes ]; then\n"
    "  printf 'Remove %s from %s? [y/N] ' \"$name\" \"$here\"\n"
    "  read -r answer || answer=\n"
    "  case $answer in\n"
    "  [yY] | [yY][eE][sS]) ;;\n"
    "  *) echo 'Nothing was removed.'; exit 255 ;;\n"
    "  esac\n"
    "fi\n"
    "kept=''\n"
    "keep() { kept=\"$kept\n  $1\"; }\n"
    "# enter NAME (in a subshell): into the folder that holds NAME, which must be the real folder\n"
    "# of that name here (a symbolic link on the way lands elsewhere, and pwd -P tells); leaf is\n"
    "# the last part. Standing in the folder, the removal stays there even when a folder on the\n"
    "# way is swapped for a link meanwhile.\n"
    "enter() {\n"
    "  leaf=${1##*/}\n"
    "  case $1 in */*) ;; *) return 0 ;; esac\n"
    "  cd -P -- \"${1%/*}\" 2>/dev/null && [ \"$(pwd -P)\" = \"${top%/}/${1%/*}\" ]\n"
    "}\n"
    "# file CRC SIZE NAME: removed while it is the file that was installed.\n"
    "file() {\n"
    "  (\n"
    "    enter \"$3\" || exit 1\n"
    "    if [ -L \"$leaf\" ]; then exit 1; fi\n"
    "    [ -e \"$leaf\" ] || exit 0\n"
    "    [ -f \"$leaf\" ] && [ \"$(cksum <\"$leaf\")\" = \"$1 $2\" ] && rm -f -- \"$leaf\"\n"
    "  ) || keep \"$3\"\n"
    "  return 0\n"
    "}\n"
    "# folder NAME: removed when nothing but what was installed was in it.\n"
    "folder() {\n"
    "  (\n"
    "    enter \"$1\" || exit 0\n"
    "    if [ -L \"$leaf\" ] || [ ! -d \"$leaf\" ]; then exit 0; fi\n"
    "    rmdir -- \"$leaf\" 2>/dev/null\n"
    "  ) || keep \"$1/\"\n"
    "  return 0\n"
    "}\n"
    "# link CRC SIZE PATH: a shortcut outside this folder, removed while it is unchanged.\n"
    "link() {\n"
    "  if [ -L \"$3\" ]; then keep \"$3\"; return 0; fi\n"
    "  [ -f \"$3\" ] || return 0\n"
    "  if [ \"$(cksum <\"$3\")\" = \"$1 $2\" ]; then rm -f -- \"$3\"; else keep \"$3\"; fi\n"
    "}\n"
    "# menu FOLDER: a folder made for the shortcuts, removed when it is empty.\n"
    "menu() {\n"
    "  if [ -d \"$1\" ] && [ ! -L \"$1\" ]; then rmdir -- \"$1\" 2>/dev/null; fi\n"
    "  return 0\n"
    "}\n"
    "# saved FILE LINE: the remembered destination, while it still names this one; the file and\n"
    "# its folder go when nothing else is remembered.\n"
    "saved() {\n"
    "  if [ -L \"$1\" ] || [ ! -f \"$1\" ] || ! grep -qxF -- \"$2\" \"$1\"; then return 0; fi\n"
    "  (umask 077 && grep -vxF -- \"$2\" \"$1\" >\"$1.uninstall-tmp\")\n"
    "  mv -f -- \"$1.uninstall-tmp\" \"$1\"\n"
    "  if [ ! -s \"$1\" ]; then rm -f -- \"$1\"; rmdir -- \"${1%/*}\" 2>/dev/null; fi\n"
    "  return 0\n"
    "}\n";

// Runs after all generated lines, when kept is complete. The shell leaves the folder with cd /
// before rmdir tries to remove it, and rmdir fails harmlessly when other files remain.
const char kEnd[] =
    "# Last this script, and the folder when the installation made it and nothing is left in it.\n"
    "rm -f -- uninstall\n"
    "if [ \"$created\" = yes ]; then cd / && rmdir -- \"$here\" 2>/dev/null; fi\n"
    "if [ -n \"$kept\" ]; then\n"
    "  printf '%s was removed, except what changed since the installation or holds other files:%s\\n' \"$name\" \"$kept\"\n"
    "  exit 1\n"
    "fi\n"
    "printf '%s was removed.\\n' \"$name\"\n"
    "exit 0\n";

}  // namespace

// kEnd removes the script by this same name, written out there, so both must change together.
const char* uninstaller_name() { return "uninstall"; }

// Returns false with error set in two cases: a file of the script's name that was not made here,
// or a script that cannot be written. A menu entry that cannot be created, or a listed file that
// cannot be read, is left out and does not fail the call.
bool write_uninstaller(const UninstallRecord& record, std::string& error) {
    std::string here = record.destination;
    for (char& c : here)
        if (c == '\\') c = '/';
    while (here.size() > 1 && here.back() == '/') here.pop_back();
    const std::string script_path = here + "/" + uninstaller_name();

    // An older uninstaller of ours: its entries stay listed. Anything else of that name is kept.
    std::vector<std::string> files = record.files, folders = record.folders, links = record.links,
                             link_folders = record.link_folders;
    // A copy, because read_older may turn it to true.
    bool created = record.destination_created;
    // Links need forward slashes for the menu prefix test and the search for the last '/' below,
    // and to compare equal to the entries of an older script.
    for (std::vector<std::string>* list : {&links, &link_folders})
        for (std::string& path : *list)
            for (char& c : path)
                if (c == '\\') c = '/';
    struct stat st;
    // lstat also sees a dangling symbolic link, which stat would report as missing. The opens
    // below refuse links, so a link of this name ends in the error.
    if (lstat(script_path.c_str(), &st) == 0) {
        std::vector<std::string> old_files, old_folders, old_links, old_link_folders;
        read_older(script_path, old_files, old_folders, old_links, old_link_folders, created);
        // Empty lists may come from a foreign file or from a script of ours that listed nothing,
        // so the marker is read again to tell them apart.
        if (old_files.empty() && old_folders.empty() && old_links.empty()) {
            char head[sizeof(kMarker)] = {};
            const int fd = open(script_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            // One byte less than the array is read, which leaves the final zero in place for the
            // string comparison.
            const bool ours = fd >= 0 && read(fd, head, sizeof(kMarker) - 1) == ssize_t(sizeof(kMarker) - 1) &&
                              std::string(head) == kMarker;
            if (fd >= 0) close(fd);
            if (!ours) {
                error = script_path + " exists and is not an uninstaller made here";
                return false;
            }
        }
        merge(files, old_files);
        merge(folders, old_folders);
        merge(links, old_links);
        merge(link_folders, old_link_folders);
        // Deepest first again (an insertion sort: few entries, and a small stub).
        for (size_t i = 1; i < folders.size(); ++i)
            for (size_t k = i; k > 0 && depth_of(folders[k]) > depth_of(folders[k - 1]); --k)
                folders[k].swap(folders[k - 1]);
    }

    // A menu entry for the uninstaller beside the first menu shortcut.
    const std::string menu = special_folder_path(SpecialFolder::programs);
    std::string menu_folder;
    for (const std::string& link : links)
        if (!menu.empty() && link.rfind(menu, 0) == 0 && link.find("/Uninstall ") == std::string::npos) {
            // A link <menu>/App/App.desktop gives the folder <menu>/App. Links with "/Uninstall "
            // in them are passed over, as the entries made below look like that.
            menu_folder = link.substr(0, link.rfind('/'));
            break;
        }
    if (!menu_folder.empty()) {
        // A slash in the name would turn the file name into a path with one more folder.
        std::string entry_name = record.name;
        for (char& c : entry_name)
            if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
        const std::string entry = menu_folder + "/Uninstall " + entry_name + shortcut_extension();
        // create_shell_link replaces the whole entry, so the Terminal line appended here does not
        // pile up over reinstallations. It has to be appended before the link checksums are taken
        // further down, or the script would see the entry as changed and keep it.
        if (create_shell_link(script_path, entry, "Removes " + record.name, "", "", here)) {
            const int fd = open(entry.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
            // It asks on the terminal.
            if (fd >= 0) {
                const char terminal[] = "Terminal=true\n";
                if (write(fd, terminal, sizeof(terminal) - 1) < 0) {
                }
                close(fd);
            }
            // An older script may have listed this entry already; merge keeps it from appearing
            // twice.
            merge(links, {entry});
        }
    }

    const std::string title = record.version.empty() ? record.name : record.name + " " + record.version;
    std::string text = kMarker;
    text += "# Removes what the installation of " + printable(title) +
            " created in this folder, then\n"
            "# itself. Files changed since the installation are kept and listed, no symbolic link is\n"
            "# followed, and outside this folder only the shortcuts and the saved destination named\n"
            "# at the end are touched. Run it with -s to remove without asking.\n"
            "# Exit codes: 0 removed, 1 some entries kept, 2 cannot start, 255 not confirmed.\n";
    text += "name=" + quoted(title) + "\n";
    text += "here=" + quoted(here) + "\n";
    // read_older looks for exactly this line, "created=yes", when a later installation finds the
    // script.
    text += std::string("created=") + (created ? "yes" : "no") + "\n";
    text += kBody;
    // Files come before folders because rmdir removes only empty ones. The script skips itself
    // here, as kEnd deletes it last. An entry that no longer exists has no checksum and so drops
    // out of the list.
    for (const std::string& name : files) {
        std::string sum;
        if (name == uninstaller_name() || !cksum_of(here + "/" + name, sum)) continue;
        text += "file " + sum + " " + quoted(name) + "\n";
    }
    // Written in list order, which must be deepest first: a/b has to go before a. The sort above
    // runs only when an older script was found, so otherwise record.folders must already be in
    // that order.
    for (const std::string& name : folders) text += "folder " + quoted(name) + "\n";
    for (const std::string& link : links) {
        std::string sum;
        if (cksum_of(link, sum)) text += "link " + sum + " " + quoted(link) + "\n";
    }
    // After the links, so that a menu folder is empty by the time rmdir tries it.
    for (const std::string& folder : link_folders) text += "menu " + quoted(folder) + "\n";
    if (!record.saved_name.empty()) {
        const std::string config = get_environment("XDG_CONFIG_HOME");
        const std::string home = get_environment("HOME");
        // Must give the same file as saved_paths_file in setup.cpp, and the line the same
        // name=value form as store_saved_path writes, because the script's grep matches whole
        // lines literally. The path is fixed now and does not depend on the environment of the
        // later uninstall.
        const std::string base = !config.empty() ? config : home.empty() ? std::string() : home + "/.config";
        if (!base.empty())
            text += "saved " + quoted(base + "/zupsfx/saved-paths") + " " +
                    quoted(record.saved_name + "=" + record.saved_value) + "\n";
    }
    text += kEnd;
    if (!write_new_file(script_path, text, 0755)) {
        error = "cannot write " + script_path;
        return false;
    }
    return true;
}

}  // namespace zup::platform
