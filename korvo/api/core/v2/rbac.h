// Access control: rules, roles and cluster roles, and the bindings that grant them to subjects.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "korvo/api/core/v2/rbac.pb.h"
#include "korvo/util/error.h"

namespace korvo::core::v2 {

// The verbs a rule may carry, in this order.
inline constexpr std::array<std::string_view, 6> validRuleVerbs = {"*", "get", "list", "create", "update", "delete"};

// Every entry cut at each ",", in order; pieces are neither trimmed nor dropped when empty.
// An empty or absent list gives an absent list.
List<std::string> split(const List<std::string>& list);

// Each verb must be one of validRuleVerbs exactly; the first that is not gives
// "the verb %q is not valid". An empty list passes.
korvo::Error validateVerbs(const List<std::string>& verbs);

struct Rule {
  KORVO_RECORD(Rule);

  // Whether some verb is "*" or equals `verb`, byte for byte; false for no verbs.
  bool VerbMatches(std::string_view verb) const;
  // The same on the resources.
  bool ResourceMatches(std::string_view resource) const;
  // True without resource names; otherwise whether some name equals `name` ("*" is no wildcard here).
  bool ResourceNameMatches(std::string_view name) const;
};

struct ClusterRole {
  KORVO_RECORD(ClusterRole);

  // The name, at least one rule, no namespace, then each rule in order: its verbs and resources
  // are split at commas in place and its verbs checked. The first failure only; rules visited
  // before it keep their new lists.
  korvo::Error Validate();
};

struct Role {
  KORVO_RECORD(Role);

  // The name, a namespace, at least one rule, then each rule as for ClusterRole.
  korvo::Error Validate();
};

struct ClusterRoleBinding {
  KORVO_RECORD(ClusterRoleBinding);

  // The name, a role reference with name and type, at least one subject, no namespace.
  korvo::Error Validate() const;
};

struct RoleBinding {
  KORVO_RECORD(RoleBinding);

  // The name, a namespace, a role reference with name and type, at least one subject.
  korvo::Error Validate() const;
};

}  // namespace korvo::core::v2
