#include "secret_prompt.h"

#include <openssl/crypto.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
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

// The terminal's settings while echo is off, for the signal handler below.
termios g_saved_terminal{};
volatile sig_atomic_t g_echo_off = 0;

// Ctrl-C (or a termination) during the prompt: give the terminal its echo back, then end as
// the signal would have. tcsetattr and raise are safe in a signal handler.
extern "C" void restore_echo_and_reraise(int signal_number) {
  if (g_echo_off) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

class EchoOff {
 public:
  EchoOff() {
    ok_ = tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0;
    if (ok_) {
      old_int_ = std::signal(SIGINT, restore_echo_and_reraise);
      old_term_ = std::signal(SIGTERM, restore_echo_and_reraise);
      old_hup_ = std::signal(SIGHUP, restore_echo_and_reraise);
      termios quiet = g_saved_terminal;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      g_echo_off = 1;
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
  }
  ~EchoOff() {
    if (!ok_) return;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
    g_echo_off = 0;
    std::signal(SIGINT, old_int_);
    std::signal(SIGTERM, old_term_);
    std::signal(SIGHUP, old_hup_);
  }

 private:
  bool ok_ = false;
  void (*old_int_)(int) = SIG_DFL;
  void (*old_term_)(int) = SIG_DFL;
  void (*old_hup_)(int) = SIG_DFL;
};

#endif

}  // namespace

std::optional<std::string> take_env_secret(const char* env_name) {
  char* value = std::getenv(env_name);
  if (!value) return std::nullopt;
  std::string secret(value);
  // The environment is readable by others on some systems (/proc/PID/environ): no copy stays.
  if (*value) OPENSSL_cleanse(value, std::strlen(value));
#if defined(_WIN32)
  _putenv_s(env_name, "");
#else
  unsetenv(env_name);
#endif
  return secret;
}

std::string read_secret(const char* env_name, const std::string& prompt) {
  if (auto value = take_env_secret(env_name)) return std::move(*value);
  return prompt_secret(prompt);
}

std::string prompt_secret(const std::string& prompt) {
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
