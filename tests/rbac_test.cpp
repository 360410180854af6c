// Roles, cluster roles and their bindings: validation with the in-place splitting of rule lists,
// the rule matchers, resource operations, wire and JSON forms, faces and decode errors.
#include "korvo/api/core/v2/rbac.h"
#include "tests/helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/api/core/v2/resource.h"

namespace korvo::core::v2 {
namespace {

using testing::ExpectWire;
using testing::Hex;
using testing::Json;
using testing::Read;
using testing::Unhex;

// The concepts are checked at compile time, so a record that loses an operation they require
// breaks the build of this test, not a run of it.
static_assert(ResourceRecord<ClusterRole>);
static_assert(ResourceRecord<Role>);
static_assert(ResourceRecord<ClusterRoleBinding>);
static_assert(ResourceRecord<RoleBinding>);
static_assert(ClusterRoleFace<ClusterRole> && RoleFace<Role>);
static_assert(ClusterRoleBindingFace<ClusterRoleBinding> && RoleBindingFace<RoleBinding>);

// The smallest rule used here with both a verb and a resource. It validates without an error and
// is left unchanged by it, since neither string holds a comma.
Rule GetRoles() { return Rule{.Verbs = {"get"}, .Resources = {"roles"}}; }

// Leaving out ns gives an empty namespace, which is what the cluster-wide kinds need to validate
// and what the namespaced kinds refuse.
ObjectMeta Meta(std::string name, std::string ns = "") { return ObjectMeta{.Name = std::move(name), .Namespace = std::move(ns)}; }

// ---- validation -----------------------------------------------------------------------------

TEST(Rbac, ValidateRolesInRuleOrder) {
  // One input is built as both kinds, so each row shows where the two orders of checks part. An
  // empty expected string stands for success, because the message of a passing Validate is
  // compared with it.
  struct Case {
    const char* what;
    std::string name, ns;
    List<Rule> rules;
    std::string cluster_error, role_error;  // as a ClusterRole, as a Role
  };
  // The rows pin which error wins when several apply. A ClusterRole is checked for its name, then
  // its rules, then its namespace, then the verbs; a Role for its name, then its namespace, then
  // its rules, then the verbs. With the name "admin", no namespace and no rules, the ClusterRole
  // therefore complains about the rules and the Role about the namespace. Reordering the checks
  // changes these messages even though the same inputs are refused.
  const std::vector<Case> cases = {
      {"fresh", "", "", {}, "the ClusterRole name must not be empty", "the Role name must not be empty"},
      {"one character", "a", "default", {GetRoles()},
       "the ClusterRole name cannot contain spaces or special characters",
       "the Role name cannot contain spaces or special characters"},
      {"two colons", "a::b", "default", {GetRoles()},
       "the ClusterRole name cannot contain spaces or special characters",
       "the Role name cannot contain spaces or special characters"},
      {"no rules and a namespace", "admin", "default", {}, "a ClusterRole must have at least one rule",
       "a Role must have at least one rule"},
      {"no rules, no namespace", "admin", "", {}, "a ClusterRole must have at least one rule",
       "the Role namespace must be set"},
      {"empty but present rule list", "admin", "", kEmpty,
       "a ClusterRole must have at least one rule", "the Role namespace must be set"},
      {"a rule and a namespace", "admin", "default", {GetRoles()}, "ClusterRole cannot have a namespace", ""},
      {"a rule, no namespace", "ops:admin", "", {GetRoles()}, "", "the Role namespace must be set"},
      {"a bad verb", "admin", "", {Rule{.Verbs = {"patch"}}}, R"(the verb "patch" is not valid)",
       "the Role namespace must be set"},
      {"a bad verb, namespaced", "admin", "default", {Rule{.Verbs = {"patch"}}},
       "ClusterRole cannot have a namespace", R"(the verb "patch" is not valid)"},
      {"an empty rule", "-.", "", {Rule{}}, "", "the Role namespace must be set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each record gets its own copy of the rules and is not const, because Validate of a role
    // rewrites its rule lists. Sharing one list would let the first call alter the input of the
    // second.
    ClusterRole cluster_role{.Rules = c.rules, .ObjectMeta = Meta(c.name, c.ns)};
    EXPECT_EQ(cluster_role.Validate().message(), c.cluster_error);
    Role role{.Rules = c.rules, .ObjectMeta = Meta(c.name, c.ns)};
    EXPECT_EQ(role.Validate().message(), c.role_error);
  }
}

TEST(Rbac, ValidateBindingsInRuleOrder) {
  // One filled subject and a reference with both strings set are the valid values; the rows
  // replace one or the other to reach a particular check.
  const List<Subject> one = {Subject{.Type = "User", .Name = "alice"}};
  const RoleRef ref{.Type = "Role", .Name = "admin"};
  struct Case {
    const char* what;
    std::string name, ns;
    RoleRef role_ref;
    List<Subject> subjects;
    std::string cluster_error, namespaced_error;  // as a ClusterRoleBinding, as a RoleBinding
  };
  // A ClusterRoleBinding is checked for its name, then the role reference, then the subjects, then
  // the namespace. A RoleBinding has the namespace check moved up to second place. The reference
  // counts as given only when both its type and its name are set, so {.Type = "Role"} and {.Name =
  // "admin"} each fail with the same message.
  const std::vector<Case> cases = {
      {"fresh", "", "", {}, {}, "the ClusterRoleBinding name must not be empty",
       "the RoleBinding name must not be empty"},
      {"name with a blank", "my binding", "default", ref, one,
       "the ClusterRoleBinding name cannot contain spaces or special characters",
       "the RoleBinding name cannot contain spaces or special characters"},
      {"type without name, no subjects, a namespace", "b1", "default", {.Type = "Role"}, {},
       "a ClusterRoleBinding needs a roleRef", "a RoleBinding needs a roleRef"},
      {"name without type", "b1", "default", {.Name = "admin"}, one, "a ClusterRoleBinding needs a roleRef",
       "a RoleBinding needs a roleRef"},
      {"no namespace, no role reference", "b1", "", {}, {}, "a ClusterRoleBinding needs a roleRef",
       "the RoleBinding namespace must be set"},
      {"no subjects, a namespace", "b1", "default", ref, {}, "a ClusterRoleBinding must have at least one subject",
       "a RoleBinding must have at least one subject"},
      {"complete, a namespace", "b1", "default", ref, one, "ClusterRoleBinding cannot have a namespace", ""},
      {"complete, no namespace", "ops:b1", "", ref, one, "", "the RoleBinding namespace must be set"},
      // Neither the subject nor the reference's type is looked into.
      {"an empty subject", "b1", "", {.Type = "anything", .Name = "x"}, {Subject{}}, "",
       "the RoleBinding namespace must be set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bindings can be const, unlike the roles above: they hold no comma-separated lists, and
    // their Validate changes nothing.
    const ClusterRoleBinding cluster{.Subjects = c.subjects, .RoleRef = c.role_ref, .ObjectMeta = Meta(c.name, c.ns)};
    EXPECT_EQ(cluster.Validate().message(), c.cluster_error);
    const RoleBinding binding{.Subjects = c.subjects, .RoleRef = c.role_ref, .ObjectMeta = Meta(c.name, c.ns)};
    EXPECT_EQ(binding.Validate().message(), c.namespaced_error);
  }
}

TEST(Rbac, ValidateSplitsRuleListsAndChecksVerbs) {
  // The expected lists are given for failing rows too, because Validate leaves the split lists in
  // the rule even when it returns an error.
  struct Case {
    const char* what;
    List<std::string> verbs, resources;
    std::string error;
    List<std::string> verbs_after, resources_after;
  };
  // Splitting is at each comma, with no trimming and no dropping of empty pieces. So "get, list"
  // becomes "get" and " list", and the second piece fails on its leading blank; "get," leaves an
  // empty verb, which fails as well. Both lists are split before the verbs are checked: the row
  // with the bad verb " list" still expects the resources "a" and " b".
  const std::vector<Case> cases = {
      {"one entry with a comma", {"get,list"}, {"roles,rolebindings"}, "", {"get", "list"},
       {"roles", "rolebindings"}},
      {"separate entries", {"get", "list"}, {"roles", "rolebindings"}, "", {"get", "list"}, {"roles", "rolebindings"}},
      {"every valid verb", {"*,get,list", "create", "update,delete"}, {}, "",
       {"*", "get", "list", "create", "update", "delete"}, {}},
      {"a blank is kept", {"get, list"}, {"a, b"}, R"(the verb " list" is not valid)", {"get", " list"}, {"a", " b"}},
      {"letter case counts", {"GET"}, {}, R"(the verb "GET" is not valid)", {"GET"}, {}},
      {"an empty verb", {""}, {}, R"(the verb "" is not valid)", {""}, {}},
      {"a trailing comma", {"get,"}, {}, R"(the verb "" is not valid)", {"get", ""}, {}},
      {"two commas", {"get,,list"}, {}, R"(the verb "" is not valid)", {"get", "", "list"}, {}},
      {"resources are not checked", {"get"}, {",*,,no such"}, "", {"get"}, {"", "*", "", "no such"}},
      {"absent lists stay absent", {}, {}, "", {}, {}},
      {"empty lists become absent", kEmpty, kEmpty, "", {}, {}},
      {"a quote in a verb", {"g\"et"}, {}, R"(the verb "g\"et" is not valid)", {"g\"et"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The resource names hold a comma and an empty string, so that any splitting or dropping
    // applied to them by mistake would show up in the comparison below.
    const Rule rule{.Verbs = c.verbs, .Resources = c.resources, .ResourceNames = {"a,b", ""}};
    ClusterRole cluster_role{.Rules = {rule}, .ObjectMeta = Meta("admin")};
    // Each kind gets the metadata that passes its own checks, none for the namespace of the
    // ClusterRole and "default" for the Role. Otherwise the namespace error would come first and
    // the rules would never be reached.
    Role role{.Rules = {rule}, .ObjectMeta = Meta("admin", "default")};
    EXPECT_EQ(cluster_role.Validate().message(), c.error);
    EXPECT_EQ(role.Validate().message(), c.error);
    for (const Rule& after : {cluster_role.Rules[0], role.Rules[0]}) {
      EXPECT_EQ(testing::Items(after.Verbs), testing::Items(c.verbs_after));
      // Presence is compared apart from the contents, since an absent list and a present empty one
      // both have no entries. The row with kEmpty passes only if Validate turned the lists into
      // absent ones.
      EXPECT_EQ(after.Verbs.present(), c.verbs_after.present());
      EXPECT_EQ(testing::Items(after.Resources), testing::Items(c.resources_after));
      EXPECT_EQ(after.Resources.present(), c.resources_after.present());
      EXPECT_EQ(testing::Items(after.ResourceNames), (std::vector<std::string>{"a,b", ""}));  // never split
    }
  }
}

TEST(Rbac, NormalisedListsShowInJsonAndValidateAgainChangesNothing) {
  // The present empty verb list is there to make normalisation visible in JSON: it is written as
  // [] before Validate and as null after it, while the single resource entry becomes two.
  ClusterRole role{.Rules = {Rule{.Verbs = kEmpty, .Resources = {"roles,rolebindings"}}},
                   .ObjectMeta = Meta("admin")};
  EXPECT_EQ(Json(role), R"({"rules":[{"verbs":[],"resources":["roles,rolebindings"],"resource_names":null}],)"
                        R"("metadata":{"name":"admin"}})");
  // An error converts to true, so ASSERT_FALSE here means that validation passed. The call is also
  // the step that rewrites the rule, which is why the JSON is taken again after it.
  ASSERT_FALSE(role.Validate());
  const std::string once = Json(role);
  EXPECT_EQ(once, R"({"rules":[{"verbs":null,"resources":["roles","rolebindings"],"resource_names":null}],)"
                  R"("metadata":{"name":"admin"}})");
  // A second pass finds no commas left and no present empty list to turn absent, so a record may
  // be validated repeatedly without drifting.
  ASSERT_FALSE(role.Validate());
  EXPECT_EQ(Json(role), once);
}

TEST(Rbac, AFailingRuleStopsNormalisationAfterItself) {
  // The middle rule is the one that fails. The first shows that work done before the failure
  // stays, the last that nothing after it is touched; both would otherwise be split in the same
  // way.
  const List<Rule> rules = {Rule{.Verbs = {"get,list"}}, Rule{.Verbs = {"get,patch"}, .Resources = {"a,b"}},
                            Rule{.Verbs = {"get,list"}, .Resources = {"c,d"}}};
  Role role{.Rules = rules, .ObjectMeta = Meta("admin", "default")};
  ClusterRole cluster_role{.Rules = rules, .ObjectMeta = Meta("admin")};
  EXPECT_EQ(role.Validate().message(), R"(the verb "patch" is not valid)");
  EXPECT_EQ(cluster_role.Validate().message(), R"(the verb "patch" is not valid)");
  // Pointers are used so that the lists inside the two validated records are inspected directly.
  // Rules are handled one at a time: rule 0 is split and passes, rule 1 has both lists split and
  // then fails on "patch", and rule 2 keeps "get,list" and "c,d". A caller that gets an error thus
  // holds a partly normalised record.
  for (const List<Rule>* after : {&role.Rules, &cluster_role.Rules}) {
    EXPECT_EQ(testing::Items((*after)[0].Verbs), (std::vector<std::string>{"get", "list"}));
    EXPECT_EQ(testing::Items((*after)[1].Verbs), (std::vector<std::string>{"get", "patch"}));
    EXPECT_EQ(testing::Items((*after)[1].Resources), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(testing::Items((*after)[2].Verbs), (std::vector<std::string>{"get,list"}));
    EXPECT_EQ(testing::Items((*after)[2].Resources), (std::vector<std::string>{"c,d"}));
  }
  // A role refused for its namespace keeps its rules as they were.
  ClusterRole namespaced{.Rules = rules, .ObjectMeta = Meta("admin", "default")};
  // The namespace check comes before the loop over the rules, so even the first rule still has its
  // unsplit "get,list".
  EXPECT_EQ(namespaced.Validate().message(), "ClusterRole cannot have a namespace");
  EXPECT_EQ(testing::Items(namespaced.Rules[0].Verbs), (std::vector<std::string>{"get,list"}));
}

TEST(Rbac, SplitAndValidateVerbs) {
  struct Case {
    List<std::string> in;
    List<std::string> out;
  };
  // An entry with n commas yields n + 1 pieces, so "," gives two empty strings, and an entry
  // without a comma passes through, the empty one included. Pieces stay in the order of the input:
  // {"a,b", "", "c"} becomes four entries. A list without entries comes back absent, whether or
  // not it was present.
  const std::vector<Case> cases = {
      {{}, {}},
      {kEmpty, {}},
      {{""}, {""}},
      {{"a"}, {"a"}},
      {{"a,,b"}, {"a", "", "b"}},
      {{","}, {"", ""}},
      {{"a,b", "", "c"}, {"a", "b", "", "c"}},
      {{" a , b "}, {" a ", " b "}},
  };
  for (const Case& c : cases) {
    const List<std::string> out = split(c.in);
    EXPECT_EQ(testing::Items(out), testing::Items(c.out));
    EXPECT_EQ(out.present(), c.out.present());
  }
  // An empty list holds no bad verb and passes, which is why a rule with no verbs at all
  // validates.
  EXPECT_FALSE(validateVerbs({}));
  EXPECT_FALSE(validateVerbs({"*", "get", "list", "create", "update", "delete"}));
  // Checking stops at the first bad entry: "watch" is named although "patch" is invalid too.
  EXPECT_EQ(validateVerbs({"get", "watch", "patch"}).message(), R"(the verb "watch" is not valid)");
  // The check does not split by itself, so "get,list" is looked up as one verb and refused. Lists
  // must go through split first, as Validate does.
  EXPECT_EQ(validateVerbs({"get,list"}).message(), R"(the verb "get,list" is not valid)");
}

// ---- rule matching --------------------------------------------------------------------------

TEST(Rbac, RuleMatchers) {
  // One value is put to all three matchers, and the three flags are their expected answers. That
  // lets a row show where the lists are treated differently.
  struct Case {
    const char* what;
    Rule rule;
    std::string value;
    bool verb, resource, resource_name;
  };
  // A list of verbs or resources grants only what it names, so an empty one matches nothing, and
  // an entry "*" matches any value, even the empty one. Resource names work the other way round:
  // an empty list puts no limit on the name and matches everything, while "*" is an ordinary
  // string equal only to itself. Apart from that, entries are compared whole, with case and blanks
  // counting.
  const std::vector<Case> cases = {
      {"empty rule", {}, "get", false, false, true},
      {"empty rule, empty value", {}, "", false, false, true},
      {"present empty lists", {.Verbs = kEmpty, .Resources = kEmpty, .ResourceNames = kEmpty},
       "x", false, false, true},
      {"exact entry", {.Verbs = {"get"}, .Resources = {"get"}, .ResourceNames = {"get"}}, "get", true, true, true},
      {"other entry", {.Verbs = {"get"}, .Resources = {"roles"}, .ResourceNames = {"admin"}}, "list", false, false,
       false},
      {"letter case counts", {.Verbs = {"get"}, .Resources = {"roles"}, .ResourceNames = {"admin"}}, "GET", false,
       false, false},
      {"wildcard matches anything", {.Verbs = {"*"}, .Resources = {"*"}, .ResourceNames = {"*"}}, "delete", true,
       true, false},
      {"wildcard matches the empty value", {.Verbs = {"*"}, .Resources = {"*"}, .ResourceNames = {"*"}}, "", true,
       true, false},
      {"star as a name matches only star", {.Verbs = {"*"}, .Resources = {"*"}, .ResourceNames = {"*"}}, "*", true,
       true, true},
      {"an empty entry matches the empty value", {.Verbs = {""}, .Resources = {""}, .ResourceNames = {""}}, "",
       true, true, true},
      {"unsplit entry is one string", {.Verbs = {"get,list"}, .Resources = {"a,b"}, .ResourceNames = {"a,b"}},
       "get", false, false, false},
      {"unsplit entry matches itself", {.Verbs = {"get,list"}, .Resources = {"a,b"}, .ResourceNames = {"a,b"}},
       "get,list", true, false, false},
      {"second entry", {.Verbs = {"list", "get"}, .Resources = {"x", "a,b"}, .ResourceNames = {"x", "a,b"}}, "a,b",
       false, true, true},
      {"no trimming", {.Verbs = {" get"}, .Resources = {"roles "}, .ResourceNames = {"admin"}}, "get", false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The matchers do no splitting of their own. A rule still holding "get,list" does not match
    // "get", so rules have to be normalised before they are used for decisions.
    EXPECT_EQ(c.rule.VerbMatches(c.value), c.verb);
    EXPECT_EQ(c.rule.ResourceMatches(c.value), c.resource);
    EXPECT_EQ(c.rule.ResourceNameMatches(c.value), c.resource_name);
  }
}

// ---- resource operations --------------------------------------------------------------------

TEST(Rbac, ResourceOperations) {
  // The record is taken by value and the lambda is generic, so one helper serves the four kinds
  // and works on temporaries. The path is built from the metadata set just before.
  auto paths = [](auto record, std::string name, std::string ns) {
    record.SetObjectMeta(Meta(std::move(name), std::move(ns)));
    return record.URIPath();
  };
  // An empty namespace drops the "namespaces" segment together with its value, and an empty name
  // ends the path at the collection.
  EXPECT_EQ(paths(Role{}, "admin", "default"), "/api/core/v2/namespaces/default/roles/admin");
  EXPECT_EQ(paths(Role{}, "admin", ""), "/api/core/v2/roles/admin");
  // Names are escaped as single path segments: the slash in "a/b" becomes %2F and so cannot start
  // a new segment.
  EXPECT_EQ(paths(Role{}, "a/b", "x y"), "/api/core/v2/namespaces/x%20y/roles/a%2Fb");
  EXPECT_EQ(paths(Role{}, "", "default"), "/api/core/v2/namespaces/default/roles");
  // A segment of ".." is escaped as well, although dots need no escaping in general, so that it is
  // not written as a plain parent step.
  EXPECT_EQ(paths(Role{}, "..", ".."), "/api/core/v2/namespaces/%2E%2E/roles/%2E%2E");
  EXPECT_EQ(paths(RoleBinding{}, "admin", "default"), "/api/core/v2/namespaces/default/rolebindings/admin");
  EXPECT_EQ(paths(RoleBinding{}, "admin", ""), "/api/core/v2/rolebindings/admin");
  // The cluster-wide kinds leave the namespace out of their path even when the metadata carries
  // one.
  EXPECT_EQ(paths(ClusterRole{}, "admin", "default"), "/api/core/v2/clusterroles/admin");
  EXPECT_EQ(paths(ClusterRole{}, "a/b", ""), "/api/core/v2/clusterroles/a%2Fb");
  EXPECT_EQ(paths(ClusterRole{}, "", ""), "/api/core/v2/clusterroles");
  // A colon and an at sign are legal in a path segment and stay as they are.
  EXPECT_EQ(paths(ClusterRoleBinding{}, "x:y@z", "ops"), "/api/core/v2/clusterrolebindings/x:y@z");

  ClusterRoleBinding cluster{.ObjectMeta = {.Name = "b", .Labels = {{"k", "v"}}}};
  const ClusterRoleBinding before = cluster;
  // Setting a namespace does nothing on the cluster-wide kinds. Storing it would make a valid
  // record fail Validate, which refuses a namespace there.
  cluster.SetNamespace("ops");
  EXPECT_TRUE(cluster.Equal(before));
  ClusterRole cluster_role{.ObjectMeta = Meta("r")};
  cluster_role.SetNamespace("ops");
  EXPECT_EQ(cluster_role.ObjectMeta.Namespace, "");

  RoleBinding binding{.ObjectMeta = Meta("b")};
  EXPECT_EQ(binding.URIPath(), "/api/core/v2/rolebindings/b");
  // The namespaced kinds do store it, and the path follows at once because it is computed from the
  // metadata on each call.
  binding.SetNamespace("ops");
  EXPECT_EQ(binding.ObjectMeta.Namespace, "ops");
  EXPECT_EQ(binding.URIPath(), "/api/core/v2/namespaces/ops/rolebindings/b");

  // SetObjectMeta replaces the whole metadata, unrecognised bytes included; GetObjectMeta copies it.
  Role role;
  // Key 22 is field 4, the metadata, with 5 bytes: the name "a", then 40 01, which is field 8 as a
  // varint. ObjectMeta does not know that field, so its bytes are kept in the metadata's own
  // unrecognised bytes and not in those of the role.
  ASSERT_FALSE(role.Unmarshal(Unhex("22 05 0A 01 61 40 01")));
  EXPECT_EQ(Hex(role.GetObjectMeta().XXX_unrecognized.value_or("")), "40 01");
  role.SetObjectMeta(ObjectMeta{.Name = "b", .Annotations = {{"x", "y"}}});
  EXPECT_TRUE(role.GetObjectMeta().Equal(ObjectMeta{.Name = "b", .Annotations = {{"x", "y"}}}));
  ObjectMeta copy = role.GetObjectMeta();
  // Changing the returned value must not reach into the role, so a caller has to hand it back
  // through SetObjectMeta for it to take effect.
  copy.Name = "changed";
  EXPECT_EQ(role.ObjectMeta.Name, "b");

  EXPECT_EQ(ClusterRole{}.StorePrefix(), "rbac/clusterroles");
  EXPECT_EQ(ClusterRole{}.RBACName(), "clusterroles");
  EXPECT_EQ(Role{}.StorePrefix(), "rbac/roles");
  EXPECT_EQ(Role{}.RBACName(), "roles");
  EXPECT_EQ(ClusterRoleBinding{}.StorePrefix(), "rbac/clusterrolebindings");
  EXPECT_EQ(ClusterRoleBinding{}.RBACName(), "clusterrolebindings");
  EXPECT_EQ(RoleBinding{}.StorePrefix(), "rbac/rolebindings");
  EXPECT_EQ(RoleBinding{}.RBACName(), "rolebindings");
}

// ---- wire form ------------------------------------------------------------------------------

TEST(Rbac, Encodings) {
  // Empty strings and lists take no bytes, so messages made only of these encode to nothing.
  ExpectWire(Rule{}, "");
  ExpectWire(RoleRef{}, "");
  ExpectWire(Subject{}, "");
  // The metadata is written even when empty, as a key and a zero length. Key 1A is field 3 here,
  // while a Role uses 22, field 4; the two kinds are not interchangeable on the wire.
  ExpectWire(ClusterRole{}, "1A 00");
  ExpectWire(Role{}, "22 00");
  // The role reference, field 2, is also always written. The metadata is field 4 in a
  // ClusterRoleBinding and field 5 in a RoleBinding, hence 22 against 2A.
  ExpectWire(ClusterRoleBinding{}, "12 00 22 00");
  ExpectWire(RoleBinding{}, "12 00 2A 00");
  ExpectWire(GetRoles(), "0A 03 67 65 74 12 05 72 6F 6C 65 73");
  // Two bytes of key and length go with each string: 2 + 3 for "get" and 2 + 5 for "roles" make
  // 12. The same number appears as the length 0C of the nested rule in the Role below.
  EXPECT_EQ(GetRoles().Size(), 12u);
  // An empty entry of a list is written as 0A 00, unlike an empty single string, which is left
  // out. Dropping it would change the number of entries after decoding.
  ExpectWire(Rule{.Verbs = {"get", ""}}, "0A 03 67 65 74 0A 00");
  ExpectWire(Rule{.Verbs = {"a"}, .Resources = {""}, .ResourceNames = {"n", ""}}, "0A 01 61 12 00 1A 01 6E 1A 00");
  ExpectWire(ClusterRole{.Rules = {Rule{}}}, "0A 00 1A 00");
  ExpectWire(Role{.Rules = {Rule{}, GetRoles()}, .ObjectMeta = Meta("a", "b")},
             "0A 00 0A 0C 0A 03 67 65 74 12 05 72 6F 6C 65 73 22 06 0A 01 61 12 01 62");
  ExpectWire(RoleRef{.Name = "admin"}, "12 05 61 64 6D 69 6E");
  ExpectWire(Subject{.Type = "User", .Name = "a"}, "0A 04 55 73 65 72 12 01 61");
  ExpectWire(ClusterRoleBinding{.Subjects = {Subject{}, Subject{.Name = "a"}}, .RoleRef = {.Type = "t"}},
             "0A 00 0A 03 12 01 61 12 03 0A 01 74 22 00");
  ExpectWire(RoleBinding{.Subjects = {Subject{}}, .ObjectMeta = Meta("b")}, "0A 00 12 00 2A 03 0A 01 62");
  // A null record has size 0, even for a ClusterRole, whose empty value would take two bytes for
  // its metadata.
  EXPECT_EQ(Size<ClusterRole>(nullptr), 0u);
  EXPECT_EQ(Size<Rule>(nullptr), 0u);

  // A rule decoded from an empty field is one empty rule.
  ClusterRole decoded;
  ASSERT_FALSE(decoded.Unmarshal(Unhex("0A 00 1A 00")));
  ASSERT_EQ(decoded.Rules.size(), 1u);
  EXPECT_TRUE(decoded.Rules[0].Equal(Rule{}));
}

TEST(Rbac, DecodingMergesAndKeepsUnrecognisedFields) {
  // A Role's field 2 is unknown: kept and written after the rules and the metadata.
  Role role;
  // The input order is unknown field, metadata, rule. Marshal does not replay it: the known fields
  // come in order of field number and the kept bytes are appended at the end.
  ASSERT_FALSE(role.Unmarshal(Unhex("12 01 78 22 00 0A 00")));
  EXPECT_EQ(role.Rules.size(), 1u);
  EXPECT_EQ(Hex(role.XXX_unrecognized.value_or("")), "12 01 78");
  EXPECT_EQ(Hex(role.Marshal()), "0A 00 22 00 12 01 78");

  // A second role reference replaces only the strings it carries; metadata occurrences merge.
  ClusterRoleBinding binding;
  // The first reference carries type "t" and name "n", the second only name "m", so the type
  // survives from the first. The two metadata fields carry the name "a" and the namespace "b" and
  // end up in one value. Starting each occurrence from an empty message would lose "t" and "a".
  ASSERT_FALSE(binding.Unmarshal(Unhex("12 06 0A 01 74 12 01 6E 12 03 12 01 6D 22 03 0A 01 61 22 03 12 01 62")));
  EXPECT_EQ(binding.RoleRef.Type, "t");
  EXPECT_EQ(binding.RoleRef.Name, "m");
  EXPECT_TRUE(binding.ObjectMeta.Equal(Meta("a", "b")));

  // Rules and subjects append; a later string replaces an earlier one.
  Rule rule;
  ASSERT_FALSE(rule.Unmarshal(Unhex("0A 01 61 1A 00 0A 01 62")));
  // Unmarshal does not clear the record first: this second call adds a resource and leaves the
  // verbs from the call before. Decoding an independent message therefore needs a fresh record.
  ASSERT_FALSE(rule.Unmarshal(Unhex("12 01 63")));
  EXPECT_EQ(testing::Items(rule.Verbs), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(testing::Items(rule.Resources), (std::vector<std::string>{"c"}));
  EXPECT_EQ(testing::Items(rule.ResourceNames), (std::vector<std::string>{""}));
  Subject subject;
  // The type is a single string, so "b" replaces "a". Field 3, sent as 18 07, is unknown to a
  // Subject and is written back unchanged.
  ASSERT_FALSE(subject.Unmarshal(Unhex("0A 01 61 0A 01 62 18 07")));
  EXPECT_EQ(subject.Type, "b");
  EXPECT_EQ(Hex(subject.Marshal()), "0A 01 62 18 07");
}

TEST(Rbac, DecodeErrors) {
  // The errors are produced while the table is built, which lets records of different types share
  // one table; the loop only compares texts. An empty text means the input decodes.
  struct Case {
    const char* what;
    Error err;
    std::string text;
  };
  auto decode = [](auto record, const char* hex) { return record.Unmarshal(Unhex(hex)); };
  // A key byte is the field number times 8 plus the wire type, so 0C is field 1 with type 4, an
  // end group. That type and field number 0 are refused before the field is looked up, which is
  // why 14 fails this way on a Role that has no field 2. The long lengths differ: nine bytes 80
  // and a 01 set only the top bit of 64 and read as negative, while ten bytes FF and a 01 run past
  // 64 bits. Errors in nested messages come through without a prefix, naming the inner type or
  // field.
  const std::vector<Case> cases = {
      {"Rule end group", decode(Rule{}, "0C"), "proto: Rule: wiretype end group for non-group"},
      {"ClusterRole end group", decode(ClusterRole{}, "0C"), "proto: ClusterRole: wiretype end group for non-group"},
      {"Role end group", decode(Role{}, "14"), "proto: Role: wiretype end group for non-group"},
      {"RoleRef end group", decode(RoleRef{}, "0C"), "proto: RoleRef: wiretype end group for non-group"},
      {"Subject end group", decode(Subject{}, "0C"), "proto: Subject: wiretype end group for non-group"},
      {"ClusterRoleBinding end group", decode(ClusterRoleBinding{}, "0C"),
       "proto: ClusterRoleBinding: wiretype end group for non-group"},
      {"RoleBinding end group", decode(RoleBinding{}, "0C"), "proto: RoleBinding: wiretype end group for non-group"},
      {"Rule tag 0", decode(Rule{}, "02"), "proto: Rule: illegal tag 0 (wire type 2)"},
      {"ClusterRole tag 0", decode(ClusterRole{}, "00"), "proto: ClusterRole: illegal tag 0 (wire type 0)"},
      {"Role tag 0", decode(Role{}, "02"), "proto: Role: illegal tag 0 (wire type 2)"},
      {"RoleRef tag 0", decode(RoleRef{}, "02"), "proto: RoleRef: illegal tag 0 (wire type 2)"},
      {"Subject tag 0", decode(Subject{}, "05"), "proto: Subject: illegal tag 0 (wire type 5)"},
      {"ClusterRoleBinding tag 0", decode(ClusterRoleBinding{}, "02"),
       "proto: ClusterRoleBinding: illegal tag 0 (wire type 2)"},
      {"RoleBinding tag 0", decode(RoleBinding{}, "02"), "proto: RoleBinding: illegal tag 0 (wire type 2)"},
      {"verbs as varint", decode(Rule{}, "08 00"), "proto: wrong wireType = 0 for field Verbs"},
      {"resources as fixed32", decode(Rule{}, "15 00 00 00 00"), "proto: wrong wireType = 5 for field Resources"},
      {"resource names as varint", decode(Rule{}, "18 00"), "proto: wrong wireType = 0 for field ResourceNames"},
      {"rules as varint", decode(ClusterRole{}, "08 00"), "proto: wrong wireType = 0 for field Rules"},
      {"cluster role metadata as varint", decode(ClusterRole{}, "18 00"),
       "proto: wrong wireType = 0 for field ObjectMeta"},
      {"role metadata as fixed64", decode(Role{}, "21 00 00 00 00 00 00 00 00"),
       "proto: wrong wireType = 1 for field ObjectMeta"},
      {"role ref type as varint", decode(RoleRef{}, "08 00"), "proto: wrong wireType = 0 for field Type"},
      {"subject name as varint", decode(Subject{}, "10 00"), "proto: wrong wireType = 0 for field Name"},
      {"subjects as varint", decode(ClusterRoleBinding{}, "08 00"), "proto: wrong wireType = 0 for field Subjects"},
      {"role_ref as varint", decode(RoleBinding{}, "10 00"), "proto: wrong wireType = 0 for field RoleRef"},
      {"binding metadata as varint", decode(ClusterRoleBinding{}, "20 00"),
       "proto: wrong wireType = 0 for field ObjectMeta"},
      {"role binding metadata as varint", decode(RoleBinding{}, "28 00"),
       "proto: wrong wireType = 0 for field ObjectMeta"},
      {"cut short in a string", decode(Rule{}, "0A 05 61"), "unexpected EOF"},
      {"cut short in a key", decode(Rule{}, "80"), "unexpected EOF"},
      {"negative length", decode(Subject{}, "0A 80 80 80 80 80 80 80 80 80 01"),
       "proto: negative length found during unmarshaling"},
      {"integer overflow", decode(RoleRef{}, "0A FF FF FF FF FF FF FF FF FF FF 01"), "proto: integer overflow"},
      {"unknown field of wire type 6", decode(Role{}, "1E"), "proto: illegal wireType 6"},
      {"unknown field of wire type 7", decode(ClusterRoleBinding{}, "1F"), "proto: illegal wireType 7"},
      {"end group on an unknown field", decode(Rule{}, "24"), "proto: Rule: wiretype end group for non-group"},
      {"an unknown group is skipped whole", decode(Subject{}, "1B 0A 00 1C"), ""},
      {"error in a nested rule", decode(ClusterRole{}, "0A 01 0C"), "proto: Rule: wiretype end group for non-group"},
      {"error in a nested subject", decode(RoleBinding{}, "0A 02 10 00"), "proto: wrong wireType = 0 for field Name"},
      {"error in the role reference", decode(ClusterRoleBinding{}, "12 01 0C"),
       "proto: RoleRef: wiretype end group for non-group"},
      {"error in the metadata", decode(Role{}, "22 02 08 00"), "proto: wrong wireType = 0 for field Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.err.message(), c.text);
  }
  // The values are rbac.proto's own; a nested metadata error is meta.proto's.
  EXPECT_TRUE(Rule{}.Unmarshal(Unhex("0A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthRbac()));
  EXPECT_TRUE(Role{}.Unmarshal(Unhex("0A FF FF FF FF FF FF FF FF FF FF 01")).Is(ErrIntegerOverflowRbac()));
  // The length 0B covers the 11 bytes of the nested metadata, key 0A plus a ten-byte length. The
  // failure arises while the metadata is decoded, so the error is the one belonging to that
  // decoder and is passed on as it is.
  EXPECT_TRUE(Role{}.Unmarshal(Unhex("22 0B 0A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthMeta()));
  // 7C is an end group for field 15 with no start group before it. Here the skipper is called
  // directly, since the record decoders refuse an end group before they get to skipping.
  EXPECT_TRUE(skipRbac(Unhex("7C")).error().Is(ErrUnexpectedGroupEndRbac()));

  // What was decoded before the failure stays, an appended element included.
  ClusterRole role;
  // The metadata with name "a" is complete. The rule after it has 2 bytes, 0A 01, which announce a
  // string of one byte that is not there. The rule was appended before its contents were decoded,
  // so the list has one element despite the error. A record must not be taken as unchanged after a
  // failed decode.
  EXPECT_EQ(role.Unmarshal(Unhex("1A 03 0A 01 61 0A 02 0A 01")).message(), "unexpected EOF");
  EXPECT_EQ(role.ObjectMeta.Name, "a");
  EXPECT_EQ(role.Rules.size(), 1u);
}

TEST(Rbac, Equal) {
  // Equality looks at the entries and not at presence, so these two are equal although their JSON
  // differs, null against []. An extra empty entry does count, as the next check shows.
  const Rule absent{.Verbs = {}};
  const Rule empty{.Verbs = kEmpty};
  EXPECT_TRUE(absent.Equal(empty));
  EXPECT_FALSE(GetRoles().Equal(Rule{.Verbs = {"get"}, .Resources = {"roles", ""}}));
  EXPECT_FALSE((Rule{.ResourceNames = {"a"}}).Equal(Rule{.ResourceNames = {"b"}}));
  EXPECT_TRUE((Role{.Rules = {GetRoles()}}).Equal(Role{.Rules = {GetRoles()}}));
  EXPECT_FALSE((Role{.Rules = {GetRoles()}}).Equal(Role{.Rules = {Rule{}}}));
  EXPECT_FALSE((Role{.ObjectMeta = Meta("a")}).Equal(Role{.ObjectMeta = Meta("b")}));
  // Both messages have the same two strings and would encode to the same bytes, yet a different
  // type is enough to make them unequal.
  EXPECT_FALSE((RoleRef{.Type = "a"}).Equal(Subject{.Type = "a"}));
  EXPECT_FALSE((RoleBinding{.RoleRef = {.Name = "a"}}).Equal(RoleBinding{.RoleRef = {.Name = "b"}}));
  EXPECT_FALSE((ClusterRoleBinding{.Subjects = {Subject{}}}).Equal(ClusterRoleBinding{}));
  // Unrecognised bytes take part in the comparison, so a decoded record can differ from one built
  // by hand with the same known fields.
  EXPECT_FALSE((Subject{.XXX_unrecognized = std::string("\x18\x01")}).Equal(Subject{}));
  // Two nulls are equal, and a null differs from a value.
  EXPECT_TRUE(Equal<Rule>(nullptr, nullptr));
  EXPECT_FALSE(Equal<Rule>(nullptr, GetRoles()));
}

// ---- getters and faces ----------------------------------------------------------------------

TEST(Rbac, GettersAndFaces) {
  // The static getters take a pointer and accept null, answering with an empty string or an absent
  // list, so callers need not test the pointer first.
  EXPECT_EQ(Subject::GetName(nullptr), "");
  EXPECT_EQ(RoleRef::GetType(nullptr), "");
  EXPECT_FALSE(Rule::GetVerbs(nullptr).present());
  EXPECT_TRUE(Rule::GetResourceNames(nullptr).empty());
  const Rule rule = GetRoles();
  EXPECT_EQ(testing::Items(Rule::GetResources(&rule)), (std::vector<std::string>{"roles"}));

  RoleBinding binding;
  // The bytes hold a subject named "a", a reference named "r", metadata named "b" and the unknown
  // field 8. The last one is what tells a copy of the whole record from a copy of its known
  // fields.
  ASSERT_FALSE(binding.Unmarshal(Unhex("0A 03 12 01 61 12 03 12 01 72 2A 03 0A 01 62 40 01")));
  EXPECT_EQ(Hex(binding.XXX_unrecognized.value_or("")), "40 01");
  EXPECT_EQ(binding.GetName(), "b");
  // Building from a face carries over the subjects, the reference and the metadata, but not the
  // unrecognised bytes. That alone makes the result unequal to its source below.
  const RoleBinding made = NewRoleBindingFromFace(binding);
  EXPECT_FALSE(made.XXX_unrecognized);
  EXPECT_EQ(made.Subjects.size(), 1u);
  EXPECT_TRUE(made.Subjects[0].Equal(binding.Subjects[0]));
  EXPECT_TRUE(made.RoleRef.Equal(binding.RoleRef));
  EXPECT_TRUE(made.ObjectMeta.Equal(binding.ObjectMeta));
  EXPECT_FALSE(made.Equal(binding));
  // TestProto gives the same reduced copy, whereas Proto returns the record itself, as the equal
  // addresses show.
  EXPECT_TRUE(binding.TestProto().Equal(made));
  EXPECT_EQ(&binding.Proto(), &binding);

  ClusterRole role{.Rules = {GetRoles()}, .ObjectMeta = {.Name = "r", .Labels = {{"k", "v"}}}};
  // Set by hand, these bytes play the part of an unknown field. The expected value below is built
  // without them, so the check fails if they are carried along.
  role.XXX_unrecognized = std::string("\x40\x01");
  const ClusterRole made_role = NewClusterRoleFromFace(role);
  EXPECT_TRUE(made_role.Equal(ClusterRole{.Rules = {GetRoles()}, .ObjectMeta = role.ObjectMeta}));
  EXPECT_TRUE(NewRoleFromFace(Role{.Rules = {Rule{}}}).Equal(Role{.Rules = {Rule{}}}));
  EXPECT_TRUE(NewClusterRoleBindingFromFace(ClusterRoleBinding{.Subjects = {Subject{.Name = "s"}}})
                  .Equal(ClusterRoleBinding{.Subjects = {Subject{.Name = "s"}}}));
}

// ---- JSON -----------------------------------------------------------------------------------

TEST(Rbac, Json) {
  struct Case {
    std::string got, json;
  };
  const std::vector<Case> cases = {
      {Json(Rule{}), R"({"verbs":null,"resources":null,"resource_names":null})"},
      {Json(Rule{.Verbs = kEmpty, .ResourceNames = {"<a>"}}),
       R"({"verbs":[],"resources":null,"resource_names":["\u003ca\u003e"]})"},
      {Json(ClusterRole{}), R"({"rules":null,"metadata":{}})"},
      {Json(Role{.Rules = kEmpty}), R"({"rules":[],"metadata":{}})"},
      {Json(Role{.Rules = {GetRoles()}, .ObjectMeta = Meta("a", "b")}),
       R"({"rules":[{"verbs":["get"],"resources":["roles"],"resource_names":null}],)"
       R"("metadata":{"name":"a","namespace":"b"}})"},
      {Json(RoleRef{}), R"({"type":"","name":""})"},
      {Json(Subject{.Name = "alice"}), R"({"type":"","name":"alice"})"},
      {Json(RoleBinding{}), R"({"subjects":null,"role_ref":{"type":"","name":""},"metadata":{}})"},
      {Json(ClusterRoleBinding{.Subjects = {Subject{.Type = "User", .Name = "a"}}, .RoleRef = {.Type = "ClusterRole"}}),
       R"({"subjects":[{"type":"User","name":"a"}],"role_ref":{"type":"ClusterRole","name":""},"metadata":{}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.json);

  // Keys are matched without regard to case, so "Subjects" and "TYPE" find their fields, and the
  // unknown key "other" is skipped without an error.
  const auto binding = Read<RoleBinding>(
      R"({"Subjects":[{"TYPE":"User","name":"a"}],"role_ref":{"type":"Role","name":"r"},)"
      R"("metadata":{"name":"b","namespace":"ns"},"other":[1]})");
  EXPECT_TRUE(binding.Equal(RoleBinding{.Subjects = {Subject{.Type = "User", .Name = "a"}},
                                        .RoleRef = {.Type = "Role", .Name = "r"},
                                        .ObjectMeta = Meta("b", "ns")}));
  // An explicit null leaves the list absent and does not make it a present empty one.
  const auto role = Read<ClusterRole>(R"({"rules":[{"verbs":["get"],"resource_names":null}]})");
  ASSERT_EQ(role.Rules.size(), 1u);
  EXPECT_FALSE(role.Rules[0].ResourceNames.present());
  Rule bad;
  // A string is not accepted in place of a list, nor a number in place of an entry. Only the
  // presence of an error is checked, so its wording is free to change.
  EXPECT_FALSE(bad.UnmarshalJSON(R"({"verbs":"get"})").message().empty());
  EXPECT_FALSE(bad.UnmarshalJSON(R"({"verbs":[1]})").message().empty());
}

}  // namespace
}  // namespace korvo::core::v2
