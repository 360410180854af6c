// The C++ record declarations and the registry against the schema files, as protoc parsed them
// (the embedded descriptors, and protoc's descriptor set of the files of JSON-only records, read
// by libprotobuf).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvo/api/core/v2/internal/adhoc.pb.h"
#include "korvo/api/core/v2/internal/any.pb.h"
#include "korvo/api/core/v2/internal/apikey.pb.h"
#include "korvo/api/core/v2/internal/asset.pb.h"
#include "korvo/api/core/v2/internal/authentication.pb.h"
#include "korvo/api/core/v2/internal/check.pb.h"
#include "korvo/api/core/v2/internal/claims.pb.h"
#include "korvo/api/core/v2/internal/descriptors.h"
#include "korvo/api/core/v2/internal/entity.pb.h"
#include "korvo/api/core/v2/internal/event.pb.h"
#include "korvo/api/core/v2/internal/extension.pb.h"
#include "korvo/api/core/v2/internal/filter.pb.h"
#include "korvo/api/core/v2/internal/handler.pb.h"
#include "korvo/api/core/v2/internal/health.pb.h"
#include "korvo/api/core/v2/internal/hook.pb.h"
#include "korvo/api/core/v2/internal/keepalive.pb.h"
#include "korvo/api/core/v2/internal/meta.pb.h"
#include "korvo/api/core/v2/internal/metrics.pb.h"
#include "korvo/api/core/v2/internal/mutator.pb.h"
#include "korvo/api/core/v2/internal/namespace.pb.h"
#include "korvo/api/core/v2/internal/pellam.pb.h"
#include "korvo/api/core/v2/internal/rbac.pb.h"
#include "korvo/api/core/v2/internal/schema.h"
#include "korvo/api/core/v2/internal/secret.pb.h"
#include "korvo/api/core/v2/internal/silenced.pb.h"
#include "korvo/api/core/v2/internal/time_window.pb.h"
#include "korvo/api/core/v2/internal/tls.pb.h"
#include "korvo/api/core/v2/internal/user.pb.h"
#include "korvo/api/core/v2/registry.h"
#include "tests/descriptor_pool.h"

namespace korvo::core::v2 {
namespace {

namespace pb = google::protobuf;
using internal::JsonRule;
using Kind = FieldInfo::Kind;

// Compares the compiled-in record declarations and registry with a descriptor pool that the suite
// builds once and its tests only read. Two type lists, AllRecords and JsonOnlyRecords, are
// expanded into tables of name and fields, because the static record types cannot be enumerated at
// run time. ExpectDeclaresExactly does the comparison field by field, for registered and JSON-only
// records alike. The tests check in both directions, so a record that is in the schema but absent
// from its list fails just as a wrong declaration does.
class DeclarationsTest : public ::testing::Test {
 protected:
  // A failed assertion here returns from this function only, leaving pool_ null or the list of
  // names incomplete.
  static void SetUpTestSuite() {
    std::optional<std::vector<pb::FileDescriptorProto>> json_only =
        testing::UnembeddedFileProtos(KORVO_SCHEMA_DESCRIPTOR_SET);
    ASSERT_TRUE(json_only.has_value()) << "cannot read " << KORVO_SCHEMA_DESCRIPTOR_SET;
    // The names are taken before json_only is moved into BuildKorvoPool below; afterwards the
    // vector can no longer be relied on to hold the files.
    for (const pb::FileDescriptorProto& file : *json_only) json_only_files_.push_back(file.name());
    std::string error;
    // The fixture takes ownership from the smart pointer and holds it in a raw static pointer
    // until TearDownTestSuite deletes it.
    pool_ = testing::BuildKorvoPool(&error, std::move(*json_only)).release();
    ASSERT_NE(pool_, nullptr) << error;
  }
  // Deleting a null pool_ is harmless when the setup failed early. The names are cleared because
  // the setup appends to them, so a repeated run of the suite in one process would otherwise list
  // each file twice.
  static void TearDownTestSuite() {
    delete pool_;
    pool_ = nullptr;
    json_only_files_.clear();
  }
  static pb::DescriptorPool* pool_;
  // The schema files whose descriptors the library does not embed, in the pool from protoc's
  // descriptor set.
  static std::vector<std::string> json_only_files_;
};

pb::DescriptorPool* DeclarationsTest::pool_ = nullptr;
std::vector<std::string> DeclarationsTest::json_only_files_;

// The member name that the generator derives from a schema name: each letter after an
// underscore, and the first, in upper case, the underscores dropped.
std::string CamelCase(std::string_view name) {
  std::string out;
  bool upper = true;
  for (char c : name) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // Only a to z change; a digit or a capital is copied as it is but still uses up the pending
    // upper case. So "api_version" gives "ApiVersion", while "a_1b" gives "A1b", with the b left
    // lower.
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// For a map the caller passes the field of the map's value, not the map field itself. The empty
// result makes the caller's assertion fail, so a schema field of another type, such as an enum, is
// reported and not skipped.
std::optional<Kind> KindOf(const pb::FieldDescriptor& field) {
  switch (field.type()) {
    case pb::FieldDescriptor::TYPE_STRING:
      return Kind::kString;
    case pb::FieldDescriptor::TYPE_BYTES:
      return Kind::kBytes;
    case pb::FieldDescriptor::TYPE_BOOL:
      return Kind::kBool;
    case pb::FieldDescriptor::TYPE_INT32:
      return Kind::kInt32;
    case pb::FieldDescriptor::TYPE_INT64:
      return Kind::kInt64;
    case pb::FieldDescriptor::TYPE_UINT32:
      return Kind::kUint32;
    case pb::FieldDescriptor::TYPE_UINT64:
      return Kind::kUint64;
    case pb::FieldDescriptor::TYPE_DOUBLE:
      return Kind::kDouble;
    case pb::FieldDescriptor::TYPE_FLOAT:
      return Kind::kFloat;
    case pb::FieldDescriptor::TYPE_MESSAGE:
      return Kind::kMessage;
    default:
      return std::nullopt;  // no record has another kind
  }
}

// What the schema says of a field's JSON key: the key and its rule.
struct JsonSpec {
  std::string key;
  JsonRule rule;
};

// A json_tag takes precedence over embed, which counts only when no tag is given. Without either,
// the key is the schema name and empty values are left out.
JsonSpec JsonOf(const pb::FieldDescriptor& field, const testing::GeneratorOptions& options) {
  if (!options.Has("korvo.options.json_tag")) {
    if (options.Bool("korvo.options.embed")) return {"", JsonRule::kInline};
    return {field.name(), JsonRule::kOmitEmpty};
  }
  const std::string tag = options.String("korvo.options.json_tag");
  // Only a tag that is exactly "-" drops the field. A tag of "-," goes on to the comma handling
  // and yields the key "-", always written.
  if (tag == "-") return {"", JsonRule::kNever};
  const size_t comma = tag.find(',');
  // Without a comma, find returns npos and substr(0, npos) takes the whole tag as the key.
  const std::string key = tag.substr(0, comma);
  // The rest of the tag is compared with its comma: "name,omitempty" has the comma at 4, so the
  // key is "name" and the rest ",omitempty" selects kOmitEmpty. Any other rest, even a bare comma
  // as in "name,", means kAlways. The json_empty_array option is read only for a tag with no
  // comma.
  if (comma != std::string::npos) return {key, tag.substr(comma) == ",omitempty" ? JsonRule::kOmitEmpty : JsonRule::kAlways};
  return {key, options.Bool("korvo.options.json_empty_array") ? JsonRule::kEmptyArray : JsonRule::kAlways};
}

// The declarations of a record are exactly the fields of its message: one per field, in ascending
// field order, each with the field's number, schema name, member name, list or map form, kind,
// nested record name, reference, JSON rule and key as the generator derives them from the schema
// and its options.
void ExpectDeclaresExactly(std::span<const FieldInfo> fields, const pb::Descriptor& message,
                           const pb::DescriptorPool& pool) {
  // Equal counts, strictly ascending numbers and a successful lookup of each number together prove
  // a one-to-one match, so no schema field can be missing unnoticed. The order check below
  // compares with <=, which also makes a repeated number fail, as in 1, 3, 3. An assertion that
  // fails here leaves only this function, and the calling test goes on to its next record.
  ASSERT_EQ(fields.size(), static_cast<size_t>(message.field_count()));
  // The writer relies on declarations in ascending field order.
  EXPECT_TRUE(std::is_sorted(fields.begin(), fields.end(),
                             [](const FieldInfo& a, const FieldInfo& b) { return a.number <= b.number; }));
  for (const FieldInfo& f : fields) {
    SCOPED_TRACE("field " + std::to_string(f.number) + " " + std::string(f.member));
    const pb::FieldDescriptor* field = message.FindFieldByNumber(static_cast<int>(f.number));
    ASSERT_NE(field, nullptr);
    const testing::GeneratorOptions options(pool, field->options());
    EXPECT_EQ(f.schema, field->name());
    EXPECT_EQ(f.map, field->is_map());
    // In protobuf a map field also counts as repeated, being a list of its entry messages, so maps
    // are excluded to keep the two flags apart.
    EXPECT_EQ(f.repeated, field->is_repeated() && !field->is_map());

    // The type of a map field itself is its generated entry message. For a map of string to
    // string, the kind must therefore come from the entry's value, giving kString and not
    // kMessage. The options are still those of the map field.
    const pb::FieldDescriptor& value = field->is_map() ? *field->message_type()->map_value() : *field;
    const std::optional<Kind> kind = KindOf(value);
    ASSERT_TRUE(kind.has_value()) << value.type_name();
    EXPECT_EQ(f.kind, *kind);
    const bool message_kind = *kind == Kind::kMessage;
    EXPECT_EQ(f.message, message_kind ? value.message_type()->name() : "");
    const bool nullable = options.Bool("korvo.options.nullable");
    // Only message kinds can be references; a nullable option on a string or number changes
    // nothing here.
    EXPECT_EQ(f.reference, message_kind && nullable);

    // An explicit member_name comes first, then the type name for an embedded record, then the
    // camel-cased field name. The embed case needs a message field, since message_type() is null
    // for other types.
    std::string member = options.String("korvo.options.member_name");
    if (member.empty()) {
      member = options.Bool("korvo.options.embed") ? value.message_type()->name() : CamelCase(field->name());
    }
    EXPECT_EQ(f.member, member);

    JsonSpec json = JsonOf(*field, options);
    // A copy, so that the declared rule can be adjusted in the same way as the expected one. For a
    // record held by value, kOmitEmpty on either side is read as kAlways, and a declaration with
    // either of the two rules matches a schema with either. kNever and kInline are left alone and
    // must still match exactly.
    JsonRule rule = f.rule;
    // A record held by value is never empty to the writer: both tag forms write it.
    if (message_kind && !nullable && !field->is_repeated()) {
      if (json.rule == JsonRule::kOmitEmpty) json.rule = JsonRule::kAlways;
      if (rule == JsonRule::kOmitEmpty) rule = JsonRule::kAlways;
    }
    EXPECT_EQ(static_cast<int>(rule), static_cast<int>(json.rule));
    // JsonOf gives an empty key for these two rules, as no key is written for them, so the
    // declared key is not compared.
    if (json.rule != JsonRule::kNever && json.rule != JsonRule::kInline) {
      EXPECT_EQ(f.json, json.key);
    }
  }
}

TEST_F(DeclarationsTest, EveryRegisteredRecordDeclaresExactlyItsSchemaFields) {
  // With an empty registry the loop below would check nothing and the test would pass.
  ASSERT_FALSE(MessageTypes().empty());
  for (const MessageType* type : MessageTypes()) {
    SCOPED_TRACE(std::string(type->full_name));
    const pb::Descriptor* message = pool_->FindMessageTypeByName(std::string(type->full_name));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->file()->name(), type->file);
    // An index counts within the parent, so it identifies a message in its file only if the
    // message is at the top level.
    EXPECT_EQ(message->containing_type(), nullptr);
    EXPECT_EQ(message->index(), type->index);
    ExpectDeclaresExactly(type->fields(), *message, *pool_);
  }
}

// Carries a list of types as an ordinary value, from which Describe and Declarations deduce R.
template <class... R>
struct Records {};

// Every record of the library, for what only its own type answers.
using AllRecords =
    Records<AdhocRequest, Any, Asset, AssetBuild, Tokens, CheckRequest, AssetList, ProxyRequests, CheckConfig, Check,
            CheckHistory, Entity, System, Process, Network, NetworkInterface, Deregistration, Event,
            HookConfig, Hook, HookList, KeepaliveRecord, ObjectMeta, TypeMeta, Metrics, MetricPoint,
            MetricTag, Secret, TimeWindowWhen, TimeWindowDays, TimeWindowTimeRange, APIKey, Namespace,
            PellamConfig, Rule, ClusterRole, Role, RoleRef, Subject, ClusterRoleBinding, RoleBinding, User, Silenced, TLSOptions,
            Extension, EventFilter, Handler, HandlerSocket, Mutator>;

struct Described {
  std::string_view name;
  DescriptorRef descriptor;
  std::span<const FieldInfo> fields;
};

// Expands to one element per type, in list order. The typed null pointer only tells the overloads
// which record is meant, while Descriptor() is called on a default-constructed record, so each
// listed type must be default-constructible.
template <class... R>
std::vector<Described> Describe(Records<R...>) {
  return {Described{internal::RecordName(internal::Engine{}, static_cast<const R*>(nullptr)), R{}.Descriptor(),
                    internal::Fields(internal::Engine{}, static_cast<const R*>(nullptr))}...};
}

// Every record of the files with a JSON form only, which the registry does not know.
using JsonOnlyRecords = Records<StandardClaims, AuthProviderClaims, Claims, HealthResponse, ClusterHealth,
                                PostgresHealth, Version, AlarmMember, ResponseHeader, VersionPair>;

// Described without the descriptor, since the JSON-only test compares names and fields alone.
struct Declared {
  std::string_view name;
  std::span<const FieldInfo> fields;
};

template <class... R>
std::vector<Declared> Declarations(Records<R...>) {
  return {Declared{internal::RecordName(internal::Engine{}, static_cast<const R*>(nullptr)),
                   internal::Fields(internal::Engine{}, static_cast<const R*>(nullptr))}...};
}

TEST_F(DeclarationsTest, EveryJsonOnlyRecordDeclaresExactlyItsSchemaFields) {
  ASSERT_FALSE(json_only_files_.empty());
  const std::vector<Declared> records = Declarations(JsonOnlyRecords{});
  for (const Declared& r : records) {
    SCOPED_TRACE(std::string(r.name));
    const pb::Descriptor* message = pool_->FindMessageTypeByName("korvo.core.v2." + std::string(r.name));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->containing_type(), nullptr);
    EXPECT_TRUE(testing::GeneratorOptions(*pool_, message->file()->options()).Bool("korvo.options.json_only"))
        << message->file()->name();
    // The registry must not know a JSON-only record, even though the pool does.
    EXPECT_EQ(FindMessageType(message->full_name()), nullptr);
    ExpectDeclaresExactly(r.fields, *message, *pool_);
  }
  // The files the library does not embed are exactly those of JSON-only records, and each of their
  // messages is listed above.
  for (const std::string& name : json_only_files_) {
    SCOPED_TRACE(name);
    const pb::FileDescriptor* file = pool_->FindFileByName(name);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(testing::GeneratorOptions(*pool_, file->options()).Bool("korvo.options.json_only"));
    // From here the check runs the other way, from schema to list: a message added to one of these
    // files without an entry in JsonOnlyRecords fails by name.
    for (int i = 0; i < file->message_type_count(); ++i) {
      const std::string& message = file->message_type(i)->name();
      const bool listed =
          std::any_of(records.begin(), records.end(), [&](const Declared& r) { return r.name == message; });
      EXPECT_TRUE(listed) << message << " has a JSON form only; add it to JsonOnlyRecords";
    }
  }
  // The embedded files must not carry the json_only option, so together with the loop above the
  // option separates the two sets of files exactly.
  for (std::string_view name : internal::SchemaFileNames()) {
    const pb::FileDescriptor* file = pool_->FindFileByName(std::string(name));
    ASSERT_NE(file, nullptr) << name;
    EXPECT_FALSE(testing::GeneratorOptions(*pool_, file->options()).Bool("korvo.options.json_only")) << name;
  }
}

TEST_F(DeclarationsTest, DescriptorGivesTheFilesCompressedDescriptorAndTheRecordsIndex) {
  const std::vector<Described> records = Describe(AllRecords{});
  for (const Described& r : records) {
    SCOPED_TRACE(std::string(r.name));
    const MessageType* type = FindMessageType("korvo.core.v2." + std::string(r.name));
    ASSERT_NE(type, nullptr);
    const pb::Descriptor* message = pool_->FindMessageTypeByName(std::string(type->full_name));
    ASSERT_NE(message, nullptr);
    // The path has a single step because the registered records are top-level messages.
    EXPECT_EQ(r.descriptor.path, std::vector<int>{message->index()});
    EXPECT_FALSE(r.descriptor.compressed.empty());
    EXPECT_EQ(r.descriptor.compressed, internal::CompressedDescriptor(message->file()->name()));
    EXPECT_EQ(r.descriptor.compressed, FindFileDescriptor(type->file));
    // Compares addresses, not contents: the record type and the registry must share one array of
    // declarations, not hold two equal ones.
    EXPECT_EQ(r.fields.data(), type->fields().data());
    // The compressed bytes are the descriptor of the record's own file.
    const std::optional<std::string> raw = testing::Gunzip(r.descriptor.compressed);
    ASSERT_TRUE(raw.has_value());
    pb::FileDescriptorProto proto;
    ASSERT_TRUE(proto.ParseFromString(*raw));
    EXPECT_EQ(proto.name(), message->file()->name());
    // Keeps the access below in range: a message with index 2 needs at least three messages in the
    // parsed file.
    ASSERT_GT(proto.message_type_size(), message->index());
    EXPECT_EQ(proto.message_type(message->index()).name(), r.name);
  }
  // The reverse direction, which keeps AllRecords complete: a registered type that is not listed
  // would otherwise go untested here.
  for (const MessageType* type : MessageTypes()) {
    const bool listed = std::any_of(records.begin(), records.end(), [&](const Described& r) {
      return "korvo.core.v2." + std::string(r.name) == type->full_name;
    });
    EXPECT_TRUE(listed) << type->full_name << " is registered; add it to AllRecords";
  }
}

// Schema files by name; in each, its messages in order, each followed by its map-entry types in
// name order; then the file.
TEST_F(DeclarationsTest, RegistrationOrder) {
  // Holds its own strings so that expected entries, built from the pool, and actual ones, built
  // from the registry, compare by value. The defaulted comparison covers kind, name and map_value.
  struct Reg {
    RegistrationKind kind;
    std::string name, map_value;
    bool operator==(const Reg&) const = default;
  };
  std::vector<Reg> expected;
  std::vector<std::string> files(internal::SchemaFileNames().begin(), internal::SchemaFileNames().end());
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
  for (const std::string& name : files) {
    const pb::FileDescriptor* file = pool_->FindFileByName(name);
    ASSERT_NE(file, nullptr) << name;
    for (int i = 0; i < file->message_type_count(); ++i) {
      const pb::Descriptor* message = file->message_type(i);
      expected.push_back({RegistrationKind::kMessage, message->full_name(), ""});
      std::vector<const pb::Descriptor*> entries;
      for (int j = 0; j < message->nested_type_count(); ++j)
        if (message->nested_type(j)->options().map_entry()) entries.push_back(message->nested_type(j));
      // Nested types come in schema order, which need not be name order. The explicit comparison
      // is needed because the elements are pointers, which would otherwise be sorted by address.
      std::sort(entries.begin(), entries.end(),
                [](const pb::Descriptor* a, const pb::Descriptor* b) { return a->name() < b->name(); });
      for (const pb::Descriptor* entry : entries) {
        // message_type() is null for a scalar value, and such a map is expected to be registered
        // with "string"; a map to records is expected with the full name of the record.
        const pb::FieldDescriptor* value = entry->map_value();
        expected.push_back({RegistrationKind::kMapEntry, entry->full_name(),
                            value->message_type() ? value->message_type()->full_name() : "string"});
      }
    }
    expected.push_back({RegistrationKind::kFile, name, ""});
  }

  std::vector<Reg> actual;
  std::vector<std::string_view> messages;
  for (const Registration& r : Registrations()) {
    actual.push_back({r.kind, std::string(r.name), std::string(r.map_value)});
    if (r.kind == RegistrationKind::kMessage) {
      ASSERT_NE(r.message, nullptr) << r.name;
      EXPECT_EQ(r.message->full_name, r.name);
      messages.push_back(r.name);
    }
  }
  // Stops on a difference in length, since the loop below indexes both vectors with the same i.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_TRUE(actual[i] == expected[i])
        << i << ": " << actual[i].name << " / expected " << expected[i].name;
  }
  std::vector<std::string_view> types;
  for (const MessageType* t : MessageTypes()) types.push_back(t->full_name);
  // MessageTypes() must list the same messages in the same order as the kMessage registrations,
  // with files and map entries left out.
  EXPECT_EQ(types, messages);

  // meta.proto as the start-up order names it.
  const std::vector<Reg> meta = {
      {RegistrationKind::kMessage, "korvo.core.v2.ObjectMeta", ""},
      {RegistrationKind::kMapEntry, "korvo.core.v2.ObjectMeta.AnnotationsEntry", "string"},
      {RegistrationKind::kMapEntry, "korvo.core.v2.ObjectMeta.LabelsEntry", "string"},
      {RegistrationKind::kMessage, "korvo.core.v2.TypeMeta", ""},
      {RegistrationKind::kFile, "meta.proto", ""},
  };
  // Looks for the five entries as one unbroken run anywhere in the registrations. Being written
  // out by hand, they check the order independently of the expectation computed from the pool.
  EXPECT_NE(std::search(actual.begin(), actual.end(), meta.begin(), meta.end()), actual.end());
}

TEST_F(DeclarationsTest, LookupsByName) {
  const MessageType* meta = FindMessageType("korvo.core.v2.ObjectMeta");
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->file, "meta.proto");
  EXPECT_EQ(FindFileDescriptor("meta.proto"), ObjectMeta{}.Descriptor().compressed);
  // Lookup needs the full name with its package. A map entry, though it has a registration of its
  // own, is not a message type and is not found either.
  EXPECT_EQ(FindMessageType("ObjectMeta"), nullptr);
  EXPECT_EQ(FindMessageType("korvo.core.v2.ObjectMeta.LabelsEntry"), nullptr);
  // A name with no embedded descriptor gives an empty result, both for the schema's options file
  // and for a file that does not exist.
  EXPECT_TRUE(FindFileDescriptor("korvo_options.proto").empty());
  EXPECT_TRUE(FindFileDescriptor("nope.proto").empty());
}

}  // namespace
}  // namespace korvo::core::v2
