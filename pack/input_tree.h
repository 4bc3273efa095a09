// zup-pack's inputs turned into the entries to pack: which name each file and folder is stored
// under, the names that cannot be stored, two inputs that would give the same name, and
// symbolic links.
//
// Stored names: an input folder is stored under its own name with its contents below it
// ("a" gives a, a\x.txt); an input that ends in a separator, "." or ".." stores only what the
// folder holds ("a/" gives x.txt), as rsync does; a file is stored under its own name.
#pragma once
#include <string>
#include <vector>

#include "pack/packer.h"

namespace zup {

struct InputOptions {
    // Leave out, with a warning, the files whose names cannot be stored, instead of failing.
    bool skip_bad_names = false;
    // Store nothing for symbolic links instead of what they point to.
    bool skip_links = false;
    // Record the Unix type and permission bits of every entry (PackItem::unix_mode).
    bool unix_modes = false;
    // Entries whose stored names match one of these patterns are left out, and so is what an
    // excluded folder holds (pack/input_select.h).
    std::vector<std::string> excludes;
    // Not 0: every entry gets this modification time (UTC ticks).
    uint64_t fixed_time = 0;
    // Not 0: times later than this become this time (SOURCE_DATE_EPOCH).
    uint64_t clamp_time = 0;
    // Permission bits 0755 for folders and files with any execute bit, else 0644; nothing
    // read-only. The same tree then packs the same whatever the umask it was made under.
    bool normalize_modes = false;
};

struct InputResult {
    std::vector<PackItem> items;
    // One line per entry left out; the run still succeeds.
    std::vector<std::string> warnings;
    // Some entry was left out that the options did not ask to leave out (a broken link, a
    // device): the run ends with a warning exit code.
    bool incomplete = false;
    // Why collecting failed, and the exit code for it.
    std::string error;
    int exit_code = 0;
};

// Inputs are paths in UTF-8. False (with result.error) when an input is missing or unreadable,
// a name cannot be stored (without skip_bad_names) or two entries would get the same name.
bool collect_inputs(const std::vector<std::string>& inputs, const InputOptions& options, InputResult& result);

// Why one component of a name (UTF-8 bytes as the system gave them) cannot be stored as it is;
// empty when it can. The whole stored name is checked by stored_name_problem.
std::string name_component_problem(const std::string& component);

}  // namespace zup
