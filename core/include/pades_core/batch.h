// Many documents signed with one key: the key is made once (one PKCS#11 session, one login),
// and the validation data of B-LT and B-LTA is fetched once per certificate for the series.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "pades_core/records.h"

namespace pades_core {

// What became of one document of a series.
struct BatchFileResult {
  std::string input_path;
  std::string output_path;
  bool ok = false;                    // signed: the output is complete and read back
  std::vector<std::string> warnings;  // of a signing that succeeded (as SignResult's)
  std::string error_kind;             // the failure's kind name ("SigningCancelled" when the
                                      // series stopped before the document), empty when ok
  std::string error;                  // "Kind: message" (error_text), empty when ok
  std::string diagnostic;             // full_diagnostic of the failure, for the log file only
};

struct BatchOptions {
  // Documents worked on at once: their reading, copying, hashing and writing overlap, while the
  // key signs one at a time. 0: as many as the machine has cores.
  int jobs = 1;
  // Told when a document begins (its index from 0, the count, its input path) and when it is
  // done. Called from the series' threads, one call at a time; they must not throw.
  std::function<void(std::size_t index, std::size_t count, const std::string& input_path)>
      started{};
  std::function<void(std::size_t index, const BatchFileResult& result)> finished{};
  // Set to true from any thread: the documents under way are finished, no further one begins;
  // those not begun are reported as SigningCancelled. (SignConfig::cancel stops at once.)
  const std::atomic<bool>* stop_after_current = nullptr;
  // The name of an empty signature field: a document that has it is signed into it (where its
  // widget stands); the others get the placement of the SignConfig. Empty: not looked for.
  std::string field_if_present{};
};

// Signs inputs[i] into outputs[i] for every i, each document on its own: a failure leaves no
// output for it and the series goes on with the next. The records are as for sign_pdf; a key
// that demands its own PIN for each signature asks for it through cert.ask_signature_pin once
// per document. Returns one result per input, in the order given. Throws (and signs nothing)
// when the configuration is unusable, when the lists differ in length or when the key cannot be
// made (module, token, PIN, PKCS#12 password).
std::vector<BatchFileResult> sign_many(const std::vector<std::string>& inputs,
                                       const std::vector<std::string>& outputs,
                                       const CertConfig& cert, const SignConfig& sign,
                                       const BatchOptions& options = {});

}  // namespace pades_core
