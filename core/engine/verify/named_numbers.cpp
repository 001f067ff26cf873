#include "engine/verify/named_numbers.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "engine/verify/stream_data.h"

namespace pades_core::engine {

namespace {

// Runs of digits read as numbers, across pieces of any size, kept when they may be the object
// number of a reference: a run, white space, a run (its generation), white space and R. A
// comment or a sign where one of them may stand keeps the number too, so no way of writing a
// reference escapes; what is no reference ("/Size 12 /Root", "12 0 obj", a cross-reference
// table's "0 12" and entries) keeps nothing. A number too large to be an object's is not kept.
class DigitRuns : public Pipeline {
 public:
  DigitRuns(std::vector<bool>& spelled, std::uint64_t max_decoded)
      : Pipeline("digit runs", nullptr), spelled_(spelled), left_(max_decoded) {}

  // Decoded data, counted against the limit.
  void write(unsigned char const* data, size_t len) override {
    if (len > left_) {
      over_limit = true;
      throw std::length_error("object streams larger than allowed");
    }
    left_ -= len;
    feed(data, len);
  }
  void finish() override { end(); }

  void feed(const unsigned char* data, size_t len) {
    for (size_t i = 0; i < len; ++i) {
      // Between numbers only the next digit matters: most bytes (compressed data) pass here.
      if (state_ == State::Idle)
        while (i < len && static_cast<unsigned>(data[i]) - '0' >= 10) ++i;
      if (i == len) break;
      const unsigned char c = data[i];
      const unsigned digit = static_cast<unsigned>(c) - '0';
      if (digit < 10) {
        switch (state_) {
          case State::Idle:
            number_ = digit;
            state_ = State::InNumber;
            break;
          case State::InNumber:
            number_ = grow(number_, digit);
            break;
          case State::AfterNumber:
            generation_ = digit;
            state_ = State::InGeneration;
            break;
          case State::InGeneration:
            generation_ = grow(generation_, digit);
            break;
          case State::AfterGeneration:
            // Three numbers in a row: the second may be the next reference's object number.
            number_ = generation_;
            generation_ = digit;
            state_ = State::InGeneration;
            break;
        }
        continue;
      }
      if (state_ == State::Idle) continue;
      const bool space = is_space(c);
      const bool comment = c == '%';
      const bool sign = c == '+' || c == '-';
      switch (state_) {
        case State::Idle:
          break;
        case State::InNumber:
          if (space)
            state_ = State::AfterNumber;
          else
            done(comment, number_);
          break;
        case State::AfterNumber:
          if (!space) done(comment || sign, number_);
          break;
        case State::InGeneration:
          if (space)
            state_ = State::AfterGeneration;
          else
            done(comment || c == 'R', number_);
          break;
        case State::AfterGeneration:
          if (space) break;
          if (sign)
            done(true, generation_);
          else
            done(comment || c == 'R', number_);
          break;
      }
    }
  }

  // The data ends: a number it may have gone on to reference is kept.
  void end() {
    if (state_ != State::Idle) keep(number_);
    state_ = State::Idle;
  }

  bool over_limit = false;

 private:
  enum class State { Idle, InNumber, AfterNumber, InGeneration, AfterGeneration };

  static bool is_space(unsigned char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v' || c == 0;
  }

  // Leading zeros spell the same number; a run past every object number stays past.
  std::uint64_t grow(std::uint64_t value, unsigned digit) const {
    return value < spelled_.size() ? value * 10 + digit : value;
  }

  void keep(std::uint64_t number) {
    if (number < spelled_.size()) spelled_[static_cast<size_t>(number)] = true;
  }

  void done(bool reference, std::uint64_t number) {
    if (reference) keep(number);
    state_ = State::Idle;
  }

  std::vector<bool>& spelled_;
  std::uint64_t left_;
  State state_ = State::Idle;
  std::uint64_t number_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace

NamedNumbers::NamedNumbers(QPDF& revision, const std::map<QPDFObjGen, QPDFXRefEntry>& table,
                           InputSource& signed_bytes, int highest, std::uint64_t max_decoded)
    : spelled_(static_cast<size_t>(std::max(highest, 0)) + 1, false) {
  DigitRuns runs(spelled_, max_decoded);
  signed_bytes.seek(0, SEEK_END);
  const auto size = static_cast<std::uint64_t>(std::max<qpdf_offset_t>(0, signed_bytes.tell()));
  // Stream data holds no reference: the bytes between the data of plain streams are read.
  std::vector<ByteSpan> read;
  std::uint64_t from = 0;
  for (const ByteSpan& data : plain_stream_data(revision, table, signed_bytes, size)) {
    read.push_back({from, data.begin});
    from = data.end;
  }
  read.push_back({from, size});
  std::array<unsigned char, 64 * 1024> buffer;
  for (const ByteSpan& span : read) {
    signed_bytes.seek(static_cast<qpdf_offset_t>(span.begin), SEEK_SET);
    for (std::uint64_t left = span.end - span.begin; left > 0;) {
      const size_t want = static_cast<size_t>(std::min<std::uint64_t>(left, buffer.size()));
      const size_t got = signed_bytes.read(reinterpret_cast<char*>(buffer.data()), want);
      if (got == 0) break;
      runs.feed(buffer.data(), got);
      left -= got;
    }
    runs.end();
  }

  std::set<int> streams;
  for (const auto& [og, entry] : table)
    if (entry.getType() == 2) streams.insert(entry.getObjStreamNumber());
  for (int number : streams) {
    QPDFObjectHandle stream = revision.getObjectByObjGen(QPDFObjGen(number, 0));
    // A stream that is not there holds no object for qpdf either.
    if (!stream.isStream()) continue;
    bool attempted = false;
    bool piped = false;
    try {
      piped = stream.pipeStreamData(&runs, &attempted, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception&) {
      piped = false;
    }
    if (!piped || !attempted || runs.over_limit)
      throw std::runtime_error("an object stream of the signed revision cannot be decoded");
    runs.end();
  }
}

bool NamedNumbers::may_name(int number) const {
  return number < 0 || static_cast<size_t>(number) >= spelled_.size() ||
         spelled_[static_cast<size_t>(number)];
}

}  // namespace pades_core::engine
