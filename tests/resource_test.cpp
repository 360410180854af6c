// Resources used at run time through their registered type, without their C++ type.
#include "korvo/api/core/v2/resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/api/core/v2/check.h"
#include "korvo/api/core/v2/registry.h"

namespace korvo::core::v2 {
namespace {

// These tests look up message types by name, make a Resource from each and drive the record
// through the type's operations, without naming its C++ type. TypeNamed adds the package prefix,
// so tables hold short names and error texts hold full ones. The first test runs one sequence over
// a table of kinds: fresh state, then SetObjectMeta, then SetNamespace, each step relying on the
// one before. The others check that the record behind a Resource can be reached directly, and that
// types without resource operations are refused.
const MessageType& TypeNamed(std::string_view name) {
  const MessageType* type = FindMessageType("korvo.core.v2." + std::string(name));
  EXPECT_NE(type, nullptr) << name;
  return *type;
}

TEST(Resource, EveryResourceTypeAnswersTheSevenOperations) {
  // How a kind holds its metadata.
  enum Meta {
    kNamespaced,  // embedded; SetNamespace moves it
    kCluster,     // embedded; SetNamespace does nothing
    kNameOnly,    // only a name of its own
    kNone,        // no metadata at all
  };
  // One row per resource type. The Meta value decides both which path is expected after
  // SetNamespace and which metadata should remain.
  struct Case {
    std::string_view type;
    // An empty string means that a fresh record already passes, as with PellamConfig.
    std::string_view empty_error;  // Validate of a fresh record
    // This can differ from the RBAC name: Role is stored under "rbac/roles" but authorised as
    // "roles", and EventFilter uses "event-filters" and "filters". In this table the URL follows
    // the RBAC name, not the store prefix.
    std::string_view store_prefix;
    std::string_view rbac_name;
    Meta meta;
    std::string_view path;  // after SetObjectMeta{name "disk check", namespace "default", a label}
  };
  // The same set of types is listed again, in registry order, in the last test of this file, so a
  // new resource type needs an entry in both places.
  const Case cases[] = {
      {"Check", "check name must not be empty", "checks", "checks", kNamespaced,
       "/api/core/v2/namespaces/default/checks/disk%20check"},
      {"CheckConfig", "check name must not be empty", "checks", "checks", kNamespaced,
       "/api/core/v2/namespaces/default/checks/disk%20check"},
      {"Entity", "entity name must not be empty", "entities", "entities", kNamespaced,
       "/api/core/v2/namespaces/default/entities/disk%20check"},
      {"Event", "event must contain an entity", "events", "events", kNamespaced, "/api/core/v2/events"},
      {"HookConfig", "hook name must not be empty", "hooks", "hooks", kNamespaced,
       "/api/core/v2/namespaces/default/hooks/disk%20check"},
      {"Hook", "hook name must not be empty", "hooks", "hooks", kNamespaced,
       "/api/core/v2/namespaces/default/hooks/disk%20check"},
      {"APIKey", "api key must have a username", "apikeys", "apikeys", kCluster,
       "/api/core/v2/apikeys/disk%20check"},
      {"ClusterRole", "the ClusterRole name must not be empty", "rbac/clusterroles", "clusterroles", kCluster,
       "/api/core/v2/clusterroles/disk%20check"},
      {"ClusterRoleBinding", "the ClusterRoleBinding name must not be empty", "rbac/clusterrolebindings",
       "clusterrolebindings", kCluster, "/api/core/v2/clusterrolebindings/disk%20check"},
      {"Role", "the Role name must not be empty", "rbac/roles", "roles", kNamespaced,
       "/api/core/v2/namespaces/default/roles/disk%20check"},
      {"RoleBinding", "the RoleBinding name must not be empty", "rbac/rolebindings", "rolebindings", kNamespaced,
       "/api/core/v2/namespaces/default/rolebindings/disk%20check"},
      {"Namespace", "namespace name must not be empty", "namespaces", "namespaces", kNameOnly,
       "/api/core/v2/namespaces/disk%20check"},
      {"User", "username must not be empty", "users", "users", kNameOnly, "/api/core/v2/users/disk%20check"},
      {"PellamConfig", "", "pellam", "pellam", kNone, "/api/core/v2/pellam"},
      {"Silenced", "must provide check or subscription", "silenced", "silenced", kNamespaced,
       "/api/core/v2/namespaces/default/silenced/disk%20check"},
      {"Asset", "name cannot be empty", "assets", "assets", kNamespaced,
       "/api/core/v2/namespaces/default/assets/disk%20check"},
      {"Extension", "must not be empty", "extensions", "extensions", kNamespaced,
       "/api/core/v2/namespaces/default/extensions/disk%20check"},
      {"EventFilter", "filter name must not be empty", "event-filters", "filters", kNamespaced,
       "/api/core/v2/namespaces/default/filters/disk%20check"},
      {"Handler", "handler name must not be empty", "handlers", "handlers", kNamespaced,
       "/api/core/v2/namespaces/default/handlers/disk%20check"},
      {"Mutator", "mutator name must not be empty", "mutators", "mutators", kNamespaced,
       "/api/core/v2/namespaces/default/mutators/disk%20check"},
  };
  for (const Case& c : cases) {
    // Names the type in a failure, since the checks below are shared by all rows.
    SCOPED_TRACE(std::string(c.type));
    const MessageType& type = TypeNamed(c.type);
    ASSERT_NE(type.resource, nullptr);
    Result<Resource> made = Resource::New(type);
    ASSERT_TRUE(made.ok()) << made.error().message();
    Resource& r = *made;
    // Addresses are compared: the Resource must refer to the registered descriptor itself, not to
    // an equal copy.
    EXPECT_EQ(&r.type(), &type);
    EXPECT_EQ(r.Validate().message(), c.empty_error);
    EXPECT_EQ(r.StorePrefix(), c.store_prefix);
    EXPECT_EQ(r.RBACName(), c.rbac_name);
    // This holds for the kinds without embedded metadata too: they report an empty ObjectMeta
    // instead of failing.
    EXPECT_TRUE(r.GetObjectMeta().Equal(ObjectMeta{}));

    // The space shows whether the path escapes the name. The label shows whether the whole
    // ObjectMeta is kept, because a kind that holds only a name loses it along with the namespace.
    r.SetObjectMeta(ObjectMeta{.Name = "disk check", .Namespace = "default", .Labels = {{"a", "b"}}});
    EXPECT_EQ(r.URIPath(), c.path);
    r.SetNamespace("other");
    // Only a namespaced kind moves; its path follows unless the kind builds it otherwise (events).
    std::string moved(c.path);
    // The search includes both slashes, so only a whole segment counts; at + 1 skips the first
    // slash, and 7 is the length of "default". For example,
    // ".../namespaces/default/checks/disk%20check" becomes
    // ".../namespaces/other/checks/disk%20check". The Event path has no such segment and stays as
    // it is.
    if (const size_t at = moved.find("/default/"); c.meta == kNamespaced && at != std::string::npos)
      moved.replace(at + 1, 7, "other");
    EXPECT_EQ(r.URIPath(), moved);
    // The record itself changed, as far as it keeps metadata: its wire form carries it.
    const char* expected = c.meta == kNamespaced ? R"({"name":"disk check","namespace":"other","labels":{"a":"b"}})"
                           : c.meta == kCluster  ? R"({"name":"disk check","namespace":"default","labels":{"a":"b"}})"
                           : c.meta == kNameOnly ? R"({"name":"disk check"})"
                                                 : "{}";
    // The expected text is decoded first, so the comparison is between values and does not depend
    // on how JSON is laid out. "{}" gives an empty ObjectMeta for the kind that keeps nothing.
    ObjectMeta meta;
    ASSERT_FALSE(meta.UnmarshalJSON(expected));
    EXPECT_TRUE(r.GetObjectMeta().Equal(meta)) << r.GetObjectMeta().String();
    // A second record of the same type is filled from the first one's bytes. If the metadata lived
    // only in the Resource wrapper and not in the record, it would be lost here.
    Result<Resource> copy = Resource::New(type);
    ASSERT_TRUE(copy.ok());
    ASSERT_FALSE(copy->record().Unmarshal(r.record().Marshal()));
    EXPECT_TRUE(copy->GetObjectMeta().Equal(meta));
  }
}

// Data written through record() must be what Validate and URIPath see, and the pointer behind it
// must be the concrete C++ object.
TEST(Resource, TheRecordBehindTheFaceIsTheTypedRecord) {
  Result<Resource> made = Resource::New(TypeNamed("CheckConfig"));
  ASSERT_TRUE(made.ok());
  Resource& r = *made;
  ASSERT_FALSE(r.record().UnmarshalJSON(
      R"({"metadata":{"name":"disk","namespace":"default"},"command":"df","interval":60,"publish":true})"));
  EXPECT_FALSE(r.Validate()) << r.Validate().message();
  // The cast is valid only because the Resource was made from the type registered as CheckConfig;
  // get() itself gives no check of that.
  const auto* config = static_cast<const CheckConfig*>(r.record().get());
  EXPECT_EQ(config->Command, "df");
  EXPECT_EQ(r.URIPath(), "/api/core/v2/namespaces/default/checks/disk");
}

// These names are registered messages, so the lookup succeeds, but their resource pointer is null.
// Resource::New must report that as an error that quotes the full type name.
TEST(Resource, OnlyResourcesHaveResourceOperations) {
  for (const std::string_view name :
       {"ObjectMeta", "Metrics", "AdhocRequest", "KeepaliveRecord", "HookList", "Rule", "RoleRef", "Subject",
        "AssetBuild", "HandlerSocket"}) {
    EXPECT_EQ(TypeNamed(name).resource, nullptr) << name;
    // A resource of such a type is refused, not made without operations.
    const Result<Resource> r = Resource::New(TypeNamed(name));
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().message(), "\"korvo.core.v2." + std::string(name) + "\" is not a Resource");
  }
  // Walks the whole registry, so a type that gains or loses resource operations by accident is
  // noticed even if no other test names it.
  std::vector<std::string_view> resources;
  for (const MessageType* type : MessageTypes())
    if (type->resource) resources.push_back(type->full_name);
  // Vectors compare element by element, so this fixes the registry order as well as the
  // membership. The order is not alphabetical: CheckConfig comes before Check, and ClusterRole
  // comes after PellamConfig.
  EXPECT_EQ(resources,
            (std::vector<std::string_view>{
                "korvo.core.v2.APIKey", "korvo.core.v2.Asset", "korvo.core.v2.CheckConfig", "korvo.core.v2.Check",
                "korvo.core.v2.Entity", "korvo.core.v2.Event", "korvo.core.v2.Extension", "korvo.core.v2.EventFilter",
                "korvo.core.v2.Handler", "korvo.core.v2.HookConfig", "korvo.core.v2.Hook", "korvo.core.v2.Mutator",
                "korvo.core.v2.Namespace", "korvo.core.v2.PellamConfig", "korvo.core.v2.ClusterRole",
                "korvo.core.v2.Role", "korvo.core.v2.ClusterRoleBinding", "korvo.core.v2.RoleBinding",
                "korvo.core.v2.Silenced", "korvo.core.v2.User"}));
}

}  // namespace
}  // namespace korvo::core::v2
