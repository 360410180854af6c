/*
 * Builds the URI paths of resources. The path builders pass the shared prefix, the collection and
 * any escaped names to JoinPath, which drops empty parts and cleans the result lexically. Names
 * must go through PathSegment first, because the cleaning would otherwise act on slashes and dots
 * inside them.
 */
#include "korvo/api/core/v2/paths.h"

#include "korvo/util/url.h"

namespace korvo::core::v2 {

const std::string& CoreAPIPathPrefix() {
  static const std::string prefix = JoinPath({"/api", "core", "v2"});
  return prefix;
}

std::string PathEscape(std::string_view segment) { return EscapePathSegment(segment); }

std::string PathSegment(std::string_view value) {
  // PathEscape leaves dots alone, so a namespace ".." would reach CleanPath as a step up and
  // remove the "namespaces" element before it.
  if (value == ".") return "%2E";
  if (value == "..") return "%2E%2E";
  return PathEscape(value);
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // out[0:dotdot] may not be removed by ".."
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      // Reading path[r + 1] in this test is in bounds, since the branch before it has taken a "."
      // that ends the path.
      r += 2;
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && out.back() != '/') out.pop_back();
        // For "/a/b/..", the loop above leaves "/a/" and this pop gives "/a".
        if (out.size() > dotdot) out.pop_back();  // the slash before the removed element
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        // Moving the barrier keeps a later ".." from removing this one: "../.." stays as it is.
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(part);
  }
  // CleanPath would turn an empty text into ".", so the empty result returns early.
  if (joined.empty()) return joined;
  return CleanPath(joined);
}

std::string NamespacedURIPath(std::string_view collection, std::string_view ns, std::string_view name) {
  if (ns.empty()) return ClusterURIPath(collection, name);
  return AlwaysNamespacedURIPath(collection, ns, name);
}

std::string AlwaysNamespacedURIPath(std::string_view collection, std::string_view ns, std::string_view name) {
  return JoinPath({CoreAPIPathPrefix(), "namespaces", PathSegment(ns), collection, PathSegment(name)});
}

std::string FixedURIPath(std::string_view collection) { return JoinPath({CoreAPIPathPrefix(), collection}); }

std::string ClusterURIPath(std::string_view collection, std::string_view name) {
  return JoinPath({CoreAPIPathPrefix(), collection, PathSegment(name)});
}

}  // namespace korvo::core::v2
