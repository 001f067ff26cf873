// The signed file is written to a temporary file beside the target and moved over the target
// only when it is complete, so a failure never leaves a partial file or spoils an existing one.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <thread>

namespace pades_core::engine {

class AtomicOutput {
 public:
  // Creates the temporary file in the target's folder (where a symbolic link as target points).
  // A replaced target keeps its permission bits. Throws PdfSigningError when it cannot.
  explicit AtomicOutput(std::string target);
  // Removes the temporary file unless commit() succeeded. Never throws.
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  void write(std::span<const unsigned char> bytes);
  void write(std::string_view bytes);
  // Bytes written so far.
  unsigned long long size() const { return size_; }
  // Flushes the data so far; the temporary file then holds every written byte (for a reader
  // that opens temp_path(), e.g. to append a further update).
  void flush();
  // The last byte is written: flush(), and the sync to disk runs on a thread of its own while
  // the caller goes on (the read-back, say), so commit() has less or nothing to wait for.
  // Nothing may be written after it.
  void finish_writing();
  // Whether commit() also syncs the folder (the move is durable when it returns), or leaves
  // that to a caller that moves several outputs into one folder and syncs it once
  // (sync_folder(folder())).
  enum class FolderSync { Now, ByCaller };
  // Flushes, syncs to disk (or waits for the sync that finish_writing() started) and renames
  // over the target. Throws PdfSigningError on failure.
  void commit(FolderSync folder_sync = FolderSync::Now);
  const std::string& temp_path() const { return temp_path_; }
  // The folder the output goes into (a UTF-8 path).
  std::string folder() const;

 private:
  std::string target_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
  unsigned long long size_ = 0;
  // Large outputs are handed to the disk as they are written, not all at the final sync.
  static constexpr unsigned long long kWritebackStep = 8ull << 20;
  unsigned long long written_back_ = 0;
  std::thread sync_;
  bool finished_ = false;
  bool synced_ = false;
  int sync_error_ = 0;
  bool committed_ = false;
};

}  // namespace pades_core::engine
