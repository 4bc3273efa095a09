#pragma once

namespace zup {

class ArchiveReader;
class DataPipe;

// Closes the current volume and opens the next (asking where it is when it is missing), checks
// it and puts the reader on the right block. With a pipe, the pipe continues the current entry's
// data there. False when no next volume could be had (the previous one is open again).
bool switch_volume(ArchiveReader& reader, DataPipe* pipe, char command);

}  // namespace zup
