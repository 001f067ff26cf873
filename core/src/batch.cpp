/*
 * Signs a series of PDFs with a key that is built once, and returns one result per input, in input
 * order. The calling thread and its helpers draw indexes from a shared counter, sign each document
 * and hand its output to a committer, whose callback settles the result. A document's failure
 * stays in its own result, while a failure in the shared preparation is thrown before any document
 * starts. The threads and callbacks use locals of sign_many by reference, so the helpers are
 * joined and the committer finished before it returns.
 */
#include "pades_core/batch.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "engine/base/utf8_path.h"
#include "engine/keys/serialized_signer.h"
#include "engine/net/validation_cache.h"
#include "pades_core/errors.h"
#include "pades_core/signature_fields.h"
#include "src/output_committer.h"
#include "src/pipeline.h"
#include "src/stamp.h"

namespace pades_core {

namespace {

// The same file however the path is spelled (relative, "..", links of existing folders).
std::string path_key(const std::string& path) {
  std::error_code ec;
  // Links are resolved in the part of the path that exists and the rest is only normalised, so an
  // output not yet written gets a key too. If that fails, the next line works on the text of the
  // path alone.
  std::filesystem::path full = std::filesystem::weakly_canonical(engine::utf8_path(path), ec);
  if (ec) full = std::filesystem::absolute(engine::utf8_path(path), ec).lexically_normal();
  const std::u8string text = full.generic_u8string();
  return std::string(text.begin(), text.end());
}

void fail(BatchFileResult& result, const std::exception& e) {
  result.ok = false;
  // Signing may have stored warnings before the commit failed; a failed result keeps only its
  // error.
  result.warnings.clear();
  if (auto* own = dynamic_cast<const Error*>(&e))
    result.error_kind = own->kind();
  else
    result.error_kind = "RuntimeError";
  result.error = error_text(e);
  result.diagnostic = full_diagnostic(e);
}

// Outputs that would overwrite an input of the series or another document's output.
std::vector<std::string> clashes(const std::vector<std::string>& inputs,
                                 const std::vector<std::string>& outputs) {
  std::set<std::string> input_keys;
  for (const auto& input : inputs) input_keys.insert(path_key(input));
  std::set<std::string> seen;
  std::vector<std::string> why(outputs.size());
  // All input keys are known by now, so an output that hits a later input is found too. Of equal
  // outputs the first stays allowed: a.pdf, b.pdf, a.pdf gives a reason to index 2 alone.
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string key = path_key(outputs[i]);
    if (input_keys.contains(key))
      why[i] = "Izlazni fajl '" + outputs[i] +
               "' je jedan od ulaznih PDF-ova ove serije; potpisana kopija se čuva pod drugim "
               "imenom.";
    else if (!seen.insert(key).second)
      why[i] = "Izlazni fajl '" + outputs[i] + "' je već izlaz drugog dokumenta ove serije.";
  }
  return why;
}

bool has_empty_field(const std::string& input, const std::string& name,
                     const std::string& password) {
  // Without a field name there is nothing to look up in the PDF.
  if (name.empty()) return false;
  for (const EmptySignatureField& field : empty_signature_fields(input, password))
    if (field.name == name) return true;
  return false;
}

}  // namespace

std::vector<BatchFileResult> sign_many(const std::vector<std::string>& inputs,
                                       const std::vector<std::string>& outputs,
                                       const CertConfig& cert, const SignConfig& sign,
                                       const BatchOptions& options) {
  if (inputs.size() != outputs.size())
    throw ConfigError("Broj izlaznih fajlova (" + std::to_string(outputs.size()) +
                      ") nije jednak broju ulaznih (" + std::to_string(inputs.size()) + ").");
  std::vector<BatchFileResult> results(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    results[i].input_path = inputs[i];
    results[i].output_path = outputs[i];
  }
  if (inputs.empty()) return results;

  int jobs = options.jobs > 0 ? options.jobs
                              : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Never more threads than documents: 8 jobs for 3 inputs become 3, the caller and two helpers.
  jobs = static_cast<int>(std::min<size_t>(static_cast<size_t>(jobs), inputs.size()));
  SigningPlan plan = _plan_signing(sign);
  // Documents signed side by side keep the cores busy already: each copies its input after
  // reading it, on its own thread.
  plan.copy_while_reading = jobs == 1;
  const std::vector<std::string> clash = clashes(inputs, outputs);
  // A cancel seen here throws for the whole series, before the key is built; once the loop runs,
  // it is recorded document by document.
  if (sign.cancel && sign.cancel->load()) throw SigningCancelled("Potpisivanje je prekinuto.");
  BuiltSigner built = build_signer(cert);
  // Locals are destroyed in reverse order, so the helpers and the committer are gone before this
  // one, even when an exception leaves the function.
  CloseAtEnd close_at_end{built};
  engine::SerializedSigner key(*built.signer);
  const std::optional<engine::StampStyle> stamp = _plan_stamp(key, sign, plan);
  // Documents that have the named empty field are signed into it, visibly where it stands.
  SigningPlan field_plan = plan;
  field_plan.into_existing = true;
  field_plan.field_name = options.field_if_present;
  std::optional<engine::StampStyle> field_stamp;
  if (!options.field_if_present.empty()) field_stamp = _build_stamp_style(key, sign);
  auto cache = plan.needs.validation_data ? std::make_shared<engine::ValidationCache>() : nullptr;

  std::mutex report;  // the callbacks are called one at a time
  auto tell_finished = [&](size_t i) {
    if (options.finished) {
      std::lock_guard lock(report);
      options.finished(i, results[i]);
    }
  };
  // A signed document's output is moved into place while the next documents are signed.
  OutputCommitter committer(sign.cancel.get(), 2 * static_cast<size_t>(jobs));
  std::atomic<size_t> next{0};
  auto stopped = [&] {
    return (options.stop_after_current && options.stop_after_current->load()) ||
           (sign.cancel && sign.cancel->load());
  };
  auto work = [&] {
    // Each index goes to one thread only, so no two workers write the same result. Every thread
    // overshoots once: 3 inputs and 2 jobs leave the counter at 5.
    for (size_t i; (i = next.fetch_add(1)) < inputs.size();) {
      BatchFileResult& result = results[i];
      // After a stop the loop still runs through the remaining indexes, so each gets a failed
      // result and a finished call, though no started call.
      if (stopped()) {
        fail(result, SigningCancelled("Nije potpisano: potpisivanje serije je prekinuto."));
      } else {
        if (options.started) {
          std::lock_guard lock(report);
          options.started(i, inputs.size(), inputs[i]);
        }
        try {
          // Thrown inside the try, so a clash fails this document before it is read and the series
          // goes on.
          if (!clash[i].empty()) throw ConfigError(clash[i]);
          const bool into_field =
              has_empty_field(inputs[i], options.field_if_present, sign.pdf_password);
          std::unique_ptr<engine::AtomicOutput> output;
          result.warnings =
              _sign_document(inputs[i], outputs[i], into_field ? field_plan : plan, key,
                             into_field ? field_stamp : stamp, sign, cache, &output)
                  .warnings;
          // From here the result belongs to the callback, which sets ok only when the commit
          // reported no failure. It copies i because the loop moves on, and the continue below
          // keeps finished from being reported twice.
          committer.hand_over(std::move(output), [&, i](std::exception_ptr failure) {
            if (failure) {
              try {
                std::rethrow_exception(failure);
              } catch (const std::exception& e) {
                fail(results[i], e);
              }
            } else {
              results[i].ok = true;
            }
            tell_finished(i);
          });
          continue;
        } catch (const std::exception& e) {
          fail(result, e);
        }
      }
      tell_finished(i);
    }
  };

  std::vector<std::jthread> helpers;
  for (int j = 1; j < jobs; ++j) helpers.emplace_back(work);
  work();
  for (auto& helper : helpers) helper.join();
  // Comes after the joins, when no worker can hand over another output; the callbacks write into
  // results, so they must have run before it is returned.
  committer.finish();
  return results;
}

}  // namespace pades_core
