#pragma once
#include <cstddef>
#include <cstdint>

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
    // The next volume, opened in the place of the one read so far; in_place: under the name the
    // set's numbering gives it beside the one before (not a name the user gave).
    void next_volume(ArchiveReader& reader, bool in_place);
    uint64_t total() const { return total_; }
    // At position in the volume being read.
    uint64_t done(int64_t position) const;

private:
    // The current volume's own figures; with walk, the volumes after it are looked for afresh.
    void count_from(ArchiveReader& reader, bool walk);

    uint64_t before_ = 0;  // the bytes of the volumes read before this one
    uint64_t start_ = 0;   // where the archive begins in this volume
    uint64_t length_ = 0;  // this volume's file length
    uint64_t after_ = 0;   // the bytes of the volumes found after it
    size_t found_ = 0;     // how many they are
    uint64_t total_ = 0;
};

// Closes the current volume and opens the next (asking where it is when it is missing), checks
// it and puts the reader on the right block. With a pipe, the pipe continues the current entry's
// data there. The set's progress counts the new volume. False when no next volume could be had
// (the previous one is open again).
bool switch_volume(ArchiveReader& reader, DataPipe* pipe, SetProgress& progress, char command);

}  // namespace zup
