#include "engine/verify/stream_data.h"

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pades_core::engine {

namespace {

// Stream data shorter than this is read: skipping it saves less than checking it costs.
constexpr std::uint64_t kWorthSkipping = 4096;
// Beyond this many placed objects, or tokens in one object, the bytes are simply read.
constexpr size_t kMaxObjects = 200000;
constexpr int kMaxTokens = 100000;
constexpr size_t kMaxDepth = 100;

using Token = QPDFTokenizer::Token;

class Walk {
 public:
  Walk(QPDF& revision, InputSource& bytes)
      : revision_(revision), bytes_(&bytes, [](InputSource*) {}) {}

  // Reads the object `og` placed at `at`, which must end by `limit`; its stream data, when
  // worth skipping, goes to `out`. False when it does not read plainly.
  bool object(QPDFObjGen og, std::uint64_t at, std::uint64_t limit, std::vector<ByteSpan>& out) {
    bytes_->seek(static_cast<qpdf_offset_t>(at), SEEK_SET);
    limit_ = limit;
    if (!is(next(), QPDFTokenizer::tt_integer, std::to_string(og.getObj())) ||
        !is(next(), QPDFTokenizer::tt_integer, std::to_string(og.getGen())) ||
        !is(next(), QPDFTokenizer::tt_word, "obj"))
      return false;
    // The value: scalars, references and nested arrays and dictionaries, balanced.
    std::vector<QPDFTokenizer::token_type_e> open;
    bool any = false;
    // The items of a dictionary value, its nested arrays and dictionaries as their openers.
    std::vector<Token> items;
    for (int tokens = 0;; ++tokens) {
      if (tokens > kMaxTokens || position() > limit) return false;
      const Token token = next();
      if (open.size() == 1 && open.front() == QPDFTokenizer::tt_dict_open) items.push_back(token);
      switch (token.getType()) {
        case QPDFTokenizer::tt_array_open:
        case QPDFTokenizer::tt_dict_open:
          if (open.size() >= kMaxDepth) return false;
          open.push_back(token.getType());
          continue;
        case QPDFTokenizer::tt_array_close:
        case QPDFTokenizer::tt_dict_close: {
          const auto opener = token.getType() == QPDFTokenizer::tt_array_close
                                  ? QPDFTokenizer::tt_array_open
                                  : QPDFTokenizer::tt_dict_open;
          if (open.empty() || open.back() != opener) return false;
          open.pop_back();
          any = any || open.empty();
          continue;
        }
        case QPDFTokenizer::tt_integer:
        case QPDFTokenizer::tt_real:
        case QPDFTokenizer::tt_name:
        case QPDFTokenizer::tt_string:
        case QPDFTokenizer::tt_null:
        case QPDFTokenizer::tt_bool:
          any = any || open.empty();
          continue;
        case QPDFTokenizer::tt_word:
          if (token.getValue() == "R") continue;
          if (!open.empty() || !any) return false;
          if (token.getValue() == "endobj") return position() <= limit;
          if (token.getValue() == "stream") return stream(items, limit, out);
          return false;
        default:
          return false;
      }
    }
  }

 private:
  // A token no longer than what is left before `limit_`.
  Token next() {
    const std::uint64_t at = position();
    const size_t room = at < limit_ ? static_cast<size_t>(limit_ - at) + 1 : 1;
    return tokenizer_.readToken(bytes_, "", true, room);
  }
  std::uint64_t position() const {
    return static_cast<std::uint64_t>(std::max<qpdf_offset_t>(0, bytes_->tell()));
  }
  static bool is(const Token& token, QPDFTokenizer::token_type_e type, const std::string& value) {
    return token.getType() == type && token.getValue() == value;
  }

  // The /Length of a dictionary of `items` (the last one, as qpdf reads it): a number, or the
  // integer object a reference names. None when the dictionary is not plain keys and values.
  std::optional<long long> length_of(const std::vector<Token>& items) {
    std::optional<long long> direct;
    std::optional<QPDFObjGen> named;
    bool found = false;
    // The last item is the dictionary's own close.
    const size_t n = items.empty() ? 0 : items.size() - 1;
    for (size_t i = 0; i < n;) {
      if (items[i].getType() != QPDFTokenizer::tt_name || i + 1 >= n) return std::nullopt;
      const bool length = items[i].getValue() == "/Length";
      ++i;
      if (i + 2 < n && items[i].getType() == QPDFTokenizer::tt_integer &&
          items[i + 1].getType() == QPDFTokenizer::tt_integer &&
          is(items[i + 2], QPDFTokenizer::tt_word, "R")) {
        if (length) {
          found = true;
          direct.reset();
          named = QPDFObjGen(number(items[i]).value_or(-1), number(items[i + 1]).value_or(-1));
        }
        i += 3;
        continue;
      }
      if (items[i].getType() == QPDFTokenizer::tt_word) return std::nullopt;
      if (length) {
        found = true;
        named.reset();
        direct = items[i].getType() == QPDFTokenizer::tt_integer ? number(items[i]) : std::nullopt;
      }
      ++i;
    }
    if (!found) return std::nullopt;
    if (named) {
      if (named->getObj() < 0 || named->getGen() < 0) return std::nullopt;
      QPDFObjectHandle value = revision_.getObjectByObjGen(*named);
      if (!value.isInteger()) return std::nullopt;
      return value.getIntValue();
    }
    return direct;
  }

  static std::optional<long long> number(const Token& token) {
    const std::string& text = token.getValue();
    const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    long long value = 0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }

  // After the "stream" keyword: the data starts past one end of line, runs for its /Length
  // and is followed by "endstream", all before `limit`.
  bool stream(const std::vector<Token>& items, std::uint64_t limit, std::vector<ByteSpan>& out) {
    char eol[2] = {0, 0};
    const size_t got = bytes_->read(eol, 2);
    const std::uint64_t after = position() - got;  // just past the keyword
    std::uint64_t begin = 0;
    if (got >= 1 && eol[0] == '\n')
      begin = after + 1;
    else if (got == 2 && eol[0] == '\r' && eol[1] == '\n')
      begin = after + 2;
    else
      return false;
    const std::optional<long long> length = length_of(items);
    if (!length || *length < 0) return false;
    const auto data = static_cast<std::uint64_t>(*length);
    if (data > limit || begin > limit - data) return false;
    const std::uint64_t end = begin + data;
    bytes_->seek(static_cast<qpdf_offset_t>(end), SEEK_SET);
    if (!is(next(), QPDFTokenizer::tt_word, "endstream") || position() > limit) return false;
    if (data >= kWorthSkipping) out.push_back({begin, end});
    return true;
  }

  QPDF& revision_;
  std::shared_ptr<InputSource> bytes_;
  QPDFTokenizer tokenizer_;
  std::uint64_t limit_ = 0;
};

}  // namespace

std::vector<ByteSpan> plain_stream_data(QPDF& revision,
                                        const std::map<QPDFObjGen, QPDFXRefEntry>& table,
                                        InputSource& bytes, std::uint64_t size) {
  std::vector<std::pair<std::uint64_t, QPDFObjGen>> placed;
  for (const auto& [og, entry] : table) {
    if (entry.getType() != 1) continue;
    if (placed.size() >= kMaxObjects || entry.getOffset() < 0) return {};
    placed.emplace_back(static_cast<std::uint64_t>(entry.getOffset()), og);
  }
  std::sort(placed.begin(), placed.end());
  std::vector<ByteSpan> out;
  Walk walk(revision, bytes);
  try {
    for (size_t i = 0; i < placed.size(); ++i) {
      const std::uint64_t limit = i + 1 < placed.size() ? placed[i + 1].first : size;
      if (placed[i].first >= limit || !walk.object(placed[i].second, placed[i].first, limit, out))
        return {};
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

}  // namespace pades_core::engine
