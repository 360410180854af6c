// Label-key normalisation, FoundInArray and the redaction of label maps against plain forms kept
// here. The library measures ASCII keys first, refuses most of them on their normalised length,
// normalises the rest on the stack in one branch-free pass, and writes an entity's labels
// redacted as it goes; the plain forms decode every key character by character.
//
// Input: the first byte separates the pieces of the rest of the input; the second byte tells how
// many of the pieces, from the first, make the redact list (none: the default list); the other
// pieces are label and annotation keys.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/plain_forms.h"
#include "korvo/api/core/v2/entity.h"
#include "korvo/util/strings/strings.h"
#include "korvo/util/unicode_tables.h"

namespace {

using korvo::fuzz::Fail;

bool PlainAlphaNumeric(const std::u32string& runes) {
  for (const char32_t r : runes) {
    const bool digit = r <= 0xFF ? r >= '0' && r <= '9' : korvo::unicode::IsDecimalDigit(r);
    if (!digit && !(r >= 'a' && r <= 'z')) return false;
  }
  return true;
}

// The text itself when it is alphanumeric (digits and a to z); else its lower-cased form when that
// is; else the letters a to z of the lower-cased form.
std::string PlainNormalize(std::string_view s) {
  std::u32string runes;
  for (size_t i = 0; i < s.size();) {
    const korvo::fuzz::Rune r = korvo::fuzz::PlainDecode(s, i);
    runes += r.value;
    i += r.size;
  }
  if (PlainAlphaNumeric(runes)) return std::string(s);
  for (char32_t& r : runes) r = korvo::unicode::ToLowerRune(r);
  std::string out;
  const bool alphanumeric = PlainAlphaNumeric(runes);
  for (const char32_t r : runes)
    if (alphanumeric || (r >= 'a' && r <= 'z')) korvo::fuzz::PlainEncode(out, r);
  return out;
}

// FoundInArray's answer from the normalised forms of the item and of the list.
bool PlainFound(std::string_view item, const std::string& normalized_item, const std::set<std::string>& normalized_list) {
  return !item.empty() && normalized_list.contains(normalized_item);
}

// A label map with the values of the hidden keys redacted.
std::map<std::string, std::string> PlainRedacted(std::map<std::string, std::string> m,
                                                 const std::map<std::string, bool>& hidden) {
  for (auto& [key, value] : m)
    if (hidden.at(key)) value = "REDACTED";
  return m;
}

// A string map as the JSON writer writes it.
std::string PlainJsonObject(const std::map<std::string, std::string>& m) {
  std::string out = "{";
  for (const auto& [key, value] : m) {
    if (out.size() > 1) out += ',';
    out += korvo::fuzz::PlainJsonString(key) + ':' + korvo::fuzz::PlainJsonString(value);
  }
  return out + "}";
}

template <class M>
void ExpectSameEntries(const M& map, const std::map<std::string, std::string>& plain, std::string_view what) {
  if (map.size() != plain.size()) Fail(what, "sizes differ");
  auto it = plain.begin();
  for (const auto& [key, value] : map) {
    if (key != it->first || value != it->second) Fail(what, key);
    ++it;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvo::core::v2;
  if (size < 2) return 0;
  const char separator = static_cast<char>(data[0]);
  const size_t redact_count = data[1];
  std::vector<std::string> redact, keys;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  for (size_t n = 0;; ++n) {
    const size_t end = std::min(rest.find(separator), rest.size());
    (n < redact_count ? redact : keys).emplace_back(rest.substr(0, end));
    if (end == rest.size()) break;
    rest.remove_prefix(end + 1);
  }

  // normalize, piece by piece; the plain forms are kept for what follows.
  const std::vector<std::string>& list = redact.empty() ? DefaultRedactedKeys() : redact;
  std::vector<std::string> normalized_list, normalized_keys;
  for (const std::string& e : list) normalized_list.push_back(PlainNormalize(e));
  for (const std::string& e : keys) normalized_keys.push_back(PlainNormalize(e));
  for (size_t i = 0; i < redact.size(); ++i)
    if (korvo::strings::internal::normalize(redact[i]) != normalized_list[i]) Fail("normalize differs", redact[i]);
  for (size_t i = 0; i < keys.size(); ++i)
    if (korvo::strings::internal::normalize(keys[i]) != normalized_keys[i]) Fail("normalize differs", keys[i]);
  const std::set<std::string> list_set(normalized_list.begin(), normalized_list.end());
  const std::set<std::string> keys_set(normalized_keys.begin(), normalized_keys.end());

  // FoundInArray, and the same with each side's list prepared once.
  const korvo::strings::NormalizedList prepared(list), prepared_keys(keys);
  std::map<std::string, bool> hidden;
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool want = PlainFound(keys[i], normalized_keys[i], list_set);
    if (prepared.Contains(keys[i]) != want) Fail("NormalizedList::Contains differs", keys[i]);
    if (i < 2 && korvo::strings::FoundInArray(keys[i], list) != want) Fail("FoundInArray differs", keys[i]);
    hidden[keys[i]] = want;
  }
  for (size_t i = 0; i < list.size(); ++i)
    if (prepared_keys.Contains(list[i]) != PlainFound(list[i], normalized_list[i], keys_set))
      Fail("Contains over the keys differs", list[i]);

  // An entity's labels (keys inserted in input order) and annotations (in reverse order): Map's
  // insert_or_assign, which puts a key greater than all it holds at the end without a search,
  // against std::map's. Then both written redacted.
  Entity entity;
  for (const std::string& e : redact) entity.Redact.push_back(e);
  std::map<std::string, std::string> labels, annotations;
  for (size_t i = 0; i < keys.size(); ++i) {
    entity.ObjectMeta.Labels.insert_or_assign(keys[i], "v" + std::to_string(i));
    labels.insert_or_assign(keys[i], "v" + std::to_string(i));
  }
  for (size_t i = keys.size(); i-- > 0;) {
    entity.ObjectMeta.Annotations.insert_or_assign(keys[i], "a" + std::to_string(i));
    annotations.insert_or_assign(keys[i], "a" + std::to_string(i));
  }
  ExpectSameEntries(entity.ObjectMeta.Labels, labels, "labels map differs");
  ExpectSameEntries(entity.ObjectMeta.Annotations, annotations, "annotations map differs");

  const std::map<std::string, std::string> redacted_labels = PlainRedacted(labels, hidden),
                                           redacted_annotations = PlainRedacted(annotations, hidden);
  const korvo::Result<std::string> json = entity.MarshalJSON();
  if (!json.ok()) Fail("entity JSON refused", json.error().message());
  std::string metadata = "\"metadata\":{";
  if (!labels.empty()) {
    metadata += "\"labels\":" + PlainJsonObject(redacted_labels) + ",";
    metadata += "\"annotations\":" + PlainJsonObject(redacted_annotations);
  }
  metadata += "}";
  if (json->find(metadata) == std::string::npos) Fail("entity JSON differs", *json);

  // The redacted copy, made the other way (a new map, each value redacted or not as it is copied),
  // holds the same values.
  const std::shared_ptr<const Entity> copy = GetRedactedEntity(std::make_shared<const Entity>(std::move(entity)));
  ExpectSameEntries(copy->ObjectMeta.Labels, redacted_labels, "redacted labels differ");
  ExpectSameEntries(copy->ObjectMeta.Annotations, redacted_annotations, "redacted annotations differ");
  return 0;
}
