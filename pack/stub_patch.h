// Changes zup-pack makes to its copy of a stub (never to the stub file): the Linux stub's flags
// block, and the Windows stub's requested execution level in its manifest resource.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zup {

// Sets flag (support/stub_flags.h) in the Linux stub's flags block.
bool set_stub_flag(std::vector<uint8_t>& stub, size_t flag, std::string& error);

// The manifest resource (type 24) of a Windows program: its bytes' place in the file.
bool find_manifest(const std::vector<uint8_t>& image, size_t& offset, size_t& size, std::string& error);

// Makes the manifest ask for administrator rights (requireAdministrator) in place: the stubs'
// manifest keeps room for the longer level name.
bool require_administrator(std::vector<uint8_t>& stub, std::string& error);

}  // namespace zup
