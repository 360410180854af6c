// The README's example: reads an event from JSON, validates it, writes it as JSON and as wire
// bytes, and reads both back.
#include <korvo/api/core/v2/event.h>

#include <cstdio>
#include <string>

using korvo::core::v2::Event;

int Fail(const korvo::Error& err) {
  std::fprintf(stderr, "%s\n", err.message().c_str());
  return 1;
}

int main() {
  const std::string json =
      R"({"entity":{"entity_class":"agent","metadata":{"name":"web-01","namespace":"default"}},)"
      R"("check":{"interval":60,"metadata":{"name":"disk","namespace":"default"},"status":1}})";
  Event event;
  if (korvo::Error err = event.UnmarshalJSON(json)) return Fail(err);
  if (korvo::Error err = event.Validate()) return Fail(err);

  const korvo::Result<std::string> text = event.MarshalJSON();  // JSON
  if (!text.ok()) return Fail(text.error());
  const std::string wire = event.Marshal();  // Protocol Buffers wire bytes

  Event from_json, from_wire;
  if (korvo::Error err = from_json.UnmarshalJSON(*text)) return Fail(err);
  if (korvo::Error err = from_wire.Unmarshal(wire)) return Fail(err);
  std::printf("%s: %zu bytes of JSON, %zu of wire; read back %s\n", event.URIPath().c_str(), text->size(),
              wire.size(), from_json.Equal(event) && from_wire.Equal(event) ? "equal" : "changed");
}
