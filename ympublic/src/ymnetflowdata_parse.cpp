// Turning the published JSON text into RealtimeFlowInc records.
//
// The producer is another component, so its text is treated as untrusted:
// a field of the wrong type gets its default, an element that is not an
// object is skipped, and nothing in the text may crash the host's process.
//
// The text is read by event (nlohmann's SAX interface) straight into the
// records: no document tree is built, which keeps the read about as fast as
// a bare parse, and the parser's own state stays on the heap however deep
// the text nests. A value is accepted exactly when the whole text is valid
// JSON, without comments, whose top level is an array.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ym/json_nesting.h"
#include "ymnetflow/ymnetflowdata.h"

namespace {

using Json = nlohmann::json;

enum class FieldKind { text, wide, narrow16, narrow8 };

struct Field {
  std::string_view key;
  FieldKind kind;
  std::string RealtimeFlowInc::*text = nullptr;
  uint64_t RealtimeFlowInc::*wide = nullptr;
  uint16_t RealtimeFlowInc::*narrow16 = nullptr;
  uint8_t RealtimeFlowInc::*narrow8 = nullptr;
};

const Field kFields[] = {
    {"softwareID", FieldKind::text, &RealtimeFlowInc::softwareId},
    {"ulSendedSize", FieldKind::wide, nullptr, &RealtimeFlowInc::sent},
    {"ulRecvedSize", FieldKind::wide, nullptr, &RealtimeFlowInc::received},
    {"ulSendRate", FieldKind::wide, nullptr, &RealtimeFlowInc::sendRate},
    {"ulRecvRate", FieldKind::wide, nullptr, &RealtimeFlowInc::recvRate},
    {"pid", FieldKind::wide, nullptr, &RealtimeFlowInc::pid},
    {"timestamp", FieldKind::wide, nullptr, &RealtimeFlowInc::timestamp},
    {"ipFamily", FieldKind::narrow16, nullptr, nullptr, &RealtimeFlowInc::ipFamily},
    {"protocol", FieldKind::narrow8, nullptr, nullptr, nullptr, &RealtimeFlowInc::protocol},
    {"localIP", FieldKind::text, &RealtimeFlowInc::localIp},
    {"localPort", FieldKind::narrow16, nullptr, nullptr, &RealtimeFlowInc::localPort},
    {"remoteIP", FieldKind::text, &RealtimeFlowInc::remoteIp},
    {"remotePort", FieldKind::narrow16, nullptr, nullptr, &RealtimeFlowInc::remotePort},
};

const Field* fieldNamed(std::string_view key) {
  for (const Field& field : kFields) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

// A floating-point value truncated toward zero; one outside the signed
// 64-bit range, or NaN, has no defined conversion and gives 0.
uint64_t truncated(double d) {
  if (!(d >= -0x1p63 && d < 0x1p63)) return 0;
  return static_cast<uint64_t>(static_cast<int64_t>(d));
}

// Receives the parser's events. Depth 1 is the list, depth 2 an element;
// only scalar members of element objects are read, everything deeper is
// passed over.
class IncrementReader {
 public:
  explicit IncrementReader(std::vector<RealtimeFlowInc>& records) : records_(records) {}

  bool isList() const { return list_; }

  bool null() { return scalar([](const Field&, RealtimeFlowInc&) {}); }
  bool boolean(bool value) {
    return scalar([value](const Field& f, RealtimeFlowInc& r) {
      // Only the narrow fields take true and false.
      if (f.kind == FieldKind::narrow16) r.*f.narrow16 = value ? 1 : 0;
      if (f.kind == FieldKind::narrow8) r.*f.narrow8 = value ? 1 : 0;
    });
  }
  bool number_integer(Json::number_integer_t value) { return number(static_cast<uint64_t>(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return number(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return number(truncated(value)); }
  bool string(Json::string_t& value) {
    return scalar([&value](const Field& f, RealtimeFlowInc& r) {
      if (f.kind == FieldKind::text) r.*f.text = std::move(value);
    });
  }
  bool binary(Json::binary_t&) { return scalar([](const Field&, RealtimeFlowInc&) {}); }

  bool start_object(std::size_t) {
    if (!enter()) return false;
    if (depth_ == 1) return false;  // the top level is not a list
    if (depth_ == 2) {
      records_.emplace_back();
      inElement_ = true;
    } else {
      settleField();  // a structured member value: the field keeps its default
    }
    return true;
  }
  bool key(Json::string_t& name) {
    if (depth_ == 2 && inElement_) pending_ = fieldNamed(name);
    return true;
  }
  bool end_object() {
    if (depth_ == 2) inElement_ = false;
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (!enter()) return false;
    if (depth_ == 1) list_ = true;
    if (depth_ == 3) settleField();
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool enter() { return ++depth_ <= ym::kMaxJsonNesting; }

  // A member seen again later replaces what it gave before, as in a parsed
  // object where the last duplicate wins; a mismatched type gives the default.
  void settleField() {
    if (depth_ != 3 || !inElement_ || !pending_) return;
    resetField(*pending_, records_.back());
    pending_ = nullptr;
  }

  static void resetField(const Field& f, RealtimeFlowInc& r) {
    switch (f.kind) {
      case FieldKind::text: (r.*f.text).clear(); break;
      case FieldKind::wide: r.*f.wide = 0; break;
      case FieldKind::narrow16: r.*f.narrow16 = 0; break;
      case FieldKind::narrow8: r.*f.narrow8 = 0; break;
    }
  }

  bool number(uint64_t value) {
    return scalar([value](const Field& f, RealtimeFlowInc& r) {
      switch (f.kind) {
        case FieldKind::text: break;
        case FieldKind::wide: r.*f.wide = value; break;
        case FieldKind::narrow16: r.*f.narrow16 = static_cast<uint16_t>(value); break;
        case FieldKind::narrow8: r.*f.narrow8 = static_cast<uint8_t>(value); break;
      }
    });
  }

  template <class Assign>
  bool scalar(Assign assign) {
    if (depth_ == 0) return false;  // a lone scalar is not a list
    if (depth_ == 2 && inElement_ && pending_) {
      RealtimeFlowInc& record = records_.back();
      resetField(*pending_, record);
      assign(*pending_, record);
      pending_ = nullptr;
    }
    return true;
  }

  std::vector<RealtimeFlowInc>& records_;
  int depth_ = 0;
  bool list_ = false;
  bool inElement_ = false;           // inside an element that is an object
  const Field* pending_ = nullptr;   // the field the next member value goes to
};

}  // namespace

bool YmNetFlowData::parseIncrements(const std::string& text, std::vector<RealtimeFlowInc>& out) {
  std::vector<RealtimeFlowInc> records;
  IncrementReader reader(records);
  // Strict (nothing may follow the value), comments not allowed. A text
  // nested deeper than any real list is refused as a whole.
  const bool parsed = Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json, true);
  if (!parsed || !reader.isList()) return false;
  out = std::move(records);
  return true;
}
