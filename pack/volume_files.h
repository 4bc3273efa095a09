// The files a set of volumes is written to: temporary files beside the output that get their
// names once the set is complete (the first volume's name depends on how many there are), so
// that a failed or interrupted run leaves nothing half-written behind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "pack/packer.h"

namespace zup {

// The file names of the volumes: the first is output itself, except that new numbering gives it
// a ".part1" before the extension when its name has no volume number. Each later name follows
// from the one before as the extractor derives it.
std::vector<std::string> volume_file_names(const std::string& output, size_t count, bool old_names);

// Ctrl-C (or a kill) while packing: the files named to remove_on_interrupt so far (the
// temporary volumes, a copy being signed) are removed before the process ends as the signal would
// end it, after the program run_with_input runs (the signer) has ended. Installs the handlers.
void remove_outputs_on_interrupt();
// A file to remove should the run be interrupted from now on.
void remove_on_interrupt(const std::string& name);
// The run is done: an interruption from here on removes nothing.
void keep_outputs_on_interrupt();

class VolumeFiles : public PackOutput {
public:
    explicit VolumeFiles(const std::string& output) : output_(output) {}
    ~VolumeFiles() override { discard(); }

    bool begin_volume(size_t index) override;
    bool write(const uint8_t* data, size_t size) override;
    bool end_volume() override;

    // The file that could not be written and why ("cannot write PATH: reason"); empty when every
    // write succeeded.
    const std::string& failure() const { return failure_; }

    // Gives the volumes their names.
    bool commit(bool old_names, std::string& error);
    // Removes the temporary files.
    void discard();

    const std::vector<std::string>& names() const { return names_; }
    uint64_t written() const { return written_; }

private:
    // Records the failing file and the system's reason; always false.
    bool failed();

    std::string output_;
    std::vector<std::string> temporary_;
    std::vector<std::string> names_;
    std::ofstream out_;
    uint64_t written_ = 0;
    std::string failure_;
};

}  // namespace zup
