// One module used from two threads at once, as the window's token listing and the signing
// thread do: every listing is complete, every signature verifies, nothing crashes, and no
// session stays open.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "pades_core/tokens.h"
#include "src/signer_factory.h"
#include "support/fixture.h"
#include "support/token_sessions.h"

namespace {

using velmora_test::fixture;

// Rounds for each thread; two signing threads make 600 signatures in total, the listing thread 300
// listings.
constexpr int ROUNDS = 300;

// Returns a bool instead of using assertions, because it runs on the worker threads. The context
// is created for each call, so the threads share none.
bool verifies(X509* cert, const std::vector<unsigned char>& data,
              const std::vector<unsigned char>& signature) {
  pades_core::engine::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(cert)) ==
             1 &&
         EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(),
                          data.size()) == 1;
}

// Collects messages from the worker threads; the main thread turns them into test failures once
// all have been joined.
struct Failures {
  std::mutex mutex;
  std::vector<std::string> texts;
  void add(const std::string& text) {
    std::lock_guard lock(mutex);
    // Keeps the first ten texts and drops the rest. Dropped failures still show, because the
    // success counts then fall short.
    if (texts.size() < 10) texts.push_back(text);
  }
};

// Exceptions are caught here because one leaving a thread function would terminate the whole
// process. An exception ends the remaining rounds of this thread, and built is destroyed on the
// way out, before the thread ends.
void sign_rounds(const std::string& label_key, const std::string& pin_key, Failures& failures,
                 std::atomic<int>& signed_count) {
  try {
    auto built = pades_core::build_signer({.mode = "pkcs11",
                                           .pkcs11_lib = fixture("SOFTHSM_MODULE"),
                                           .token_label = fixture(label_key),
                                           .user_pin = fixture(pin_key),
                                           .cert_id_hex = "01"});
    for (int i = 0; i < ROUNDS; ++i) {
      const std::string text = "dokument " + std::to_string(i);
      const std::vector<unsigned char> data(text.begin(), text.end());
      if (!verifies(built.signer->certificate(), data, built.signer->sign_sha256(data)))
        failures.add(label_key + ": signature " + std::to_string(i) + " does not verify");
      else
        ++signed_count;
    }
  } catch (const std::exception& e) {
    failures.add(label_key + ": " + e.what());
  }
}

TEST(SignerStress, ListingWhileSigningOnTheSameModule) {
  const std::string module = fixture("SOFTHSM_MODULE");
  const std::string main_label = fixture("TOKEN_MAIN_LABEL");
  Failures failures;
  std::atomic<int> signed_count{0}, listed_count{0};

  // std::thread copies its arguments, so the shared objects are passed with std::ref. They live in
  // the test body and remain valid until the joins.
  std::thread rsa(sign_rounds, "TOKEN_MAIN_LABEL", "TOKEN_MAIN_PIN", std::ref(failures),
                  std::ref(signed_count));
  std::thread ec(sign_rounds, "TOKEN_EC_LABEL", "TOKEN_EC_PIN", std::ref(failures),
                 std::ref(signed_count));
  std::thread lister([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      // Caught inside the loop, so one failed listing does not stop the later ones.
      try {
        // With and without PIN on the token that is signing, and the slot list.
        const auto certs = pades_core::list_pkcs11_certs(
            module, main_label, i % 2 ? fixture("TOKEN_MAIN_PIN") : std::string());
        const auto slots = pades_core::list_pkcs11_slots(module);
        // Two certificates are expected in odd rounds with the PIN and in even rounds without it,
        // so a listing must not depend on the login.
        if (certs.size() != 2 || slots.size() < 5)
          failures.add("listing " + std::to_string(i) + " found " + std::to_string(certs.size()) +
                       " certificates");
        else
          ++listed_count;
      } catch (const std::exception& e) {
        failures.add("listing " + std::to_string(i) + ": " + e.what());
      }
    }
  });
  // After the three joins the texts can be read without taking the mutex.
  rsa.join();
  ec.join();
  lister.join();

  for (const auto& text : failures.texts) ADD_FAILURE() << text;
  EXPECT_EQ(signed_count.load(), 2 * ROUNDS);
  EXPECT_EQ(listed_count.load(), ROUNDS);
  for (const char* key : {"TOKEN_MAIN_LABEL", "TOKEN_EC_LABEL"})
    EXPECT_EQ(velmora_test::open_session_count(module, velmora_test::slot_of(module, fixture(key))),
              0)
        << key;
}

}  // namespace
