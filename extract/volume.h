#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zup {

class ArchiveReader;
class DataPipe;

// The progress bar's figures over a whole archive: a volume set counts as one run of bytes, from
// where the first volume's archive begins (a stub in front is no part of the work) to the end of
// its last volume, so that the bar fills once and ends at the set's size. The volumes not yet read
// count as far as they are found beside the one being read; one that turns up elsewhere (asked
// for) adds what follows it when it is opened.
class SetProgress {
public:
    // A lone archive or the first volume of a set, just opened.
    void first_volume(ArchiveReader& reader);
    // The next volume, opened in the place of the one read so far.
    void next_volume(ArchiveReader& reader);
    uint64_t total() const { return total_; }
    // At position in the volume being read.
    uint64_t done(int64_t position) const;

private:
    // The current volume's own figures, and the volumes found after it.
    void count_from(ArchiveReader& reader, bool found_before);

    uint64_t before_ = 0;  // the bytes of the volumes read before this one
    uint64_t start_ = 0;   // where the archive begins in this volume
    uint64_t length_ = 0;  // this volume's file length
    uint64_t total_ = 0;
    // The volumes after this one that were found, in order, with their lengths.
    std::vector<std::pair<std::string, uint64_t>> found_;
    size_t found_next_ = 0;
};

// The volumes that follow name on disk, as far as each is found, with their file lengths: the
// names the volume switch tries first (the set's own numbering, then the old one).
std::vector<std::pair<std::string, uint64_t>> volumes_after(const std::string& name, bool old_numbering);

// Closes the current volume and opens the next (asking where it is when it is missing), checks
// it and puts the reader on the right block. With a pipe, the pipe continues the current entry's
// data there. The set's progress counts the new volume. False when no next volume could be had
// (the previous one is open again).
bool switch_volume(ArchiveReader& reader, DataPipe* pipe, SetProgress& progress, char command);

}  // namespace zup
