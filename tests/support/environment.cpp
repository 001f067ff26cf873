/*
 * Reads or changes the process environment for tests: a scoped object saves the current value,
 * sets its own, and restores the saved one on destruction through the same setter.
 */
#include "support/environment.h"

#include <cstdlib>
#include <filesystem>

#include "engine/base/utf8_path.h"

namespace velmora_test {

void set_environment(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  const std::wstring wide_name = pades_core::engine::utf8_path(name).wstring();
  const std::wstring wide_value = value ? pades_core::engine::utf8_path(*value).wstring() : L"";
  // An empty value removes the variable on Windows.
  _wputenv_s(wide_name.c_str(), wide_value.c_str());
#else
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
#endif
}

// The old value must be read before the body overwrites it; an empty saved_ makes the destructor
// remove the variable.
ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), saved_(pades_core::engine::environment_text(name_.c_str())) {
  set_environment(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { set_environment(name_, saved_); }

}  // namespace velmora_test
