// The forwarding PKCS#11 module in front of the test environment's SoftHSM2 token: it writes
// every C_Login to a log ("login USER_TYPE PIN_LENGTH", one line each) and can add token flags
// (VELMORA_FORWARD_FLAGS) or behave as a PIN pad (VELMORA_FORWARD_PINPAD). A test class derived
// from ForwardedTokenTest starts with it pointed at SoftHSM2, a fresh login log and nothing
// added, and leaves nothing added behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace velmora_test {

inline std::string forwarding_module() {
  const char* path = std::getenv("VELMORA_FORWARDING_MODULE");
  if (!path || !*path) ADD_FAILURE() << "VELMORA_FORWARDING_MODULE is not set";
  return path ? path : "";
}

inline std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ForwardedTokenTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMORA_FORWARD_MODULE", fixture("SOFTHSM_MODULE").c_str(), 1);
    setenv("VELMORA_FORWARD_LOG", log_.c_str(), 1);
    unsetenv("VELMORA_FORWARD_FLAGS");
    unsetenv("VELMORA_FORWARD_PINPAD");
  }
  void TearDown() override {
    unsetenv("VELMORA_FORWARD_LOG");
    unsetenv("VELMORA_FORWARD_FLAGS");
    unsetenv("VELMORA_FORWARD_PINPAD");
  }

  // The C_Login calls so far.
  std::vector<std::string> logins() const { return lines_of(log_); }

  TempDir dir_;
  std::string log_ = dir_.file("logins.txt");
};

}  // namespace velmora_test
