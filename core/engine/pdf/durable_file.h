// The platform's calls that make a finished file durable and put it in place: syncing a file
// to disk, hinting early write-back, and replacing the target by the finished file.
#pragma once

#include <cstdio>
#include <string>

namespace pades_core::engine {

// Writes the file's data through to the disk (fsync; FlushFileBuffers on Windows).
bool sync_file(std::FILE* file);

// Asks the system to start writing the range [from, from + length) to disk now, without
// waiting (length 0: to the end of the file). A hint only; nothing happens where there is none.
void start_writeback(std::FILE* file, unsigned long long from, unsigned long long length);

// Moves the closed file `from` over `to` in one step, replacing an existing `to`, and makes
// the move itself durable (MoveFileExW with write-through on Windows, rename and a sync of the
// folder elsewhere). Both are UTF-8 paths. Returns an empty text, or the system's reason.
std::string replace_file(const std::string& from, const std::string& to);

// replace_file without the sync of the folder, for a caller that moves several files into one
// folder and then syncs it once (sync_folder). On Windows the move is durable by itself.
std::string move_file(const std::string& from, const std::string& to);

// Makes the moves into a folder (a UTF-8 path) durable; a folder that cannot be synced is not
// an error. Nothing to do on Windows.
void sync_folder(const std::string& folder);

}  // namespace pades_core::engine
