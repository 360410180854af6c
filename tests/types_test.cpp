// The type registry: every name of the library's 55 types, the resources it makes and the
// names it refuses; the API-group resolver and the fixed lists; the whole registration.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "korvo/api/core/v2/registry.h"
#include "korvo/api/core/v2/resource.h"
#include "korvo/types/types.h"

namespace korvo::core::v2 {
namespace {

// One expected row. name and snake are both looked up and must lead to the same type. resource
// says whether ResolveResource must succeed or refuse. The snake form is written out rather than
// computed, so a change in how the registry derives it shows up as a failure: APIKey is api_key,
// not a_p_i_key.
struct Type {
  std::string_view name, snake;
  bool resource;
  // Read only for rows with resource set. An empty text there means that the fresh record is
  // already valid, as for PellamConfig.
  std::string_view empty_error;  // Validate of a fresh resource
};

// The library's types, as the registry lists them.
const Type kTypes[] = {
    {"APIKey", "api_key", true, "api key must have a username"},
    {"AdhocRequest", "adhoc_request", false, ""},
    {"Any", "any", false, ""},
    {"Asset", "asset", true, "name cannot be empty"},
    {"AssetBuild", "asset_build", false, ""},
    {"AssetList", "asset_list", false, ""},
    {"AuthProviderClaims", "auth_provider_claims", false, ""},
    {"Check", "check", true, "check name must not be empty"},
    {"CheckConfig", "check_config", true, "check name must not be empty"},
    {"CheckHistory", "check_history", false, ""},
    {"CheckRequest", "check_request", false, ""},
    {"Claims", "claims", false, ""},
    {"ClusterHealth", "cluster_health", false, ""},
    {"ClusterRole", "cluster_role", true, "the ClusterRole name must not be empty"},
    {"ClusterRoleBinding", "cluster_role_binding", true, "the ClusterRoleBinding name must not be empty"},
    {"Deregistration", "deregistration", false, ""},
    {"Entity", "entity", true, "entity name must not be empty"},
    {"Event", "event", true, "event must contain an entity"},
    {"EventFilter", "event_filter", true, "filter name must not be empty"},
    {"Extension", "extension", true, "must not be empty"},
    {"Handler", "handler", true, "handler name must not be empty"},
    {"HandlerSocket", "handler_socket", false, ""},
    {"HealthResponse", "health_response", false, ""},
    {"Hook", "hook", true, "hook name must not be empty"},
    {"HookConfig", "hook_config", true, "hook name must not be empty"},
    {"HookList", "hook_list", false, ""},
    {"KeepaliveRecord", "keepalive_record", false, ""},
    {"MetricPoint", "metric_point", false, ""},
    {"MetricTag", "metric_tag", false, ""},
    {"Metrics", "metrics", false, ""},
    {"Mutator", "mutator", true, "mutator name must not be empty"},
    {"Namespace", "namespace", true, "namespace name must not be empty"},
    {"Network", "network", false, ""},
    {"NetworkInterface", "network_interface", false, ""},
    {"ObjectMeta", "object_meta", false, ""},
    {"PellamConfig", "pellam_config", true, ""},
    {"PostgresHealth", "postgres_health", false, ""},
    {"Process", "process", false, ""},
    {"ProxyRequests", "proxy_requests", false, ""},
    {"Role", "role", true, "the Role name must not be empty"},
    {"RoleBinding", "role_binding", true, "the RoleBinding name must not be empty"},
    {"RoleRef", "role_ref", false, ""},
    {"Rule", "rule", false, ""},
    {"Secret", "secret", false, ""},
    {"Silenced", "silenced", true, "must provide check or subscription"},
    {"Subject", "subject", false, ""},
    {"System", "system", false, ""},
    {"TLSOptions", "tls_options", false, ""},
    {"TimeWindowDays", "time_window_days", false, ""},
    {"TimeWindowTimeRange", "time_window_time_range", false, ""},
    {"TimeWindowWhen", "time_window_when", false, ""},
    {"Tokens", "tokens", false, ""},
    {"TypeMeta", "type_meta", false, ""},
    {"User", "user", true, "username must not be empty"},
    {"Version", "version", false, ""},
};

// Works in two steps: the set of names must match the table exactly, then each name is resolved
// and its outcome compared with its row. A type added to the library needs a row in kTypes, or the
// first step fails.
TEST(TypeRegistry, KnowsEveryTypeUnderBothNames) {
  // The views point at the string literals of kTypes, so they stay valid for the whole test.
  std::set<std::string_view> listed;
  for (const Type& t : kTypes) {
    listed.insert(t.name);
    listed.insert(t.snake);
  }
  // As a set it ignores order and swallows duplicates, which is why the size is checked separately
  // below.
  std::set<std::string_view> registry;
  for (const TypeName& n : TypeNames()) registry.insert(n.name);
  EXPECT_EQ(registry, listed);
  // Counts the raw list, so a name listed twice fails here although the sets are equal: 55 types
  // under 2 names each make 110.
  EXPECT_EQ(TypeNames().size(), 110u);

  for (const Type& t : kTypes) {
    for (const std::string_view name : {t.name, t.snake}) {
      // Adds the name to the message of a failure in this round, as the same lines run 110 times.
      SCOPED_TRACE(std::string(name));
      Result<Resource> r = ResolveResource(name);
      if (!t.resource) {
        // The refusal quotes the name as it was asked for: "check_history" is not turned into
        // "CheckHistory".
        EXPECT_EQ(r.error().message(), "\"" + std::string(name) + "\" is not a Resource");
        continue;
      }
      // Stops the test on a failure, because the lines below read the value of r.
      ASSERT_TRUE(r.ok()) << r.error().message();
      // The full name is built from t.name in both rounds, so asking for "api_key" must still give
      // korvo.core.v2.APIKey.
      EXPECT_EQ(r->type().full_name, "korvo.core.v2." + std::string(t.name));
      // A passing Validate has an empty message, so one comparison covers both valid and invalid
      // fresh records.
      EXPECT_EQ(r->Validate().message(), t.empty_error);
      // A fresh record each time: changing one changes no other.
      Result<Resource> again = ResolveResource(name);
      ASSERT_TRUE(again.ok());
      // Compares addresses, not contents: two fresh records are equal in content, so only this
      // shows that they are not shared.
      EXPECT_NE(r->record().get(), again->record().get());
      // For a type that keeps no metadata this call may change nothing, and then the address
      // comparison above is what tells the two records apart.
      r->SetObjectMeta(ObjectMeta{.Name = "changed"});
      // The yardstick is a third record made directly from the type, so the check does not rely on
      // another lookup by name.
      EXPECT_TRUE(again->record().Equal(Resource::New(r->type())->record()));
    }
  }
}

// Covers two different refusals: a name that the registry does not hold, and a name that it holds
// for a type that is not a resource.
TEST(TypeRegistry, RefusesOtherNames) {
  struct Case {
    // Both are std::string with their own length, since one name holds a zero byte and a plain C
    // string would end there.
    std::string name, error;
  };
  // Names match whole and by exact case: no trimming of "Check ", no package prefix, no lower-case
  // form without underscores. A map-entry type is refused too, although it is among the
  // registrations. The zero byte in the six-byte name appears in the message as \x00.
  const Case cases[] = {
      {"", R"(type could not be found: "")"},
      {"checkconfig", R"(type could not be found: "checkconfig")"},
      {"CHECK", R"(type could not be found: "CHECK")"},
      {"Check ", R"(type could not be found: "Check ")"},
      {"korvo.core.v2.Check", R"(type could not be found: "korvo.core.v2.Check")"},
      {"StandardClaims", R"(type could not be found: "StandardClaims")"},
      {"ObjectMeta.LabelsEntry", R"(type could not be found: "ObjectMeta.LabelsEntry")"},
      {std::string("Che\0ck", 6), R"(type could not be found: "Che\x00ck")"},
      {"Metrics", R"("Metrics" is not a Resource)"},
      {"object_meta", R"("object_meta" is not a Resource)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveResource(c.name).error().message(), c.error);
}

// A resolver is fetched for an API group first and then called with a type name, in either
// spelling.
TEST(TypeRegistry, ResolvesThroughTheApiGroup) {
  const types::ResolverFunc resolve = types::ApiGroupResolver("core/v2");
  // An unknown group gives a null resolver, so the test stops here rather than call one.
  ASSERT_NE(resolve, nullptr);
  Result<Resource> user = resolve("user");
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user->type().full_name, "korvo.core.v2.User");
  EXPECT_EQ(user->Validate().message(), "username must not be empty");
  Result<Resource> pellam = resolve("PellamConfig");
  ASSERT_TRUE(pellam.ok());
  // The path of this resource ends at its own word, with neither a namespace nor a name in it.
  EXPECT_EQ(pellam->URIPath(), "/api/core/v2/pellam");
  // Groups are compared exactly, so another version, an empty group and other letter case all give
  // null.
  EXPECT_EQ(types::ApiGroupResolver("core/v3"), nullptr);
  EXPECT_EQ(types::ApiGroupResolver(""), nullptr);
  EXPECT_EQ(types::ApiGroupResolver("Core/V2"), nullptr);
}

TEST(TypeRegistry, FixedLists) {
  using V = std::vector<std::string>;
  // Vectors are compared, so the order counts as well as the content. The brackets around V{...}
  // are needed because the macro would otherwise split its arguments at the commas inside the
  // braces.
  EXPECT_EQ(types::OutputMetricFormats(), (V{"nagios_perfdata", "graphite_plaintext", "opentsdb_line", "influxdb_line"}));
  // The order is not alphabetical: "extensions" stands before "events".
  EXPECT_EQ(types::NamespacedCoreResources(), (V{"assets", "checks", "entities", "extensions", "events", "filters",
                                                  "handlers", "hooks", "mutators", "silenced"}));
  EXPECT_EQ(types::DefaultRedactedKeys(), (V{"password", "passwd", "pass", "api_key", "api_token", "access_key",
                                              "secret_key", "private_key", "secret"}));
  EXPECT_EQ(types::EventFilterActions(), (V{"allow", "deny"}));
}

// The whole registration: 24 schema files by name, 49 message types and 5 map-entry types.
TEST(Registration, EveryFileMessageAndMapEntryInOrder) {
  // Filled in the order of the registrations and not sorted afterwards, so the comparisons below
  // also check that order.
  std::vector<std::string_view> files;
  size_t messages = 0;
  std::vector<std::string_view> entries;
  for (const Registration& r : Registrations()) {
    if (r.kind == RegistrationKind::kFile) files.push_back(r.name);
    if (r.kind == RegistrationKind::kMessage) ++messages;
    if (r.kind == RegistrationKind::kMapEntry) entries.push_back(r.name);
  }
  EXPECT_EQ(files, (std::vector<std::string_view>{
                       "adhoc.proto",     "any.proto",       "apikey.proto",    "asset.proto",  "authentication.proto",
                       "check.proto",     "entity.proto",    "event.proto",     "extension.proto", "filter.proto",
                       "handler.proto",   "hook.proto",      "keepalive.proto", "meta.proto",   "metrics.proto",
                       "mutator.proto",   "namespace.proto", "pellam.proto",    "rbac.proto",   "secret.proto",
                       "silenced.proto",  "time_window.proto", "tls.proto",     "user.proto"}));
  // This need not equal the 55 named types: the generator leaves files that have only a JSON form
  // out of the registrations but still lists their types by name, and it does the reverse for
  // records marked with its platform option.
  EXPECT_EQ(messages, 49u);
  // Entries follow their files and messages, and within one message they go by name, so
  // AnnotationsEntry precedes LabelsEntry.
  EXPECT_EQ(entries, (std::vector<std::string_view>{
                         "korvo.core.v2.Asset.HeadersEntry", "korvo.core.v2.AssetBuild.HeadersEntry",
                         "korvo.core.v2.CheckRequest.HookAssetsEntry", "korvo.core.v2.ObjectMeta.AnnotationsEntry",
                         "korvo.core.v2.ObjectMeta.LabelsEntry"}));
  const Registration* labels = FindMapEntry("korvo.core.v2.ObjectMeta.LabelsEntry");
  ASSERT_NE(labels, nullptr);
  // A map of strings has the plain word "string" here, while a map of messages, as below, has the
  // full name of the message type.
  EXPECT_EQ(labels->map_value, "string");
  const Registration* hook_assets = FindMapEntry("korvo.core.v2.CheckRequest.HookAssetsEntry");
  ASSERT_NE(hook_assets, nullptr);
  EXPECT_EQ(hook_assets->map_value, "korvo.core.v2.AssetList");
  // A registered message is not a map entry, so the lookup must consider the kind as well as the
  // name. The next line shows that the short name of an entry is not enough.
  EXPECT_EQ(FindMapEntry("korvo.core.v2.ObjectMeta"), nullptr);
  EXPECT_EQ(FindMapEntry("LabelsEntry"), nullptr);
}

}  // namespace
}  // namespace korvo::core::v2
