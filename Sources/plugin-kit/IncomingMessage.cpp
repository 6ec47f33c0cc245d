#include "plugin-kit/IncomingMessage.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <string>

#include "Platform/Json/NumberText.hpp"
#include "plugin-kit/Json.hpp"

namespace sorvenix::kit {
namespace {

namespace bj = boost::json;

}  // namespace

// Outside the anonymous namespace: MessageReader::Parser, a class of the
// header's, is a parser of this handler, and a class with a base of
// file-local type would differ from one translation unit to another.
namespace reading {

// The parse events of one line. Depth 0 is outside the top-level object,
// depth 1 its members; a member the message keeps is built on the value
// stack from its first event to its last and then moved into its slot.
struct EnvelopeHandler {
  static constexpr std::size_t max_object_size = bj::object::max_size();
  static constexpr std::size_t max_array_size = bj::array::max_size();
  static constexpr std::size_t max_key_size = bj::string::max_size();
  static constexpr std::size_t max_string_size = bj::string::max_size();

  bj::value_stack stack;
  IncomingMessage* message = nullptr;  // the reader's, filled by this parse
  std::size_t depth = 0;
  std::optional<bj::value>* slot = nullptr;  // the member being built, if kept
  std::string keyParts;                      // a top-level key that came in parts
  platform::json::NumberText number;         // of the kept member being built

  void begin(IncomingMessage& into) {
    message = &into;
    for (std::optional<bj::value>* member : {&into.id, &into.method, &into.params, &into.result, &into.error}) {
      member->reset();
    }
    depth = 0;
    slot = nullptr;
    keyParts.clear();
    number.clear();
  }

  std::optional<bj::value>* slotFor(std::string_view key) {
    if (key == "id") return &message->id;
    if (key == "method") return &message->method;
    if (key == "params") return &message->params;
    if (key == "result") return &message->result;
    if (key == "error") return &message->error;
    return nullptr;
  }

  // A value ended at the current depth: a kept member is complete when that
  // depth is the top-level object's.
  void valueEnded() {
    if (depth == 1 && slot != nullptr) {
      *slot = stack.release();
      slot = nullptr;
    }
  }

  // Scalars and containers are only allowed inside the top-level object.
  static bool inside(std::size_t depth, bj::error_code& ec) {
    if (depth > 0) return true;
    ec = bj::error::syntax;
    return false;
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_object_begin(bj::error_code&) {
    ++depth;
    return true;
  }
  bool on_object_end(std::size_t n, bj::error_code&) {
    --depth;
    if (depth == 0) return true;
    if (slot != nullptr) stack.push_object(n);
    valueEnded();
    return true;
  }
  bool on_array_begin(bj::error_code& ec) {
    if (!inside(depth, ec)) return false;
    ++depth;
    return true;
  }
  bool on_array_end(std::size_t n, bj::error_code&) {
    --depth;
    if (slot != nullptr) stack.push_array(n);
    valueEnded();
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    if (depth == 1) {
      keyParts.append(s.data(), s.size());
    } else if (slot != nullptr) {
      stack.push_chars(s);
    }
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    if (depth > 1) {
      if (slot != nullptr) stack.push_key(s);
      return true;
    }
    std::string_view key(s.data(), s.size());
    if (!keyParts.empty()) {
      keyParts.append(key);
      key = keyParts;
    }
    slot = slotFor(key);
    keyParts.clear();
    if (slot != nullptr) stack.reset();
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code& ec) {
    if (!inside(depth, ec)) return false;
    if (slot != nullptr) stack.push_chars(s);
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) {
    if (!inside(depth, ec)) return false;
    if (slot != nullptr) stack.push_string(s);
    valueEnded();
    return true;
  }
  // Every number is read, kept or not, so that a line holding one too
  // large for a double fails as the one reader fails it.
  bool on_number_part(bj::string_view s, bj::error_code& ec) {
    if (!inside(depth, ec)) return false;
    number.part(s);
    return true;
  }
  bool on_int64(std::int64_t i, bj::string_view last, bj::error_code& ec) {
    if (!inside(depth, ec)) return false;
    const bool negativeZero = number.negativeZero(i, last);
    if (slot != nullptr) {
      if (negativeZero) {
        stack.push_double(-0.0);
      } else {
        stack.push_int64(i);
      }
    }
    valueEnded();
    return true;
  }
  bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code& ec) {
    if (!inside(depth, ec)) return false;
    number.clear();
    if (slot != nullptr) stack.push_uint64(u);
    valueEnded();
    return true;
  }
  bool on_double(double approximate, bj::string_view last, bj::error_code& ec) {
    if (!inside(depth, ec)) return false;
    const std::optional<double> exact = number.exactDouble(approximate, last);
    if (!exact) {
      ec = bj::error::exponent_overflow;
      return false;
    }
    if (slot != nullptr) stack.push_double(*exact);
    valueEnded();
    return true;
  }
  bool on_bool(bool b, bj::error_code& ec) {
    if (!inside(depth, ec)) return false;
    if (slot != nullptr) stack.push_bool(b);
    valueEnded();
    return true;
  }
  bool on_null(bj::error_code& ec) {
    if (!inside(depth, ec)) return false;
    if (slot != nullptr) stack.push_null();
    valueEnded();
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }
};

}  // namespace reading

namespace {

bj::parse_options strict() {
  bj::parse_options options;  // strict by default
  options.max_depth = maxJSONDepth;
  return options;
}

}  // namespace

struct MessageReader::Parser : bj::basic_parser<reading::EnvelopeHandler> {
  Parser() : bj::basic_parser<reading::EnvelopeHandler>(strict()) {}
};

MessageReader::MessageReader() : parser_(std::make_unique<Parser>()) {}

MessageReader::~MessageReader() = default;

namespace {

// The member every message of this system opens with, followed by the
// next key. The reader ignores the member, so a short line that starts so
// is parsed without it, which saves about 8% of the parse of a small
// message: "{" and what follows the member are strict JSON exactly when
// the whole line is, since a member follows either way.
constexpr std::string_view versionMember = R"({"jsonrpc":"2.0",)";
constexpr std::size_t shortLineBytes = 4096;

}  // namespace

IncomingMessage* MessageReader::read(std::string_view line) {
  if (line.size() <= shortLineBytes && line.starts_with(versionMember) && line.size() > versionMember.size() &&
      line[versionMember.size()] == '"') {
    shortened_.assign(1, '{');
    shortened_.append(line.substr(versionMember.size()));
    line = shortened_;
  }
  Parser& parser = *parser_;
  parser.reset();
  parser.handler().begin(message_);
  bool read = false;
  try {
    bj::error_code error;
    const std::size_t used = parser.write_some(false, line.data(), line.size(), error);
    read = !error && used == line.size() && parser.done();
  } catch (const std::exception&) {
    // Memory ran out building a member, or a member passed a size limit.
  }
  // The parser keeps the working memory that its biggest line made it grow;
  // after a big line a fresh parser lets it go.
  if (line.size() > keptLineBytes) parser_ = std::make_unique<Parser>();
  return read ? &message_ : nullptr;
}

}  // namespace sorvenix::kit
