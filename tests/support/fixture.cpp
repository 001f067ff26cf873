/*
 * Gives tests their settings, files, temporary folders and child processes. Folder locations come
 * from environment variables, and key/value settings from fixture.env, parsed on first use and
 * kept for the process. Commands run to completion with stdout and stderr merged into one string.
 * The file helpers take paths as UTF-8 text and convert them before touching the disk.
 */
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <cstdio>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace velmora_test {

namespace {

// Going through u8string marks the bytes as UTF-8; a plain narrow string would be read in the
// local code page on Windows.
std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string env_or_fail(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v)
    throw std::runtime_error(std::string(name) + " is not set: run the tests with ctest");
  return v;
}

const std::map<std::string, std::string>& fixture_values() {
  static std::map<std::string, std::string> values;
  static std::once_flag once;
  // If parsing throws, the flag stays unset, so the next call tries again.
  std::call_once(once, [] {
    std::ifstream in(fixture_dir() + "/fixture.env");
    if (!in) throw std::runtime_error("fixture.env missing in " + fixture_dir());
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      // Splits at the first '=', so A='x=y' stores x=y under A; a repeated key keeps its last
      // value.
      if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      // The size test keeps a lone quote from counting as both the opening and the closing one.
      if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        value = value.substr(1, value.size() - 2);
      values[line.substr(0, eq)] = value;
    }
  });
  return values;
}

}  // namespace

std::string fixture_dir() { return env_or_fail("VELMORA_FIXTURE_DIR"); }

std::string fixture(const std::string& key) {
  const auto& values = fixture_values();
  auto it = values.find(key);
  if (it == values.end()) throw std::runtime_error("fixture.env has no " + key);
  return it->second;
}

std::string data_file(const std::string& name) {
  return env_or_fail("VELMORA_TEST_DATA") + "/" + name;
}

std::string bin_dir() { return env_or_fail("VELMORA_BIN_DIR"); }

#ifdef _WIN32

// Through the command interpreter: the arguments are quoted for it.
CommandResult run_command(const std::vector<std::string>& argv) {
  CommandResult result;
  std::wstring line;
  for (const auto& a : argv) {
    const std::wstring wide = path_of(a).wstring();
    line += L"\"" + wide + L"\" ";
  }
  // The interpreter strips the outermost pair of quotes, leaving "qpdf" "a.pdf" 2>&1 with each
  // argument still quoted.
  line = L"\"" + line + L"2>&1\"";
  std::FILE* pipe = _wpopen(line.c_str(), L"rb");
  if (!pipe) return result;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) result.output.append(buf.data(), n);
  result.exit_code = _pclose(pipe);
  return result;
}

#else

CommandResult run_command(const std::vector<std::string>& argv) {
  CommandResult result;
  int pipefd[2];
  if (pipe(pipefd) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails; _exit skips the exit handlers and buffered output copied
    // from the parent.
    _exit(127);
  }
  // While the parent holds a write end, read would never report end of file.
  close(pipefd[1]);
  std::array<char, 4096> buf;
  ssize_t n;
  while ((n = read(pipefd[0], buf.data(), buf.size())) > 0) result.output.append(buf.data(), n);
  close(pipefd[0]);
  int status = 0;
  // Waiting comes after draining the pipe, since a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

#endif

TempDir::TempDir() {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "velmora-test-%08x", static_cast<unsigned>(random()));
    // create_directory is false for a folder that exists already: another name then.
    if (std::filesystem::create_directory(base / name)) {
      const std::u8string text = (base / name).generic_u8string();
      path_.assign(text.begin(), text.end());
    }
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_of(path_), ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path_of(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path_of(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace velmora_test
