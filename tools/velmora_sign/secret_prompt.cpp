#include "secret_prompt.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)

bool stdin_is_terminal() { return _isatty(_fileno(stdin)) != 0; }

// Switches echo off for as long as it lives.
class EchoOff {
 public:
  EchoOff() : handle_(GetStdHandle(STD_INPUT_HANDLE)) {
    ok_ = GetConsoleMode(handle_, &mode_) != 0;
    if (ok_) SetConsoleMode(handle_, mode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  ~EchoOff() {
    if (ok_) SetConsoleMode(handle_, mode_);
  }

 private:
  HANDLE handle_;
  DWORD mode_ = 0;
  bool ok_ = false;
};

#else

bool stdin_is_terminal() { return isatty(STDIN_FILENO) != 0; }

class EchoOff {
 public:
  EchoOff() {
    ok_ = tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (ok_) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
  }
  ~EchoOff() {
    if (ok_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }

 private:
  termios saved_{};
  bool ok_ = false;
};

#endif

}  // namespace

std::string read_secret(const char* env_name, const std::string& prompt) {
  if (const char* value = std::getenv(env_name)) return value;
  if (!stdin_is_terminal()) return {};
  std::cerr << prompt << std::flush;
  std::string secret;
  {
    EchoOff echo_off;
    std::getline(std::cin, secret);
  }
  std::cerr << "\n";
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  return secret;
}

void wipe_secret(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}
