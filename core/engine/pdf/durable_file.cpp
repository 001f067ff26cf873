/*
 * Wraps the system calls for syncing, early write-back and renaming, with one set for Windows and
 * one for the other systems. replace_file() is common to both: it moves the file and, if that
 * worked, syncs the target's folder.
 */
#include "engine/pdf/durable_file.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "engine/base/utf8_path.h"

namespace pades_core::engine {

namespace fs = std::filesystem;

#ifdef _WIN32

// Works below stdio: bytes still in the stream's buffer are not covered, so the caller must fflush
// first. The same holds for the fsync variant.
bool sync_file(std::FILE* file) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

void start_writeback(std::FILE*, unsigned long long, unsigned long long) {}

std::string move_file(const std::string& from, const std::string& to) {
  const std::wstring source = utf8_path(from).wstring();
  const std::wstring target = utf8_path(to).wstring();
  if (MoveFileExW(source.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  return std::system_category().message(static_cast<int>(GetLastError()));
}

void sync_folder(const std::string&) {}

#else

bool sync_file(std::FILE* file) { return fsync(fileno(file)) == 0; }

// The result is ignored because this only starts the writing early; durability still depends on
// sync_file().
void start_writeback(std::FILE* file, unsigned long long from, unsigned long long length) {
#ifdef __linux__
  sync_file_range(fileno(file), static_cast<off_t>(from), static_cast<off_t>(length),
                  SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)from;
  (void)length;
#endif
}

std::string move_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(utf8_path(from), utf8_path(to), ec);
  return ec ? ec.message() : std::string();
}

void sync_folder(const std::string& folder) {
  // A target without a folder part, such as "out.pdf", has an empty parent path, which stands for
  // the current directory.
  const int fd = ::open(folder.empty() ? "." : utf8_path(folder).c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    ::close(fd);
  }
}

#endif

std::string replace_file(const std::string& from, const std::string& to) {
  std::string failure = move_file(from, to);
  // Makes the move itself durable.
  if (failure.empty()) sync_folder(utf8_text(utf8_path(to).parent_path()));
  return failure;
}

}  // namespace pades_core::engine
