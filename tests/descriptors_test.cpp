// The embedded compressed descriptors against libprotobuf's reading of them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvo/api/core/v2/internal/descriptors.h"
#include "tests/descriptor_pool.h"

namespace {

namespace pb = google::protobuf;
using korvo::core::v2::internal::CompressedDescriptor;
using korvo::core::v2::internal::kOptionsFileName;
using korvo::core::v2::internal::SchemaFileNames;
using korvo::testing::BuildKorvoPool;
using korvo::testing::EmbeddedFileProto;
using korvo::testing::GeneratorOptions;

// The tests of this fixture share one descriptor pool, built before the first of them runs and
// freed after the last. Descriptors returned by Message() and AllMessages() point into that pool,
// so they must not be kept past TearDownTestSuite. The tests only read from it, so they do not
// depend on the order they run in. Tests that need nothing but the compressed bytes use plain TEST
// and do without the pool.
class DescriptorsTest : public ::testing::Test {
 protected:
  // Runs once for the suite rather than before each test, which is why it is static and can only
  // fill static members.
  static void SetUpTestSuite() {
    std::string error;
    // release() gives up the unique_ptr's ownership, so from here the raw pointer owns the pool
    // and TearDownTestSuite has to delete it. When the build fails, the released pointer is null
    // and error holds the reason that the assertion prints.
    pool_ = BuildKorvoPool(&error).release();
    ASSERT_NE(pool_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete pool_;
    // Cleared so that the static member does not keep pointing at a deleted pool.
    pool_ = nullptr;
  }

  // Takes the name without its package: "Entity" is looked up as "korvo.core.v2.Entity". The check
  // is an EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
  // function that returns one. An unknown name therefore records a failure and null still reaches
  // the caller.
  const pb::Descriptor* Message(const std::string& name) const {
    const pb::Descriptor* message = pool_->FindMessageTypeByName("korvo.core.v2." + name);
    EXPECT_NE(message, nullptr) << name;
    return message;
  }

  // Every message of the schema files, map entries excluded.
  std::vector<const pb::Descriptor*> AllMessages() const {
    std::vector<const pb::Descriptor*> all;
    // SchemaFileNames() does not list the options schema, so its messages are not part of the
    // result. The order is that of the files, then that of the declarations within a file.
    for (std::string_view name : SchemaFileNames()) {
      const pb::FileDescriptor* file = pool_->FindFileByName(std::string(name));
      // message_type_count() covers top-level messages only. A map entry is a message nested in
      // the one that declares the map, which is how entries stay out of the list. The null test
      // sits in the loop condition, so a file absent from the pool adds nothing instead of
      // crashing.
      for (int i = 0; file != nullptr && i < file->message_type_count(); ++i) all.push_back(file->message_type(i));
    }
    return all;
  }

  // Owns the pool between SetUpTestSuite and TearDownTestSuite.
  static pb::DescriptorPool* pool_;
};

pb::DescriptorPool* DescriptorsTest::pool_ = nullptr;

// What one schema file is expected to hold. Both lists are compared as vectors, so their order
// counts as well as their contents.
struct SchemaFile {
  std::string name;
  // The options import is left out here because the comparing test puts it in front of every list.
  // For adhoc.proto the full expectation is thus the options schema followed by meta.proto.
  std::vector<std::string> imports;  // after the options schema
  // Top-level messages only, in the order they are declared.
  std::vector<std::string> messages;
};

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Its rows must stay in file name order, since one test compares that order with
// SchemaFileNames(). A schema file added to the library needs a row here.
const std::vector<SchemaFile>& SchemaFiles() {
  static const std::vector<SchemaFile> files = {
      {"adhoc.proto", {"meta.proto"}, {"AdhocRequest"}},
      {"any.proto", {}, {"Any"}},
      {"apikey.proto", {"meta.proto"}, {"APIKey"}},
      {"asset.proto", {"meta.proto"}, {"Asset", "AssetBuild"}},
      {"authentication.proto", {}, {"Tokens"}},
      {"check.proto",
       {"asset.proto", "hook.proto", "meta.proto", "time_window.proto", "secret.proto"},
       {"CheckRequest", "AssetList", "ProxyRequests", "CheckConfig", "Check", "CheckHistory"}},
      {"entity.proto",
       {"meta.proto"},
       {"Entity", "System", "Process", "Network", "NetworkInterface", "Deregistration"}},
      {"event.proto", {"entity.proto", "check.proto", "metrics.proto", "meta.proto"}, {"Event"}},
      {"extension.proto", {"meta.proto"}, {"Extension"}},
      {"filter.proto", {"time_window.proto", "meta.proto"}, {"EventFilter"}},
      {"handler.proto", {"meta.proto", "secret.proto"}, {"Handler", "HandlerSocket"}},
      {"hook.proto", {"meta.proto"}, {"HookConfig", "Hook", "HookList"}},
      {"keepalive.proto", {"meta.proto"}, {"KeepaliveRecord"}},
      {"meta.proto", {}, {"ObjectMeta", "TypeMeta"}},
      {"metrics.proto", {}, {"Metrics", "MetricPoint", "MetricTag"}},
      {"mutator.proto", {"meta.proto", "secret.proto"}, {"Mutator"}},
      {"namespace.proto", {}, {"Namespace"}},
      {"pellam.proto", {}, {"PellamConfig"}},
      {"rbac.proto",
       {"meta.proto"},
       {"Rule", "ClusterRole", "Role", "RoleRef", "Subject", "ClusterRoleBinding", "RoleBinding"}},
      {"secret.proto", {"meta.proto"}, {"Secret"}},
      {"silenced.proto", {"meta.proto"}, {"Silenced"}},
      {"time_window.proto", {}, {"TimeWindowWhen", "TimeWindowDays", "TimeWindowTimeRange"}},
      {"tls.proto", {}, {"TLSOptions"}},
      {"user.proto", {}, {"User"}},
  };
  return files;
}

TEST(CompressedDescriptorTest, ListsTheSchemaFilesInFileNameOrder) {
  std::vector<std::string> expected;
  for (const SchemaFile& file : SchemaFiles()) expected.push_back(file.name);
  // Copied into std::string so that both sides have the same vector type. Comparing whole vectors
  // makes a missing, an additional and a misplaced file all fail.
  std::vector<std::string> actual(SchemaFileNames().begin(), SchemaFileNames().end());
  EXPECT_EQ(actual, expected);
}

TEST(CompressedDescriptorTest, EveryFileIsADeterministicGzipOfItsOwnDescriptor) {
  std::vector<std::string_view> names(SchemaFileNames().begin(), SchemaFileNames().end());
  // The options schema has an embedded descriptor too but is not among the schema file names, so
  // it is added by hand.
  names.push_back(kOptionsFileName);
  for (std::string_view name : names) {
    SCOPED_TRACE(std::string(name));
    const std::string_view gz = CompressedDescriptor(name);
    // Ten bytes is the length of the fixed gzip header. The comparison below covers the first
    // eight and leaves the last two, the extra flags and the operating system, open. Its literal
    // needs the explicit length 8, because without it the view would end at the first zero byte,
    // after three bytes.
    ASSERT_GE(gz.size(), 10u);
    // Magic, deflate, no flags (so no file name), a zero modification time.
    EXPECT_EQ(gz.substr(0, 8), std::string_view("\x1f\x8b\x08\0\0\0\0\0", 8));
    // Goes through both steps at once: the bytes must decompress as one whole gzip member and then
    // parse as a FileDescriptorProto.
    std::optional<pb::FileDescriptorProto> proto = EmbeddedFileProto(name);
    ASSERT_TRUE(proto.has_value());
    // The key used for the lookup and the name inside the descriptor have to agree, because
    // BuildKorvoPool fetches files by the first while the pool resolves imports by the second.
    EXPECT_EQ(proto->name(), name);
  }
}

// The lookup is exact. A missing extension, another letter case, a leading directory or a trailing
// space is enough to find nothing. The empty view is also the signal by which EmbeddedFileProto
// and UnembeddedFileProtos recognize a file that is not embedded.
TEST(CompressedDescriptorTest, UnknownNamesGiveAnEmptyView) {
  for (std::string_view name : {"", "meta", "nope.proto", "META.PROTO", "api/core/v2/meta.proto", "meta.proto "}) {
    EXPECT_TRUE(CompressedDescriptor(name).empty()) << name;
  }
}

TEST(GunzipTest, RefusesWhatIsNotOneWholeGzipMember) {
  const std::string gz(CompressedDescriptor("meta.proto"));
  // Shows first that the unchanged bytes are accepted, so the refusals of the shortened and
  // extended copies below come from the change alone.
  ASSERT_TRUE(korvo::testing::Gunzip(gz).has_value());
  // With no input inflate cannot make progress and reports an error, so the end of the stream is
  // never reached.
  EXPECT_FALSE(korvo::testing::Gunzip("").has_value());
  EXPECT_FALSE(korvo::testing::Gunzip("not gzip at all").has_value());
  // A gzip member ends with a checksum and a length of four bytes each. Without the last byte the
  // data itself can be inflated in full, but the trailer is incomplete and inflate does not report
  // the end of the stream.
  EXPECT_FALSE(korvo::testing::Gunzip(gz.substr(0, gz.size() - 1)).has_value());
  // Here inflate does reach the end of the stream, but one input byte is left over, and Gunzip
  // requires that none is.
  EXPECT_FALSE(korvo::testing::Gunzip(gz + "x").has_value());
}

TEST_F(DescriptorsTest, FilesHoldPackageSyntaxImportsAndMessagesInOrder) {
  for (const SchemaFile& expected : SchemaFiles()) {
    SCOPED_TRACE(expected.name);
    const pb::FileDescriptor* file = pool_->FindFileByName(expected.name);
    // Stops the test at the first missing file, since everything below dereferences the pointer.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "korvo.core.v2");
    EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO3);

    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    // Each schema file must import the options schema first. For event.proto the full list is the
    // options schema, then entity.proto, check.proto, metrics.proto and meta.proto.
    std::vector<std::string> expected_imports = {std::string(kOptionsFileName)};
    expected_imports.insert(expected_imports.end(), expected.imports.begin(), expected.imports.end());
    EXPECT_EQ(imports, expected_imports);

    std::vector<std::string> messages;
    for (int i = 0; i < file->message_type_count(); ++i) messages.push_back(file->message_type(i)->name());
    EXPECT_EQ(messages, expected.messages);
    // None of the three counts can be negative, so a sum of zero means that the file declares no
    // enum, no service and no extension.
    EXPECT_EQ(file->enum_type_count() + file->service_count() + file->extension_count(), 0);

    // Bool() also returns false for an option that the pool does not know, so a true result proves
    // both that the option exists and that it is on for this file.
    EXPECT_TRUE(GeneratorOptions(*pool_, file->options()).Bool("korvo.options.codec_all"));

    // Every field of the embedded descriptor carries its JSON name, as protoc writes it.
    std::optional<pb::FileDescriptorProto> embedded = EmbeddedFileProto(expected.name);
    // The raw descriptor is read again because the pool cannot answer this question: its
    // json_name() returns a name derived from the field name when the descriptor has none.
    ASSERT_TRUE(embedded.has_value());
    // A std::function rather than auto, because the lambda captures itself by reference in order
    // to recurse. The recursion takes in nested messages, so the key and value fields of map
    // entries are checked as well.
    std::function<void(const pb::DescriptorProto&)> check_json_names = [&](const pb::DescriptorProto& message) {
      for (const pb::FieldDescriptorProto& field : message.field()) {
        EXPECT_TRUE(field.has_json_name()) << message.name() << "." << field.name();
      }
      for (const pb::DescriptorProto& nested : message.nested_type()) check_json_names(nested);
    };
    for (const pb::DescriptorProto& message : embedded->message_type()) check_json_names(message);
  }
}

// Protobuf describes a map field as a repeated field of a nested entry message that has the
// map_entry option set, with the key as field 1 and the value as field 2. This test checks that
// shape for the known maps, then that there are no others.
TEST_F(DescriptorsTest, MapFieldsHaveTheirEntryMessageNestedAndFlagged) {
  struct Case {
    std::string message, field, entry, value_type;  // value_type: "string" or a message's full name
  };
  const std::vector<Case> cases = {
      {"ObjectMeta", "labels", "LabelsEntry", "string"},
      {"ObjectMeta", "annotations", "AnnotationsEntry", "string"},
      {"CheckRequest", "hook_assets", "HookAssetsEntry", "korvo.core.v2.AssetList"},
      {"Asset", "headers", "HeadersEntry", "string"},
      {"AssetBuild", "headers", "HeadersEntry", "string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + "." + c.field);
    const pb::Descriptor* message = Message(c.message);
    ASSERT_NE(message, nullptr);
    const pb::FieldDescriptor* field = message->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr);
    // Must hold before the entry is used, because message_type() is null for a field of a scalar
    // type.
    ASSERT_TRUE(field->is_map());
    const pb::Descriptor* entry = field->message_type();
    // The entry's full name includes the message around it, for example
    // "korvo.core.v2.CheckRequest.HookAssetsEntry". That lets Asset and AssetBuild each have a
    // HeadersEntry without a clash.
    EXPECT_EQ(entry->full_name(), "korvo.core.v2." + c.message + "." + c.entry);
    // Comparing pointers is enough, as a pool holds one descriptor for each message type.
    EXPECT_EQ(entry->containing_type(), message);
    EXPECT_TRUE(entry->options().map_entry());
    ASSERT_EQ(entry->field_count(), 2);
    EXPECT_EQ(entry->field(0)->name(), "key");
    EXPECT_EQ(entry->field(0)->number(), 1);
    EXPECT_EQ(entry->field(0)->type(), pb::FieldDescriptor::TYPE_STRING);
    EXPECT_EQ(entry->field(1)->name(), "value");
    EXPECT_EQ(entry->field(1)->number(), 2);
    if (c.value_type == "string") {
      EXPECT_EQ(entry->field(1)->type(), pb::FieldDescriptor::TYPE_STRING);
    } else {
      // An ASSERT, because the next line dereferences message_type(), which is null unless the
      // value is a message.
      ASSERT_EQ(entry->field(1)->type(), pb::FieldDescriptor::TYPE_MESSAGE);
      EXPECT_EQ(entry->field(1)->message_type()->full_name(), c.value_type);
    }
  }

  // No other map and no other nested message anywhere.
  int maps = 0, nested = 0;
  for (const pb::Descriptor* message : AllMessages()) {
    nested += message->nested_type_count();
    // is_map() counts as 0 or 1, so the sum is the number of map fields.
    for (int i = 0; i < message->field_count(); ++i) maps += message->field(i)->is_map();
  }
  // Five rows in the table mean exactly five maps in the schema, so a new map field needs a row
  // above.
  EXPECT_EQ(maps, static_cast<int>(cases.size()));
  // Each map brings one nested entry message. With the number of nested messages equal to the
  // number of maps, no room is left for a nested message of another kind.
  EXPECT_EQ(nested, static_cast<int>(cases.size()));
}

TEST_F(DescriptorsTest, FieldsHaveTheirNumbersNamesAndTypes) {
  using L = pb::FieldDescriptor::Label;
  using T = pb::FieldDescriptor::Type;
  // A singular proto3 field reports LABEL_OPTIONAL, so kOne stands for a single value and kMany
  // for a repeated field.
  constexpr L kOne = pb::FieldDescriptor::LABEL_OPTIONAL, kMany = pb::FieldDescriptor::LABEL_REPEATED;
  // The number is what the field is looked up by; the members after it are what the field found
  // must match.
  struct Case {
    std::string message;
    int number;
    std::string name;
    L label;
    T type;
    // Empty for a field that is not a message.
    std::string type_name;  // full name of a message type
    // The name stored in the descriptor, not the json_tag option. It drops underscores and
    // capitalizes the letter after each, so created_by gives createdBy, while a name without
    // underscores such as LibCType stays as it is.
    std::string json_name;
  };
  // A selection of fields, not the whole schema: a field without a row here is not checked by this
  // test.
  const std::vector<Case> cases = {
      {"ObjectMeta", 5, "created_by", kOne, pb::FieldDescriptor::TYPE_STRING, "", "createdBy"},
      {"TypeMeta", 1, "Type", kOne, pb::FieldDescriptor::TYPE_STRING, "", "Type"},
      {"TypeMeta", 2, "APIVersion", kOne, pb::FieldDescriptor::TYPE_STRING, "", "APIVersion"},
      {"Entity", 16, "keepalive_handlers", kMany, pb::FieldDescriptor::TYPE_STRING, "", "keepaliveHandlers"},
      {"Entity", 14, "metadata", kOne, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.ObjectMeta", "metadata"},
      {"System", 9, "LibCType", kOne, pb::FieldDescriptor::TYPE_STRING, "", "LibCType"},
      {"System", 12, "CloudProvider", kOne, pb::FieldDescriptor::TYPE_STRING, "", "CloudProvider"},
      {"System", 14, "Processes", kMany, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.Process", "Processes"},
      {"System", 8, "arm_version", kOne, pb::FieldDescriptor::TYPE_INT32, "", "armVersion"},
      {"Process", 8, "memory_percent", kOne, pb::FieldDescriptor::TYPE_FLOAT, "", "memoryPercent"},
      {"Process", 9, "cpu_percent", kOne, pb::FieldDescriptor::TYPE_DOUBLE, "", "cpuPercent"},
      {"Check", 99, "ExtendedAttributes", kOne, pb::FieldDescriptor::TYPE_BYTES, "", "ExtendedAttributes"},
      {"Check", 24, "history", kMany, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.CheckHistory", "history"},
      {"Check", 28, "status", kOne, pb::FieldDescriptor::TYPE_UINT32, "", "status"},
      {"Check", 30, "last_ok", kOne, pb::FieldDescriptor::TYPE_INT64, "", "lastOk"},
      {"Check", 41, "secrets", kMany, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.Secret", "secrets"},
      {"CheckConfig", 12, "ExtendedAttributes", kOne, pb::FieldDescriptor::TYPE_BYTES, "", "ExtendedAttributes"},
      {"CheckConfig", 16, "subdue", kOne, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.TimeWindowWhen",
       "subdue"},
      {"CheckConfig", 29, "secrets", kMany, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.Secret", "secrets"},
      {"CheckRequest", 4, "Issued", kOne, pb::FieldDescriptor::TYPE_INT64, "", "Issued"},
      {"CheckRequest", 2, "assets", kMany, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.Asset", "assets"},
      {"CheckHistory", 3, "flapping", kOne, pb::FieldDescriptor::TYPE_BOOL, "", "flapping"},
      {"ProxyRequests", 3, "splay_coverage", kOne, pb::FieldDescriptor::TYPE_UINT32, "", "splayCoverage"},
      {"Hook", 1, "config", kOne, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.HookConfig", "config"},
      {"Hook", 6, "status", kOne, pb::FieldDescriptor::TYPE_INT32, "", "status"},
      {"Event", 3, "check", kOne, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.Check", "check"},
      {"Event", 6, "ID", kOne, pb::FieldDescriptor::TYPE_BYTES, "", "ID"},
      {"Asset", 6, "builds", kMany, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.AssetBuild", "builds"},
      {"Asset", 8, "metadata", kOne, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.ObjectMeta", "metadata"},
      {"AssetBuild", 3, "sha512", kOne, pb::FieldDescriptor::TYPE_STRING, "", "sha512"},
      {"TimeWindowDays", 8, "saturday", kMany, pb::FieldDescriptor::TYPE_MESSAGE,
       "korvo.core.v2.TimeWindowTimeRange", "saturday"},
      {"KeepaliveRecord", 4, "time", kOne, pb::FieldDescriptor::TYPE_INT64, "", "time"},
      {"AdhocRequest", 2, "subscriptions", kMany, pb::FieldDescriptor::TYPE_STRING, "", "subscriptions"},
      {"Any", 2, "value", kOne, pb::FieldDescriptor::TYPE_BYTES, "", "value"},
      {"Handler", 6, "socket", kOne, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.HandlerSocket", "socket"},
      {"Handler", 13, "runtime_assets", kMany, pb::FieldDescriptor::TYPE_STRING, "", "runtimeAssets"},
      {"Handler", 14, "secrets", kMany, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.Secret", "secrets"},
      {"HandlerSocket", 2, "port", kOne, pb::FieldDescriptor::TYPE_UINT32, "", "port"},
      {"Mutator", 3, "timeout", kOne, pb::FieldDescriptor::TYPE_UINT32, "", "timeout"},
      {"Mutator", 9, "secrets", kMany, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.Secret", "secrets"},
      {"Extension", 2, "url", kOne, pb::FieldDescriptor::TYPE_STRING, "", "url"},
      {"EventFilter", 3, "expressions", kMany, pb::FieldDescriptor::TYPE_STRING, "", "expressions"},
      {"EventFilter", 6, "when", kOne, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.TimeWindowWhen", "when"},
      {"EventFilter", 8, "runtime_assets", kMany, pb::FieldDescriptor::TYPE_STRING, "", "runtimeAssets"},
      {"MetricPoint", 4, "tags", kMany, pb::FieldDescriptor::TYPE_MESSAGE, "korvo.core.v2.MetricTag", "tags"},
      {"Secret", 2, "secret", kOne, pb::FieldDescriptor::TYPE_STRING, "", "secret"},
      {"Tokens", 2, "expires_at", kOne, pb::FieldDescriptor::TYPE_INT64, "", "expiresAt"},
      {"Silenced", 3, "expire_on_resolve", kOne, pb::FieldDescriptor::TYPE_BOOL, "", "expireOnResolve"},
      {"Silenced", 10, "begin", kOne, pb::FieldDescriptor::TYPE_INT64, "", "begin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + " field " + std::to_string(c.number));
    const pb::Descriptor* message = Message(c.message);
    ASSERT_NE(message, nullptr);
    // Looked up by number because that is what identifies a field in encoded data. A renumbered
    // field is then either not found or found under another name.
    const pb::FieldDescriptor* field = message->FindFieldByNumber(c.number);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->name(), c.name);
    EXPECT_EQ(field->label(), c.label);
    EXPECT_EQ(field->type(), c.type);
    // message_type() is null for a scalar field, which is turned into the empty string that the
    // table holds for it.
    EXPECT_EQ(field->message_type() ? field->message_type()->full_name() : "", c.type_name);
    EXPECT_EQ(field->json_name(), c.json_name);
  }
  // Numbers the records leave free stay free.
  EXPECT_EQ(Message("Entity")->FindFieldByNumber(2), nullptr);
  // FindFieldByNumber returns null for a number without a field, so giving one of these numbers to
  // a new field makes the test fail. In Check, 42 is the number directly after secrets at 41.
  EXPECT_EQ(Message("Check")->FindFieldByNumber(12), nullptr);
  EXPECT_EQ(Message("Check")->FindFieldByNumber(42), nullptr);
  EXPECT_EQ(Message("AdhocRequest")->FindFieldByNumber(1), nullptr);
  EXPECT_EQ(Message("KeepaliveRecord")->FindFieldByNumber(3), nullptr);
  // 8 and 9 are a gap just below begin, which has number 10.
  EXPECT_EQ(Message("Silenced")->FindFieldByNumber(8), nullptr);
  EXPECT_EQ(Message("Silenced")->FindFieldByNumber(9), nullptr);
  // The gap lies between fields in use: runtime_assets follows at 13 and secrets at 14.
  for (int n : {10, 11, 12}) EXPECT_EQ(Message("Handler")->FindFieldByNumber(n), nullptr);
  for (int n : {5, 6, 7}) EXPECT_EQ(Message("Mutator")->FindFieldByNumber(n), nullptr);
  // The free numbers surround ones in use: 6 is when and 8 is runtime_assets.
  for (int n : {4, 5, 7}) EXPECT_EQ(Message("EventFilter")->FindFieldByNumber(n), nullptr);
}

TEST_F(DescriptorsTest, FieldOptionsSayHowEachMemberIsHeldNamedAndKeyed) {
  struct Case {
    std::string message, field;
    bool nullable, embed;
    // Empty when the option has no value of its own, as String() then gives the declared default.
    std::string member_name;
    // std::nullopt expects the option to be unset, which is different from a tag that is set to
    // "-".
    std::optional<std::string> json_tag;
  };
  const std::vector<Case> cases = {
      {"ObjectMeta", "name", true, false, "", std::nullopt},
      {"TypeMeta", "Type", true, false, "", "type"},
      {"Entity", "metadata", false, true, "", "metadata,omitempty"},
      {"Entity", "system", false, false, "", std::nullopt},
      {"Entity", "entity_class", true, false, "", "entity_class"},
      {"Entity", "extended_attributes", true, false, "", "-"},
      {"Entity", "keepalive_handlers", true, false, "", std::nullopt},
      {"System", "os", true, false, "OS", std::nullopt},
      {"System", "arm_version", true, false, "ARMVersion", std::nullopt},
      {"System", "network", false, false, "", std::nullopt},
      {"System", "LibCType", true, false, "", "libc_type"},
      {"System", "Processes", true, false, "", "processes"},
      {"Network", "interfaces", false, false, "", "interfaces"},
      {"NetworkInterface", "mac", true, false, "MAC", std::nullopt},
      {"Event", "metadata", false, true, "", "metadata"},
      {"Event", "entity", true, false, "", std::nullopt},
      {"Event", "ID", true, false, "", "id"},
      {"AdhocRequest", "metadata", false, true, "", "metadata"},
      {"Hook", "config", false, true, "", std::nullopt},
      {"HookConfig", "metadata", false, true, "", "metadata,omitempty"},
      {"Check", "last_ok", true, false, "LastOK", "last_ok"},
      {"Check", "proxy_entity_name", true, false, "ProxyEntityName", "proxy_entity_name"},
      {"Check", "subdue", true, false, "", "subdue"},
      {"Check", "proxy_requests", true, false, "", std::nullopt},
      {"Check", "check_hooks", false, false, "", "check_hooks"},
      {"Check", "hooks", true, false, "", std::nullopt},
      {"Check", "ExtendedAttributes", true, false, "", "-"},
      {"CheckHistory", "flapping", true, false, "", "-"},
      {"CheckConfig", "ExtendedAttributes", true, false, "", "-"},
      {"CheckRequest", "config", true, false, "", std::nullopt},
      {"CheckRequest", "hooks", false, false, "", "hooks"},
      {"CheckRequest", "Issued", true, false, "", "issued"},
      {"Asset", "url", true, false, "URL", std::nullopt},
      {"Asset", "headers", true, false, "", "headers"},
      {"AssetBuild", "url", true, false, "URL", std::nullopt},
      {"TimeWindowWhen", "days", false, false, "", std::nullopt},
      {"TimeWindowTimeRange", "begin", true, false, "", "begin"},
      {"KeepaliveRecord", "time", true, false, "", "time"},
      {"Tokens", "access", true, false, "", "access_token"},
      {"Silenced", "metadata", false, true, "", "metadata"},
      {"Silenced", "creator", true, false, "", std::nullopt},
      {"Handler", "metadata", false, true, "", "metadata"},
      {"Handler", "socket", true, false, "", std::nullopt},
      {"Handler", "secrets", true, false, "", "secrets"},
      {"Mutator", "timeout", true, false, "", "timeout"},
      {"Extension", "url", true, false, "URL", std::nullopt},
      {"EventFilter", "when", true, false, "", std::nullopt},
      {"EventFilter", "expressions", true, false, "", "expressions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + "." + c.field);
    const pb::Descriptor* message = Message(c.message);
    ASSERT_NE(message, nullptr);
    const pb::FieldDescriptor* field = message->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr);
    // Made anew for each field, because it reparses that field's options against the pool, where
    // the korvo.options extensions are known.
    GeneratorOptions options(*pool_, field->options());
    EXPECT_EQ(options.Bool("korvo.options.nullable"), c.nullable);
    EXPECT_EQ(options.Bool("korvo.options.embed"), c.embed);
    EXPECT_EQ(options.String("korvo.options.member_name"), c.member_name);
    // Presence is compared in both directions, so a tag that appears on a field expected to have
    // none fails too. The value is compared only where one is expected.
    EXPECT_EQ(options.Has("korvo.options.json_tag"), c.json_tag.has_value());
    if (c.json_tag) {
      EXPECT_EQ(options.String("korvo.options.json_tag"), *c.json_tag);
    }
  }
}

TEST_F(DescriptorsTest, FieldOptionsAreConsistentEverywhere) {
  // Collects each embedded member as the holder and the type it embeds, to be compared with the
  // full list at the end.
  std::set<std::string> embedded;
  for (const pb::Descriptor* message : AllMessages()) {
    for (int i = 0; i < message->field_count(); ++i) {
      const pb::FieldDescriptor* field = message->field(i);
      SCOPED_TRACE(field->full_name());
      GeneratorOptions options(*pool_, field->options());
      // A field is held by value when nullable is off, whether that was set or is the default.
      const bool by_value = !options.Bool("korvo.options.nullable");
      // Only messages are held by value, and only a message held by value is embedded.
      if (by_value) {
        // The type is TYPE_MESSAGE for repeated message fields as well, so a list such as
        // Network.interfaces passes here.
        EXPECT_EQ(field->type(), pb::FieldDescriptor::TYPE_MESSAGE);
      }
      if (options.Bool("korvo.options.embed")) {
        EXPECT_TRUE(by_value);
        // The second part is the type's name, not the field's: the config field of Hook is
        // recorded as "Hook.HookConfig".
        embedded.insert(message->name() + "." + field->message_type()->name());
      }
      if (options.Has("korvo.options.json_tag")) {
        const std::string tag = options.String("korvo.options.json_tag");
        // The part before the first comma, or the whole tag when there is none, since find() then
        // returns npos. "metadata,omitempty" gives "metadata" and "id" gives "id".
        const std::string key = tag.substr(0, tag.find(','));
        // A tag is either "-" alone or a key of lower-case letters, digits and underscores, with
        // ",omitempty" as the only suffix allowed. "-" needs its own case because it is not in the
        // key alphabet. ",omitempty" alone fails on the empty key, and "id,string" would fail on
        // the suffix.
        EXPECT_TRUE(tag == "-" || (!key.empty() && key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") ==
                                                       std::string::npos &&
                                   (key == tag || tag == key + ",omitempty")))
            << tag;
      }
    }
  }
  const std::set<std::string> expected = {
      "AdhocRequest.ObjectMeta", "Asset.ObjectMeta", "Check.ObjectMeta",       "CheckConfig.ObjectMeta",
      "Entity.ObjectMeta",       "Event.ObjectMeta", "HookConfig.ObjectMeta", "Hook.HookConfig",
      "KeepaliveRecord.ObjectMeta",
      "APIKey.ObjectMeta",       "ClusterRole.ObjectMeta", "ClusterRoleBinding.ObjectMeta",
      "Role.ObjectMeta",         "RoleBinding.ObjectMeta",  "Silenced.ObjectMeta",
      "EventFilter.ObjectMeta", "Extension.ObjectMeta", "Handler.ObjectMeta", "Mutator.ObjectMeta",
  };
  // Equality of the sets catches an embedded member that is not listed as well as a listed one
  // that is no longer embedded.
  EXPECT_EQ(embedded, expected);
}

TEST_F(DescriptorsTest, FaceMessagesHaveNoPlainGetters) {
  // The complete list of messages with the face option on; a message that gains or loses the
  // option has to be added or removed here.
  const std::set<std::string> faces = {"Asset",       "AssetBuild",  "Check",           "CheckConfig", "Entity",
                                       "Event",       "EventFilter", "Extension",       "Handler",     "HookConfig",
                                       "KeepaliveRecord", "Mutator", "Secret",          "APIKey",      "ClusterRole",
                                       "ClusterRoleBinding", "PellamConfig", "Role", "RoleBinding", "Silenced"};
  // The loop visits only messages that exist, so a name in faces that matches none of them would
  // go unnoticed. Recording the faces found and comparing the sets at the end reveals it.
  std::set<std::string> seen;
  for (const pb::Descriptor* message : AllMessages()) {
    SCOPED_TRACE(message->name());
    GeneratorOptions options(*pool_, message->options());
    const bool face = options.Bool("korvo.options.face");
    // count() on a set is 0 or 1, so this requires the option on listed messages and its absence
    // or false on the others.
    EXPECT_EQ(face, faces.count(message->name()) == 1);
    // The two options must be opposites: a message has either face or plain_getters on, never both
    // and never neither.
    EXPECT_EQ(options.Bool("korvo.options.plain_getters"), !face);
    if (face) seen.insert(message->name());
  }
  EXPECT_EQ(seen, faces);
}

}  // namespace
