// Makes a handler from its type name, reads it from JSON, validates it and prints the path it is
// stored under.
#include <cstdio>

#include "api/core/v2/resource.h"

int main() {
  korvo::Result<korvo::core::v2::Resource> handler = korvo::core::v2::ResolveResource("handler");
  if (!handler.ok()) {
    std::fprintf(stderr, "%s\n", handler.error().message().c_str());
    return 1;
  }
  korvo::Error err = handler->record().UnmarshalJSON(
      R"({"metadata":{"name":"slack","namespace":"ops"},"type":"pipe","command":"notify-slack"})");
  if (!err) err = handler->Validate();
  if (err) {
    std::fprintf(stderr, "%s\n", err.message().c_str());
    return 1;
  }
  std::printf("%s\n", handler->URIPath().c_str());
}
