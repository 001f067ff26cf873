// A signing stopped through SignConfig::cancel: before it starts, and while it waits for a
// time-stamp authority that takes the request and never answers. Either way it throws
// SigningCancelled and leaves no file behind.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>

#include "pades_core/pades_core.h"
#include "signing_checks.h"
#include "support/fixture.h"
#include "support/key_sources.h"
#include "support/silent_server.h"

using namespace pades_core;
using namespace velmora_test;

namespace {

SignConfig bt(const std::string& tsa) {
  SignConfig s;
  s.pades_level = "B-T";
  s.tsa_url = tsa;
  s.visible = false;
  s.cancel = std::make_shared<std::atomic<bool>>(false);
  return s;
}

}  // namespace

TEST(SignCancel, FlagSetBeforeTheStartSignsNothing) {
  for (const char* level : {"B-B", "B-T", "B-LTA"}) {
    TempDir dir;
    SignConfig s = bt(fixture("TSA_URL"));
    s.pades_level = level;
    s.cancel->store(true);
    try {
      sign_pdf(data_file("classic.pdf"), dir.file("signed.pdf"), p12_rsa(), s);
      ADD_FAILURE() << level << ": the signing was not stopped";
    } catch (const SigningCancelled& e) {
      EXPECT_EQ(error_text(e), "SigningCancelled: Potpisivanje je prekinuto.");
    }
    EXPECT_TRUE(files_in(dir.path()).empty()) << level;
  }
}

TEST(SignCancel, FlagEndsTheWaitForASilentTsa) {
  SilentServer tsa;
  ASSERT_TRUE(tsa.ok());
  TempDir dir;
  const std::string input = data_file("classic.pdf");
  const std::string before = read_file(input);
  SignConfig s = bt(tsa.url());
  s.network_timeout_s = 3600;  // only the flag can end this wait
  auto signing = std::async(std::launch::async, [&] {
    try {
      sign_pdf(input, dir.file("signed.pdf"), p12_rsa(), s);
      return std::string("signed");
    } catch (const std::exception& e) {
      return error_text(e);
    }
  });
  const bool seen = tsa.wait_for_request();
  s.cancel->store(true);  // also when the request never came, so the signing thread ends
  ASSERT_TRUE(seen);
  EXPECT_EQ(signing.get(), "SigningCancelled: Potpisivanje je prekinuto.");
  EXPECT_TRUE(files_in(dir.path()).empty());
  EXPECT_EQ(read_file(input), before);
}
