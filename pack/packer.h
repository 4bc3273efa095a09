// The packer behind zup-pack: turns a list of files and folders into an archive (or the volumes
// of a set), optionally behind a self-extractor stub. The caller supplies the bytes of each file
// (read in pieces), where the volumes go and the random bytes for salts.
//
// Memory does not grow with the input: files are read in pieces, each worker thread holds one
// compressor (window, match finder or PPM model) and a bounded buffer of packed bytes, and packed
// data beyond that waits in a temporary file until the writer, which lays the files out in
// their order, takes it. The archive is the same whatever the number of threads.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/secret.h"

namespace zup {

// kAuto: every file that looks like text; kBudget: the text where PPM saves the most per time it
// adds to decoding, within a budget (pack/ppm_choice.h).
enum class PpmMode { kOff, kOn, kAuto, kBudget };

struct PackItem {
    // Stored name: UTF-8, '\' between components, relative to the input it came from.
    std::string name;
    bool directory = false;
    // UTC ticks (100 ns since 1601); 0 when unknown.
    uint64_t modification = 0;
    // Windows attribute bits: 0x01 read-only, 0x10 directory, 0x20 archive.
    uint32_t attributes = 0;
    // Not 0: the entry comes from a Unix system and this is its st_mode (type and permission
    // bits), stored as the attributes of a host-Unix entry.
    uint32_t unix_mode = 0;
    // Where the caller finds the data (passed back to the loader).
    std::string source;
    // The size found when the inputs were collected, for the progress figures only (0: unknown).
    uint64_t size = 0;
};

struct PackOptions {
    // 0 stored, 1 fastest .. 5 best.
    int level = 3;
    PpmMode ppm = PpmMode::kOff;
    bool solid = false;
    bool filters = true;
    // File data is enciphered when there is a password (not null, not empty); with
    // encrypt_headers the headers are too. The caller owns it; the packer only reads it.
    const Secret* password = nullptr;
    bool encrypt_headers = false;
    bool has_comment = false;
    std::string comment;  // UTF-8
    // Bytes of archive per volume (the stub comes on top); 0: one file.
    uint64_t volume_size = 0;
    // Volume numbering name.zup, name.z00 .. instead of name.part1.zup, name.part2.zup ..
    bool old_names = false;
    // A self-extractor's program image, written before the first volume.
    std::vector<uint8_t> stub;
    // PPM order and memory; 0 takes the level's choice.
    int ppm_order = 0;
    int ppm_memory_mib = 0;
    // Shortest long-range repeat (32-287) a PPM stream sends as a match; 0 takes the level's
    // choice.
    uint32_t ppm_min_match = 0;
    // Worker threads that pack files (or the independent streams of a solid archive) side by
    // side; 0: one per processor.
    int threads = 0;
    // Decode every packed file again with the self-extractor's decoder and compare its CRC
    // before the archive is finished.
    bool verify = true;

    bool has_password() const { return password != nullptr && !password->empty(); }
};

constexpr uint64_t kMinVolumeSize = 1024;

using PackLoader = std::function<bool(const PackItem& item, std::vector<uint8_t>& data)>;

// One input file, read from its start in pieces.
class PackInput {
public:
    virtual ~PackInput() = default;
    // Up to size bytes; got is 0 at the end. False on a read error.
    virtual bool read(uint8_t* buffer, size_t size, size_t& got) = 0;
};
// Opens an input (null when it cannot be read). Called from the worker threads, several at a
// time, and more than once for one item (a file that does not shrink is read again to be stored).
using PackOpener = std::function<std::unique_ptr<PackInput>(const PackItem& item)>;

// Where the volumes go as they are made: begin_volume(0), bytes, end_volume(), begin_volume(1) ...
class PackOutput {
public:
    virtual ~PackOutput() = default;
    virtual bool begin_volume(size_t index) = 0;
    virtual bool write(const uint8_t* data, size_t size) = 0;
    virtual bool end_volume() = 0;
};
using PackRandom = std::function<void(uint8_t* bytes, size_t count)>;
// Bytes of input done so far and in all.
using PackProgress = std::function<void(uint64_t done, uint64_t total)>;

struct PackStats {
    uint64_t files = 0;
    uint64_t folders = 0;
    uint64_t unpacked = 0;
    uint64_t packed = 0;  // packed data, headers not counted
    uint64_t ppm_files = 0;
    uint64_t filtered_files = 0;
};

struct PackResult {
    std::vector<std::vector<uint8_t>> volumes;
    PackStats stats;
    std::string error;  // why pack_archive failed
};

// Packs into volumes held in memory (result.volumes), each file loaded whole.
bool pack_archive(const std::vector<PackItem>& items, const PackOptions& options, const PackLoader& load,
                  const PackRandom& random, const PackProgress& progress, PackResult& result);

// Packs as a stream: inputs read in pieces, volumes handed to output as they are made. False
// with error set when packing failed; output may then hold part of a volume.
bool pack_archive_stream(const std::vector<PackItem>& items, const PackOptions& options, const PackOpener& open,
                         PackOutput& output, const PackRandom& random, const PackProgress& progress,
                         PackStats& stats, std::string& error);

// The worker threads options.threads asks for (0: one per processor).
int pack_thread_count(const PackOptions& options);

}  // namespace zup
