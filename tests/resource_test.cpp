// Resources used at run time through their registered type, without their C++ type.
#include "api/core/v2/resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/v2/check.h"
#include "api/core/v2/registry.h"

namespace korvo::core::v2 {
namespace {

const MessageType& TypeNamed(std::string_view name) {
  const MessageType* type = FindMessageType("korvo.core.v2." + std::string(name));
  EXPECT_NE(type, nullptr) << name;
  return *type;
}

TEST(Resource, EveryResourceTypeAnswersTheSevenOperations) {
  struct Case {
    std::string_view type;
    std::string_view empty_error;  // Validate of a fresh record
    std::string_view prefix;       // StorePrefix and RBACName
    std::string_view path;         // after SetObjectMeta{name "disk check", namespace "default"}
    std::string_view rbac = {};    // RBACName when it is not the store prefix
  };
  const Case cases[] = {
      {"Check", "check name must not be empty", "checks", "/api/core/v2/namespaces/default/checks/disk%20check"},
      {"CheckConfig", "check name must not be empty", "checks",
       "/api/core/v2/namespaces/default/checks/disk%20check"},
      {"Entity", "entity name must not be empty", "entities",
       "/api/core/v2/namespaces/default/entities/disk%20check"},
      {"Event", "event must contain an entity", "events", "/api/core/v2/events"},
      {"HookConfig", "hook name must not be empty", "hooks", "/api/core/v2/namespaces/default/hooks/disk%20check"},
      {"Hook", "hook name must not be empty", "hooks", "/api/core/v2/namespaces/default/hooks/disk%20check"},
      {"Asset", "name cannot be empty", "assets", "/api/core/v2/namespaces/default/assets/disk%20check"},
      {"Extension", "must not be empty", "extensions", "/api/core/v2/namespaces/default/extensions/disk%20check"},
      {"EventFilter", "filter name must not be empty", "event-filters",
       "/api/core/v2/namespaces/default/filters/disk%20check", "filters"},
      {"Handler", "handler name must not be empty", "handlers",
       "/api/core/v2/namespaces/default/handlers/disk%20check"},
      {"Mutator", "mutator name must not be empty", "mutators",
       "/api/core/v2/namespaces/default/mutators/disk%20check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type));
    const MessageType& type = TypeNamed(c.type);
    ASSERT_NE(type.resource, nullptr);
    Resource r(type);
    EXPECT_EQ(&r.type(), &type);
    EXPECT_EQ(r.Validate().message(), c.empty_error);
    EXPECT_EQ(r.StorePrefix(), c.prefix);
    EXPECT_EQ(r.RBACName(), c.rbac.empty() ? c.prefix : c.rbac);
    EXPECT_TRUE(r.GetObjectMeta().Equal(ObjectMeta{}));

    r.SetObjectMeta(ObjectMeta{.Name = "disk check", .Namespace = "default", .Labels = {{"a", "b"}}});
    EXPECT_EQ(r.GetObjectMeta().Name, "disk check");
    EXPECT_EQ(r.GetObjectMeta().Labels.size(), 1u);
    EXPECT_EQ(r.URIPath(), c.path);
    r.SetNamespace("other");
    EXPECT_EQ(r.GetObjectMeta().Namespace, "other");
    // The record itself changed: its wire form carries the new metadata.
    ObjectMeta meta;
    ASSERT_FALSE(meta.UnmarshalJSON(R"({"name":"disk check","namespace":"other","labels":{"a":"b"}})"));
    EXPECT_TRUE(r.GetObjectMeta().Equal(meta));
  }
}

TEST(Resource, TheRecordBehindTheFaceIsTheTypedRecord) {
  Resource r(TypeNamed("CheckConfig"));
  ASSERT_FALSE(r.record().UnmarshalJSON(
      R"({"metadata":{"name":"disk","namespace":"default"},"command":"df","interval":60,"publish":true})"));
  EXPECT_FALSE(r.Validate()) << r.Validate().message();
  const auto* config = static_cast<const CheckConfig*>(r.record().get());
  EXPECT_EQ(config->Command, "df");
  EXPECT_EQ(r.URIPath(), "/api/core/v2/namespaces/default/checks/disk");
}

TEST(Resource, OnlyResourcesHaveResourceOperations) {
  for (const std::string_view name :
       {"ObjectMeta", "Metrics", "AdhocRequest", "KeepaliveRecord", "HookList", "AssetBuild", "HandlerSocket"}) {
    EXPECT_EQ(TypeNamed(name).resource, nullptr) << name;
  }
  std::vector<std::string_view> resources;
  for (const MessageType* type : MessageTypes())
    if (type->resource) resources.push_back(type->full_name);
  EXPECT_EQ(resources, (std::vector<std::string_view>{"korvo.core.v2.Asset", "korvo.core.v2.CheckConfig",
                                                       "korvo.core.v2.Check", "korvo.core.v2.Entity",
                                                       "korvo.core.v2.Event", "korvo.core.v2.Extension",
                                                       "korvo.core.v2.EventFilter", "korvo.core.v2.Handler",
                                                       "korvo.core.v2.HookConfig", "korvo.core.v2.Hook",
                                                       "korvo.core.v2.Mutator"}));
}

}  // namespace
}  // namespace korvo::core::v2
