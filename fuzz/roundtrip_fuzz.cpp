// Records read and written again, both ways: an event (most inputs) and a few records with maps
// and lists, read from JSON or from the wire, written as JSON and on the wire, read back from each
// form and written again. The first writing may differ from later ones where the forms say so (an
// absent list element is written on the wire as an empty record, invalid UTF-8 read from the wire
// is written to JSON as U+FFFD, an entity's JSON hides redacted values); from the second writing on,
// each form must be stable, and what the wire form carries must pass through JSON unchanged.
//
// Input: the first byte picks the record type (bit 0: the rest is wire bytes rather than JSON).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/plain_forms.h"
#include "korvo/api/core/v2/registry.h"

namespace {

using korvo::core::v2::DynamicRecord;
using korvo::core::v2::MessageType;
using korvo::fuzz::Fail;

constexpr std::string_view kTypes[] = {
    "korvo.core.v2.Event",   "korvo.core.v2.Event",   "korvo.core.v2.Event", "korvo.core.v2.Event",
    "korvo.core.v2.Entity",  "korvo.core.v2.CheckConfig", "korvo.core.v2.Handler", "korvo.core.v2.Role",
};

std::string Json(const DynamicRecord& r, std::string_view what) {
  korvo::Result<std::string> json = r.MarshalJSON();
  if (!json.ok()) Fail(what, json.error().message());
  return *json;
}

DynamicRecord FromJson(const MessageType& type, std::string_view json) {
  DynamicRecord r(type);
  if (korvo::Error e = r.UnmarshalJSON(json)) Fail("written JSON does not read", e.message() + ": " + std::string(json));
  return r;
}

DynamicRecord FromWire(const MessageType& type, std::string_view bytes) {
  DynamicRecord r(type);
  if (korvo::Error e = r.Unmarshal(bytes)) Fail("written bytes do not decode", e.message());
  return r;
}

// A record read from JSON that we wrote: it holds no unknown fields, no invalid UTF-8 and no values
// that the JSON writer hides (an entity's redacted labels), so both of its forms are stable, and
// what its wire form carries reaches JSON and comes back unchanged.
void ExpectSettled(const DynamicRecord& x) {
  const std::string json = Json(x, "a record read from JSON is not written");
  if (Json(FromJson(x.type(), json), "JSON read back is not written") != json) Fail("JSON is not stable", json);
  const std::string bytes = x.Marshal();
  if (FromWire(x.type(), bytes).Marshal() != bytes) Fail("wire bytes are not stable", json);
  const std::string from_bytes = Json(FromWire(x.type(), bytes), "bytes read back are not written as JSON");
  const DynamicRecord again = FromJson(x.type(), from_bytes);
  if (Json(again, "JSON read back is not written") != from_bytes) Fail("JSON is not stable", from_bytes);
  if (again.Marshal() != bytes) Fail("the JSON form lost what the wire form carries", from_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view name = kTypes[(data[0] >> 1) % std::size(kTypes)];
  const MessageType* type = korvo::core::v2::FindMessageType(name);
  if (type == nullptr) Fail("unknown type", name);
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool wire = data[0] & 1;

  DynamicRecord first(*type);
  if (wire ? static_cast<bool>(first.Unmarshal(input)) : static_cast<bool>(first.UnmarshalJSON(input))) return 0;

  // The first writing: the wire form is stable from here.
  const std::string bytes = first.Marshal();
  if (FromWire(*type, bytes).Marshal() != bytes) Fail("wire bytes are not stable");
  const korvo::Result<std::string> json = first.MarshalJSON();
  if (!json.ok()) {
    // Only a number that JSON cannot hold (NaN, an infinity) is refused, and only one read from the wire.
    if (!wire) Fail("JSON read refused to be written", json.error().message());
    return 0;
  }
  const DynamicRecord from_json = FromJson(*type, *json);
  // Read from JSON, the record was written as it was read (but for hidden values): the JSON form is
  // stable from the first writing on.
  if (!wire && Json(from_json, "JSON read back is not written") != *json) Fail("JSON is not stable", *json);
  ExpectSettled(from_json);
  return 0;
}
