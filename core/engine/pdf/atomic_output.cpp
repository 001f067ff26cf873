/*
 * Collects output in a randomly named file next to the target and renames it into place at
 * commit(). Data goes through stdio, is handed to the disk in steps while writing, and is synced
 * either by commit() itself or by a thread that finish_writing() starts earlier. That thread
 * shares file_, synced_ and sync_error_ with the object, so they are read or closed only after it
 * is joined. The destructor removes whatever was not committed.
 */
#include "engine/pdf/atomic_output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "engine/base/utf8_path.h"
#include "engine/pdf/durable_file.h"
#include "engine/pdf/file_io.h"
#include "pades_core/errors.h"

namespace pades_core::engine {

namespace fs = std::filesystem;

namespace {

std::string system_error_text() { return std::strerror(errno); }

// A symbolic link as target is written where it points, so the link stays a link.
std::string resolved_target(const std::string& target) {
  std::error_code ec;
  const fs::path path = utf8_path(target);
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return target;
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec || real.empty()) return target;
  return utf8_text(real);
}

}  // namespace

AtomicOutput::AtomicOutput(std::string target) : target_(resolved_target(target)) {
  std::random_device random;
  // Only a name collision (EEXIST) is worth another random name; a different error, such as a
  // missing folder, ends the loop at once and is reported below.
  for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
    const std::string candidate_text = target_ + suffix;
    // "x": created exclusively, never an existing file.
    file_ = open_file(candidate_text, "wbx");
    if (file_)
      temp_path_ = candidate_text;
    else if (errno != EEXIST)
      break;
  }
  if (!file_)
    throw PdfSigningError("Ne mogu kreirati izlazni fajl pored '" + target_ +
                          "': " + system_error_text());
}

AtomicOutput::~AtomicOutput() {
  // The join comes first because the thread still uses file_, and destroying a joinable
  // std::thread would terminate the program.
  if (sync_.joinable()) sync_.join();
  if (file_) std::fclose(file_);
  if (!committed_ && !temp_path_.empty()) {
    std::error_code ec;
    fs::remove(utf8_path(temp_path_), ec);
  }
}

void AtomicOutput::write(std::span<const unsigned char> bytes) {
  if (bytes.empty()) return;
  if (finished_) throw PdfSigningError("Interna greška: upis u izlazni fajl nakon završetka");
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    throw PdfSigningError("Upis u izlazni fajl nije uspio: " + system_error_text());
  size_ += bytes.size();
  // With writes of 5 MiB, the second brings the pending range to 10 MiB, past the 8 MiB step, so
  // [0, 10 MiB) is handed over. The flush comes first because the system cannot write back bytes
  // that still sit in the stdio buffer.
  if (size_ - written_back_ >= kWritebackStep) {
    flush();
    start_writeback(file_, written_back_, size_ - written_back_);
    written_back_ = size_;
  }
}

void AtomicOutput::write(std::string_view bytes) {
  write(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

void AtomicOutput::flush() {
  if (std::fflush(file_) != 0)
    throw PdfSigningError("Upis u izlazni fajl nije uspio: " + system_error_text());
}

void AtomicOutput::finish_writing() {
  flush();
  finished_ = true;
  sync_ = std::thread([this] {
    synced_ = sync_file(file_);
    // errno belongs to the thread that made the call, so it is saved here for commit() to report
    // after the join.
    if (!synced_) sync_error_ = errno;
  });
}

std::string AtomicOutput::folder() const { return utf8_text(utf8_path(target_).parent_path()); }

void AtomicOutput::commit(FolderSync folder_sync) {
  if (!sync_.joinable()) {
    flush();
    synced_ = sync_file(file_);
    if (!synced_) sync_error_ = errno;
  } else {
    sync_.join();
  }
  if (!synced_)
    throw PdfSigningError("Upis u izlazni fajl nije uspio: " +
                          std::string(std::strerror(sync_error_)));
  const int closed = std::fclose(file_);
  // Cleared before the result is checked: fclose ends the stream even when it fails, and the
  // destructor must not close it again.
  file_ = nullptr;
  if (closed != 0) throw PdfSigningError("Upis u izlazni fajl nije uspio: " + system_error_text());
  std::error_code ec;
  // A replaced target keeps its permission bits; a new one gets the temporary file's.
  const fs::file_status existing = fs::status(utf8_path(target_), ec);
  if (!ec && fs::is_regular_file(existing)) {
    fs::permissions(utf8_path(temp_path_), existing.permissions(), fs::perm_options::replace, ec);
    if (ec)
      throw PdfSigningError("Ne mogu prenijeti dozvole na izlazni fajl '" + target_ +
                            "': " + ec.message());
  }
  const std::string failure = folder_sync == FolderSync::Now ? replace_file(temp_path_, target_)
                                                             : move_file(temp_path_, target_);
  if (!failure.empty())
    throw PdfSigningError("Ne mogu sačuvati izlazni fajl '" + target_ + "': " + failure);
  // Set last, so that an exception from any earlier step leaves the destructor to delete the
  // temporary file.
  committed_ = true;
}

}  // namespace pades_core::engine
