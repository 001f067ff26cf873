// Access to the test environment that tests/fixtures/start.sh brings up: values from
// $VELMORA_FIXTURE_DIR/fixture.env, test data files, and running outside tools.
#pragma once

#include <string>
#include <vector>

namespace velmora_test {

// A value of fixture.env (e.g. "TSA_URL"); fails the test loudly when it is missing.
std::string fixture(const std::string& key);
// The fixture folder.
std::string fixture_dir();
// A file under tests/data.
std::string data_file(const std::string& name);
// The folder of the built executables (velmora-sign).
std::string bin_dir();

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};
// Runs argv directly (no shell) and collects its output.
CommandResult run_command(const std::vector<std::string>& argv);

// A fresh empty temporary folder, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace velmora_test
