/*
 * Validates roles and bindings and answers whether a rule covers a verb, a resource or a resource
 * name. Validating a role also rewrites its rules: comma-joined verbs and resources become
 * separate entries. The match methods compare whole entries and split nothing themselves, so a
 * rule holding "get,list" matches "get" only after its role has been validated.
 */
#include "korvo/api/core/v2/rbac.h"

#include <algorithm>

#include "korvo/api/core/v2/names.h"
#include "korvo/util/strings/strings.h"

namespace korvo::core::v2 {
namespace {

bool AnyMatches(const List<std::string>& entries, std::string_view value) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const std::string& entry) { return entry == "*" || entry == value; });
}

// Splits the verbs and resources of each rule and checks its verbs, stopping at the first failure.
Error NormaliseRules(List<Rule>& rules) {
  for (Rule& rule : rules) {
    // Splitting must come before the verb check: "get,list" as one entry is no valid verb, while
    // its two pieces are. Validating again changes nothing, as no piece still holds a comma.
    rule.Verbs = split(rule.Verbs);
    rule.Resources = split(rule.Resources);
    if (Error err = validateVerbs(rule.Verbs)) return err;
  }
  return {};
}

bool HasRoleRef(const RoleRef& ref) { return !ref.Name.empty() && !ref.Type.empty(); }

}  // namespace

List<std::string> split(const List<std::string>& list) {
  List<std::string> out;
  for (const std::string& entry : list) {
    size_t start = 0;
    // For "get,,list" the loop pushes "get" and "", then the line after it pushes "list"; an entry
    // without a comma skips the loop and is pushed whole.
    for (size_t comma; (comma = entry.find(',', start)) != std::string::npos; start = comma + 1)
      out.push_back(entry.substr(start, comma - start));
    out.push_back(entry.substr(start));
  }
  return out;
}

Error validateVerbs(const List<std::string>& verbs) {
  // Built once, on the first call, and only read afterwards.
  static const std::vector<std::string> valid(validRuleVerbs.begin(), validRuleVerbs.end());
  for (const std::string& verb : verbs) {
    // The comparison sees untrimmed pieces, so "get, list" fails on " list", and a trailing comma
    // fails on the empty verb.
    if (!strings::InArray(verb, valid)) return Error::New("the verb " + Quote(verb) + " is not valid");
  }
  return {};
}

bool Rule::VerbMatches(std::string_view verb) const { return AnyMatches(Verbs, verb); }

bool Rule::ResourceMatches(std::string_view resource) const { return AnyMatches(Resources, resource); }

bool Rule::ResourceNameMatches(std::string_view name) const {
  // An empty list means no restriction by name, the opposite of VerbMatches and ResourceMatches,
  // where an empty list matches nothing.
  return ResourceNames.empty() || std::find(ResourceNames.begin(), ResourceNames.end(), name) != ResourceNames.end();
}

Error ClusterRole::Validate() {
  if (Error err = ValidateSubscriptionName(ObjectMeta.Name)) return Error::New("the ClusterRole name " + err.message());
  if (Rules.empty()) return Error::New("a ClusterRole must have at least one rule");
  if (!ObjectMeta.Namespace.empty()) return Error::New("ClusterRole cannot have a namespace");
  // Runs last because it changes the rules: a role refused by an earlier check keeps its lists as
  // they were.
  return NormaliseRules(Rules);
}

Error Role::Validate() {
  if (Error err = ValidateSubscriptionName(ObjectMeta.Name)) return Error::New("the Role name " + err.message());
  if (ObjectMeta.Namespace.empty()) return Error::New("the Role namespace must be set");
  if (Rules.empty()) return Error::New("a Role must have at least one rule");
  return NormaliseRules(Rules);
}

Error ClusterRoleBinding::Validate() const {
  if (Error err = ValidateSubscriptionName(ObjectMeta.Name))
    return Error::New("the ClusterRoleBinding name " + err.message());
  // A reference with only a name or only a type counts as missing.
  if (!HasRoleRef(RoleRef)) return Error::New("a ClusterRoleBinding needs a roleRef");
  if (Subjects.empty()) return Error::New("a ClusterRoleBinding must have at least one subject");
  if (!ObjectMeta.Namespace.empty()) return Error::New("ClusterRoleBinding cannot have a namespace");
  return {};
}

Error RoleBinding::Validate() const {
  if (Error err = ValidateSubscriptionName(ObjectMeta.Name)) return Error::New("the RoleBinding name " + err.message());
  if (ObjectMeta.Namespace.empty()) return Error::New("the RoleBinding namespace must be set");
  if (!HasRoleRef(RoleRef)) return Error::New("a RoleBinding needs a roleRef");
  if (Subjects.empty()) return Error::New("a RoleBinding must have at least one subject");
  return {};
}

}  // namespace korvo::core::v2
