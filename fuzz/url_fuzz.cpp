// URL parsing on arbitrary text, and what assets make of a URL: never a crash. A parsed URL's
// escaped path is a valid path that reads back to the same path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvo/api/core/v2/asset.h"
#include "korvo/util/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const korvo::Result<korvo::URL> url = korvo::ParseURL(text);

  korvo::core::v2::Asset asset;
  asset.URL = text;
  const std::string filename = asset.Filename();
  if (!url.ok()) {
    if (!filename.empty()) __builtin_trap();
    return 0;
  }
  for (const char c : url->scheme)
    if (c >= 'A' && c <= 'Z') __builtin_trap();

  // The escaped path, put behind an authority, parses to the same path and escapes the same way.
  const std::string escaped = url->EscapedPath();
  if (escaped.find_first_of(" ?#") != std::string::npos) __builtin_trap();
  if (!escaped.empty() && escaped[0] == '/') {
    const korvo::Result<korvo::URL> again = korvo::ParseURL("http://h" + escaped);
    if (!again.ok() || again->path != url->path || again->EscapedPath() != escaped) __builtin_trap();
  }
  if (filename != escaped.substr(escaped.rfind('/') + 1)) __builtin_trap();

  // Validation with a good checksum reaches the URL rules (no filters: nothing is parsed as code).
  const korvo::core::v2::AssetBuild build{.URL = text, .Sha512 = std::string(128, 'a')};
  const korvo::Error err = build.Validate();
  const bool web = url->scheme == "http" || url->scheme == "https";
  if (text.empty() ? err.message() != "URL cannot be empty" : web == static_cast<bool>(err)) __builtin_trap();
  return 0;
}
