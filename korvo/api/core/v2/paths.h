// URI paths of the resources: the shared prefix, segment escaping and lexical
// path joining.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace korvo::core::v2 {

// "/api/core/v2", joined once from "/api", "core" and "v2"; begins every URI path.
const std::string& CoreAPIPathPrefix();

// Escapes one path segment: every byte other than an ASCII letter, an ASCII digit
// or one of - . _ ~ $ & + : = @ becomes "%" and two upper-case hex digits.
std::string PathEscape(std::string_view segment);

// A name or namespace as a segment of a URI path: PathEscape, except that "."
// and ".." become "%2E" and "%2E%2E" so that they never leave their collection.
std::string PathSegment(std::string_view value);

// Lexical cleaning of a slash-separated path: runs of "/" become one, "."
// elements vanish, ".." removes the element before it (at the root of a rooted
// path it vanishes; with nothing left to remove in a path that is not rooted it
// stays, as in "../a"), and no trailing "/" remains but in the root "/" itself.
// A path that is empty or cleans to nothing becomes ".".
std::string CleanPath(std::string_view path);

// Joins the non-empty parts with "/" and cleans the result; "" when every part is empty.
std::string JoinPath(std::initializer_list<std::string_view> parts);

// Prefix, "namespaces", namespace, collection, name; without the namespace part
// when the namespace is empty. Namespace and name are escaped with PathSegment.
std::string NamespacedURIPath(std::string_view collection, std::string_view ns, std::string_view name);

// Prefix, "namespaces", namespace, collection, name, also when the namespace is
// empty (the join then drops it). Namespace and name are escaped with PathSegment.
std::string AlwaysNamespacedURIPath(std::string_view collection, std::string_view ns, std::string_view name);

// Prefix, collection, name, for cluster-wide resources (name escaped with PathSegment).
std::string ClusterURIPath(std::string_view collection, std::string_view name);

// Prefix and collection: the one path of a resource kind with a single value.
std::string FixedURIPath(std::string_view collection);

}  // namespace korvo::core::v2
