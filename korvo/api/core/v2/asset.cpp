/*
 * Validates downloadable assets and takes a file name from their URL. An asset with builds hands
 * the work to each build, one without is judged on its own fields, and both ways end in the same
 * download rules with the same messages.
 */
#include "korvo/api/core/v2/asset.h"

#include "korvo/api/core/v2/names.h"
#include "korvo/js/expressions.h"
#include "korvo/util/url.h"

namespace korvo::core::v2 {
namespace {

// The rules of one download: its checksum, its URL and its filter expressions.
Error ValidateDownload(const std::string& sha512, const std::string& url, const List<std::string>& filters) {
  if (sha512.empty()) return Error::New("SHA-512 checksum cannot be empty");
  // A SHA-512 digest is 64 bytes, so 128 hexadecimal digits; only the length is tested here.
  if (sha512.size() < 128) return Error::New("SHA-512 checksum must be at least 128 characters");
  if (url.empty()) return Error::New("URL cannot be empty");
  const Result<URL> parsed = ParseURL(url);
  if (!parsed.ok()) return Error::New("invalid URL provided");
  if (parsed->scheme != "http" && parsed->scheme != "https") return Error::New("URL must be HTTP or HTTPS");
  return js::ParseExpressions(filters.items());
}

}  // namespace

Error AssetBuild::Validate() const { return ValidateDownload(Sha512, URL, Filters); }

Error Asset::Validate() const {
  if (Error err = ValidateAssetName(ObjectMeta.Name)) return err;
  if (ObjectMeta.Namespace.empty()) return Error::New("namespace cannot be empty");
  if (Builds.empty()) return ValidateDownload(Sha512, URL, Filters);
  for (const Ref<AssetBuild>& build : Builds) {
    // A null build therefore fails on the empty checksum.
    if (Error err = build ? build->Validate() : AssetBuild{}.Validate()) return err;
  }
  return {};
}

std::string Asset::Filename() const {
  // The type is qualified because the member URL hides its name inside Asset.
  const Result<korvo::URL> parsed = ParseURL(URL);
  if (!parsed.ok()) return "";
  std::string path = parsed->EscapedPath();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace korvo::core::v2
