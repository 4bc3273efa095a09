// zup: lists, tests and extracts archives and self-extractors, on the extractor of the stubs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/crc32.h"
#include "crypt/key_derivation.h"
#include "extract/comment.h"
#include "extract/data_pipe.h"
#include "extract/extractor.h"
#include "platform/console.h"
#include "platform/process.h"
#include "shell/console/terminal_frontend.h"
#include "shell/run_state.h"
#include "support/charset.h"
#include "support/errors.h"
#include "support/path.h"
#include "support/report.h"

namespace {

constexpr char kUsage[] =
    "Usage: zup l|t|x [options] ARCHIVE [DEST]\n"
    "  l   list the entries: sizes, ratio, times, attributes, flags\n"
    "  t   test: decode every file and check its CRC, write nothing\n"
    "  x   extract with paths into DEST (default: the current folder)\n"
    "ARCHIVE is a plain archive, a self-extractor or the first volume of a set.\n"
    "\n"
    "  -p PASSWORD   the password (else it is asked when needed)\n"
    "  -o+           overwrite existing files without asking\n"
    "  -o-           never overwrite existing files\n"
    "  --help        this text\n"
    "\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error, 3 damaged data, 5 write error,\n"
    "6 open error, 8 out of memory, 9 create error, 255 cancelled.\n";

struct Args {
    char command = 0;
    std::string archive;
    std::string dest;
    std::string password;
    bool has_password = false;
    int overwrite_mode = 0;
};

[[noreturn]] void usage_error(const std::string& text) {
    std::fprintf(stderr, "zup: %s\n%s", text.c_str(), kUsage);
    std::exit(zup::kExitFatal);
}

Args parse_args(int argc, char** argv) {
    Args args;
    std::vector<std::string> positional;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!options_done && (a == "--help" || a == "-h" || a == "-?")) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (options_done || a.size() < 2 || a[0] != '-') {
            positional.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "-o+") {
            args.overwrite_mode = 1;
        } else if (a == "-o-") {
            args.overwrite_mode = 2;
        } else if (a.rfind("-p", 0) == 0) {
            if (a.size() > 2) {
                args.password = a.substr(2);
            } else {
                if (i + 1 >= argc) usage_error("-p needs a password");
                args.password = argv[++i];
            }
            args.has_password = true;
        } else {
            usage_error("unknown option " + a);
        }
    }
    if (positional.size() < 2 || positional.size() > 3) usage_error("a command and an archive are needed");
    const std::string& command = positional[0];
    if (command.size() != 1 || (command[0] != 'l' && command[0] != 't' && command[0] != 'x'))
        usage_error("unknown command " + command);
    args.command = command[0];
    args.archive = positional[1];
    if (positional.size() == 3) {
        if (args.command != 'x') usage_error("a destination is only taken by x");
        args.dest = positional[2];
    }
    return args;
}

// The stub's terminal front end; a test run says "Testing" where extraction says "Extracting".
class ToolFrontend : public zup::TerminalFrontend {
public:
    ToolFrontend(zup::RunState& state, bool testing) : TerminalFrontend(state), testing_(testing) {}

protected:
    void show_line(const std::string& text, bool error) override {
        const std::string extracting = zup::format_text(zup::kTextExtracting, "");
        if (testing_ && !error && !extracting.empty() && text.rfind(extracting, 0) == 0)
            TerminalFrontend::show_line("Testing " + text.substr(extracting.size()), error);
        else
            TerminalFrontend::show_line(text, error);
    }

private:
    bool testing_;
};

std::string display_name(const zup::FileBlock& block) {
    if ((block.head.flags & zup::kFileUnicodeName) != 0 && !block.wide_name.empty()) {
        std::string ansi;
        if (zup::wide_to_ansi(block.wide_name, ansi, block.wide_name.size() * 4 + 1)) return ansi;
    }
    return zup::oem_to_ansi(block.name);
}

std::string attribute_text(const zup::FileBlock& block) {
    if (block.host_os >= 3 && block.host_os <= 5) {
        // Unix entries keep st_mode: the permission bits as ls shows them.
        std::string a = "rwxrwxrwx";
        for (int bit = 0; bit < 9; ++bit)
            if ((block.file_attr & (0400u >> bit)) == 0) a[static_cast<size_t>(bit)] = '-';
        return a;
    }
    std::string a = ".....";
    if (block.is_directory() || (block.file_attr & 0x10) != 0) a[0] = 'D';
    if ((block.file_attr & 0x01) != 0) a[1] = 'R';
    if ((block.file_attr & 0x02) != 0) a[2] = 'H';
    if ((block.file_attr & 0x04) != 0) a[3] = 'S';
    if ((block.file_attr & 0x20) != 0) a[4] = 'A';
    return a;
}

struct Listed {
    std::string name;
    uint64_t size = 0;
    uint64_t packed = 0;
    zup::ArchiveTime time;
    std::string attributes;
    uint32_t crc = 0;
    int method = 0;
    bool directory = false;
    bool encrypted = false;
    bool solid = false;
    bool split = false;
};

void print_entries(const std::vector<Listed>& entries) {
    std::printf("%12s %12s %5s  %-16s %-9s %-8s %-3s %-5s %s\n", "Size", "Packed", "Ratio", "Modified", "Attr", "CRC",
                "M", "Flags", "Name");
    uint64_t size = 0, packed = 0;
    size_t files = 0;
    for (const Listed& e : entries) {
        char ratio[16] = "   --";
        if (!e.directory && e.size != 0)
            std::snprintf(ratio, sizeof(ratio), "%4llu%%",
                          static_cast<unsigned long long>(e.packed * 100 / e.size));
        char when[32] = "";
        if (e.time.year != 0)
            std::snprintf(when, sizeof(when), "%04d-%02d-%02d %02d:%02d", e.time.year, e.time.month, e.time.day,
                          e.time.hour, e.time.minute);
        std::string flags;
        flags += e.encrypted ? '*' : '.';
        flags += e.solid ? 'S' : '.';
        flags += e.split ? '+' : '.';
        char method[8];
        std::snprintf(method, sizeof(method), "m%d", e.method >= 0x30 && e.method <= 0x35 ? e.method - 0x30 : 9);
        if (e.directory)
            std::printf("%12s %12s %5s  %-16s %-9s %-8s %-3s %-5s %s\n", "<folder>", "", ratio, when,
                        e.attributes.c_str(), "", "", flags.c_str(), e.name.c_str());
        else
            std::printf("%12llu %12llu %5s  %-16s %-9s %08X %-3s %-5s %s\n", static_cast<unsigned long long>(e.size),
                        static_cast<unsigned long long>(e.packed), ratio, when, e.attributes.c_str(), e.crc, method,
                        flags.c_str(), e.name.c_str());
        if (!e.directory) {
            ++files;
            size += e.size;
            packed += e.packed;
        }
    }
    std::printf("%12llu %12llu %5s  %zu files\n", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(packed),
                size == 0 ? "   --" : (std::to_string(packed * 100 / size) + "%").c_str(), files);
}

// Walks the headers of every volume of the set.
int list_archive(const Args& args, zup::ExtractOptions& options) {
    std::vector<Listed> entries;
    std::string name = args.archive;
    bool first = true;
    for (;;) {
        zup::ArchiveReader reader(&options);
        if (!reader.open_or_report(name)) {
            zup::set_exit_code(first ? zup::kExitOpen : zup::kExitWarning);
            if (!first) zup::report_error(zup::kTextVolumeAbsent);
            break;
        }
        if (!reader.is_archive(true)) {
            zup::report_error(zup::kTextUnknownFormat);
            zup::set_exit_code(first ? zup::kExitFatal : zup::kExitWarning);
            break;
        }
        const uint16_t main_flags = reader.main_block().head.flags;
        if (first) {
            std::printf("Archive: %s\n", name.c_str());
            std::string details;
            if (reader.sfx_offset() != 0) details += "self-extractor (stub of " + std::to_string(reader.sfx_offset()) + " bytes), ";
            if ((main_flags & zup::kMainSolid) != 0) details += "solid, ";
            if ((main_flags & zup::kMainVolume) != 0) details += "volume set, ";
            if ((main_flags & zup::kMainEncryptedHeaders) != 0) details += "enciphered headers, ";
            if (!details.empty()) std::printf("  %s\n", details.substr(0, details.size() - 2).c_str());
            std::vector<uint8_t> comment;
            if (zup::get_comment(reader, comment)) {
                std::printf("Comment:\n");
                std::string text(comment.begin(), comment.end());
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == 0)) text.pop_back();
                size_t start = 0;
                while (start <= text.size()) {
                    size_t end = text.find('\n', start);
                    if (end == std::string::npos) end = text.size();
                    std::string line = text.substr(start, end - start);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    std::printf("  | %s\n", line.c_str());
                    start = end + 1;
                }
            }
            std::printf("\n");
        } else {
            std::printf("Volume: %s\n", name.c_str());
        }
        first = false;
        bool next_volume = false;
        while (reader.read_header() > 0) {
            if (reader.header_type() == zup::kBlockFile) {
                const zup::FileBlock& b = reader.file_block();
                if ((b.head.flags & zup::kFileSplitBefore) != 0 && !entries.empty()) {
                    entries.back().packed += b.full_pack_size;
                    entries.back().crc = b.file_crc;
                    entries.back().split = true;
                } else {
                    Listed e;
                    e.name = display_name(b);
                    e.size = b.full_unp_size;
                    e.packed = b.full_pack_size;
                    e.time = b.modification;
                    e.attributes = attribute_text(b);
                    e.crc = b.file_crc;
                    e.method = b.method;
                    e.directory = b.is_directory();
                    e.encrypted = (b.head.flags & zup::kFileEncrypted) != 0;
                    e.solid = (b.head.flags & zup::kFileSolid) != 0;
                    e.split = (b.head.flags & zup::kFileSplitAfter) != 0;
                    entries.push_back(e);
                }
            } else if (reader.header_type() == zup::kBlockEnd) {
                next_volume = (reader.end_block().head.flags & zup::kEndNextVolume) != 0;
                break;
            }
            reader.seek_to_next();
        }
        if (!reader.is_open() || !next_volume) break;
        zup::next_volume_name(name, (main_flags & zup::kMainNewNumbering) == 0);
    }
    print_entries(entries);
    return zup::exit_code();
}

}  // namespace

int main(int argc, char** argv) {
    zup::platform::set_process_args(argc, argv);
    const Args args = parse_args(argc, argv);

    zup::RunState& state = zup::run_state();
    state.module_path = args.archive;
    ToolFrontend frontend(state, args.command == 't');
    zup::set_frontend(&frontend);
    zup::init_dbcs_table();
    zup::crc32_build_table();
    zup::set_archive_keep_alive(zup::check_cancel_and_pump);
    zup::reset_exit_code();

    zup::ExtractOptions options;
    options.command = args.command == 'x' ? 'X' : 'T';
    options.masks.push_back("*");
    options.archive_names.emplace_back(args.archive, std::u16string());
    options.overwrite_mode = args.overwrite_mode;
    if (args.has_password) {
        options.archive_password = args.password;
        state.password = args.password;
    }
    if (!args.dest.empty()) {
        // Folders are created at each '\'.
        std::string dest = args.dest;
        zup::slashes_to_backslashes(dest);
        if (dest.back() != '\\') dest += '\\';
        zup::create_path(dest, {}, false);
        options.dest_path = dest;
    }

    int code;
    if (args.command == 'l') {
        code = list_archive(args, options);
    } else {
        state.extracting = true;
        zup::Extractor extractor(options);
        extractor.extract_all();
        state.extracting = false;
        if (zup::exit_code() == 0 && state.run_status != zup::RunStatus::running) zup::set_exit_code(zup::kExitUserBreak);
        code = zup::exit_code();
        if (args.command == 't' && code == 0) std::printf("All OK: %u files\n", extractor.files_done());
    }
    options.wipe();
    zup::wipe_password(state);
    zup::key_cache().clear();
    zup::set_frontend(nullptr);
    return code;
}
