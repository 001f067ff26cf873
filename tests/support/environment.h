// Setting an environment variable for the rest of a test, with a UTF-8 value on every system
// (on Windows through the wide-character environment, as the program reads it).
#pragma once

#include <optional>
#include <string>

namespace velmora_test {

// Sets `name` to `value`, or removes it when there is none.
void set_environment(const std::string& name, const std::optional<std::string>& value);

// Sets a variable for as long as it lives, then puts the earlier value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace velmora_test
