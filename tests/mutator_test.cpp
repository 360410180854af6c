// Mutators: validation, paths, update by field name, the getter face, wire bytes, decode errors,
// equality and JSON.
#include "korvo/api/core/v2/mutator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvo/api/core/v2/resource.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using testing::ExpectWire;
using testing::Hex;
using testing::Json;
using testing::Read;
using testing::Unhex;

// Both concepts are tested at compile time, so a Mutator that loses a required operation stops the
// build before a test runs.
static_assert(ResourceRecord<Mutator>);
static_assert(MutatorFace<Mutator>);

// The empty variable and the null secret are there on purpose: they are the entries an encoder or
// copier could drop. The Wire and Json tests spell out the encoding of this value in full, so a
// change here must be made there too. Two calls give distinct Secret objects, so Equal on them has
// to compare contents and not pointers.
Mutator Full() {
  return Mutator{.ObjectMeta = {.Name = "add-host", .Namespace = "default"},
                 .Command = "jq .",
                 .Timeout = 300,
                 .EnvVars = {"A=1", ""},
                 .RuntimeAssets = {"jq"},
                 .Secrets = {std::make_shared<Secret>(Secret{.Name = "n", .Secret = "s"}), nullptr}};
}

// The rows fix the order of the checks: name, then command, then namespace. With all three empty
// only the name is reported, and a good name with the other two empty reports the command.
TEST(Mutator, ValidateFirstFailureWins) {
  struct Case {
    std::string name, ns, command, error;
  } cases[] = {
      {"", "default", "cat", "mutator name must not be empty"},
      {"", "", "", "mutator name must not be empty"},
      {"add host", "default", "cat", "mutator name cannot contain spaces or special characters"},
      {"add-host", "", "", "mutator command must be set"},
      {"add-host", "", "cat", "namespace must be set"},
      {"add-host", "default", "   ", ""},  // the command is not trimmed
      {"add-host", "default", "cat", ""},
  };
  for (const Case& c : cases) {
    const Mutator m{.ObjectMeta = {.Name = c.name, .Namespace = c.ns}, .Command = c.command};
    EXPECT_EQ(m.Validate().message(), c.error) << c.name;
  }
  // An Error converts to true when it holds a failure, so EXPECT_FALSE here means that the
  // malformed variable and the asset named # are both accepted.
  Mutator m = Full();
  m.EnvVars = {"no equals sign"};
  m.RuntimeAssets = {"#"};
  EXPECT_FALSE(m.Validate());  // nothing else is validated
}

// An empty namespace drops the whole "namespaces/<ns>" pair instead of leaving an empty segment. A
// name of "." is written as %2E, because a bare dot segment would vanish when the path is cleaned.
TEST(Mutator, ResourceOperations) {
  struct Case {
    std::string ns, name, path;
  } cases[] = {
      {"default", "add-host", "/api/core/v2/namespaces/default/mutators/add-host"},
      {"", "add-host", "/api/core/v2/mutators/add-host"},
      {"a b", "x?y", "/api/core/v2/namespaces/a%20b/mutators/x%3Fy"},
      {"default", ".", "/api/core/v2/namespaces/default/mutators/%2E"},
  };
  for (const Case& c : cases) {
    const Mutator m{.ObjectMeta = {.Name = c.name, .Namespace = c.ns}};
    EXPECT_EQ(m.URIPath(), c.path);
  }
  Mutator m;
  EXPECT_EQ(m.StorePrefix(), "mutators");
  EXPECT_EQ(m.RBACName(), "mutators");
  m.SetNamespace("ops");
  EXPECT_EQ(m.GetObjectMeta().Namespace, "ops");
}

// Update applies the names in order and stops at the first one it does not support, without
// undoing the earlier ones. For {"Command", "Secrets", "Timeout"} the command becomes "jq ." while
// the timeout stays 1. Names must match the C++ field exactly, so "command" and "env_vars" are
// refused, and so are ObjectMeta and Secrets.
TEST(Mutator, UpdateByFieldName) {
  const Mutator from = Full();
  struct Case {
    std::vector<std::string> fields;
    std::string error;
    std::string command;
    uint32_t timeout;
    std::vector<std::string> env_vars, runtime_assets;
  } cases[] = {
      {{}, "", "old", 1, {"OLD=1"}, {"old"}},
      {{"Command", "Timeout"}, "", "jq .", 300, {"OLD=1"}, {"old"}},
      {{"Command", "Secrets", "Timeout"}, "unsupported field: \"Secrets\"", "jq .", 1, {"OLD=1"}, {"old"}},
      {{"command"}, "unsupported field: \"command\"", "old", 1, {"OLD=1"}, {"old"}},
      {{"ObjectMeta"}, "unsupported field: \"ObjectMeta\"", "old", 1, {"OLD=1"}, {"old"}},
      {{"env_vars"}, "unsupported field: \"env_vars\"", "old", 1, {"OLD=1"}, {"old"}},
      {{"EnvVars", "RuntimeAssets"}, "", "old", 1, {"A=1", ""}, {"jq"}},
      {{"Timeout", "Timeout", "a\"b\n"}, "unsupported field: \"a\\\"b\\n\"", "old", 300, {"OLD=1"}, {"old"}},
  };
  for (const Case& c : cases) {
    // The starting values differ from those of Full(), so a field copied by mistake, or one not
    // copied, shows up below.
    Mutator m{.ObjectMeta = {.Name = "keep"}, .Command = "old", .Timeout = 1, .EnvVars = {"OLD=1"},
              .RuntimeAssets = {"old"}};
    EXPECT_EQ(m.Update(from, c.fields).message(), c.error);
    EXPECT_EQ(m.Command, c.command);
    EXPECT_EQ(m.Timeout, c.timeout);
    EXPECT_EQ(testing::Items(m.EnvVars), c.env_vars);
    EXPECT_EQ(testing::Items(m.RuntimeAssets), c.runtime_assets);
    // The source has another name and two secrets, yet neither reaches the receiver in any row,
    // whether Update succeeds or fails.
    EXPECT_EQ(m.ObjectMeta.Name, "keep");
    EXPECT_TRUE(m.Secrets.empty());
  }
}

TEST(Mutator, UpdateCopiesListsIntoTheReceiversOwnStorage) {
  Mutator from{.EnvVars = {"A=1"}};
  // The receiver starts longer than the source, so the copy must also remove the entries left over
  // from Y=2 and Z=3.
  Mutator m{.EnvVars = {"X=1", "Y=2", "Z=3"}};
  ASSERT_FALSE(m.Update(from, {"EnvVars"}));
  EXPECT_EQ(testing::Items(m.EnvVars), std::vector<std::string>{"A=1"});
  // Appending might move the source to new storage and hide sharing in one direction; together
  // with overwriting entry 0, it shows that later changes to the source do not reach the receiver.
  from.EnvVars.push_back("B=2");
  from.EnvVars[0] = "C=3";
  EXPECT_EQ(testing::Items(m.EnvVars), std::vector<std::string>{"A=1"});
  // Source and receiver are one object here, so an Update that cleared its list before reading the
  // source would lose A=1.
  ASSERT_FALSE(m.Update(m, {"EnvVars", "RuntimeAssets"}));  // from itself: unchanged
  EXPECT_EQ(testing::Items(m.EnvVars), std::vector<std::string>{"A=1"});

  // A list with no entries empties the receiver's list, which keeps its own presence.
  struct Case {
    // A default List is absent and prints as null, while kEmpty is present without entries and
    // prints as []. An absent receiver stays null even when the source is kEmpty, and {"a"}
    // updated from an absent list becomes [].
    List<std::string> receiver, from;
    std::string json;
  } cases[] = {
      {List<std::string>(), List<std::string>(), "null"},
      {List<std::string>(), kEmpty, "null"},
      {{"a"}, List<std::string>(), "[]"},
      {kEmpty, kEmpty, "[]"},
      {List<std::string>(), {"b"}, R"(["b"])"},
  };
  for (const Case& c : cases) {
    Mutator receiver{.RuntimeAssets = c.receiver};
    ASSERT_FALSE(receiver.Update(Mutator{.RuntimeAssets = c.from}, {"RuntimeAssets"}));
    // The comparison goes through JSON because Equal treats absent and empty lists as the same and
    // would miss the difference.
    EXPECT_EQ(Json(receiver), R"({"metadata":{},"timeout":0,"env_vars":null,"runtime_assets":)" + c.json +
                                  R"(,"secrets":null})");
  }
}

TEST(Mutator, FaceSharesSecretEntries) {
  const Mutator m = Full();
  const Mutator made = NewMutatorFromFace(m);
  EXPECT_TRUE(made.Equal(m));
  // Building from the face copies the pointers, not the secrets: both mutators own the same
  // Secret, so a change made through one is seen through the other.
  EXPECT_EQ(made.Secrets[0].get(), m.Secrets[0].get());
  EXPECT_TRUE(m.TestProto().Equal(m));
  EXPECT_EQ(&m.Proto(), &m);
}

TEST(Mutator, Wire) {
  // The metadata field is written even when it is empty, as tag 0A and length 0. That is why 0A 00
  // also opens the re-encoded bytes in the Decoding test.
  ExpectWire(Mutator{}, "0A 00");
  // The timeout is the varint AC 02: 0x2C + (2 << 7) = 44 + 256 = 300. The empty variable and the
  // null secret still take a tag and a zero length, 22 00 and 4A 00, so the number of entries
  // survives the trip.
  ExpectWire(Full(),
             "0A 13 0A 08 61 64 64 2D 68 6F 73 74 12 07 64 65 66 61 75 6C 74 12 04 6A 71 20 2E 18 AC 02 "
             "22 03 41 3D 31 22 00 42 02 6A 71 4A 06 0A 01 6E 12 01 73 4A 00",
             /*equal=*/false);  // the null secret comes back as an empty one
  // Two bytes for the empty metadata and two for each null secret make 6.
  EXPECT_EQ((Mutator{.Secrets = {nullptr, nullptr}}).Size(), 6u);
  EXPECT_EQ((Mutator{.Command = "c", .Timeout = 3, .EnvVars = {"a"}}).String(),
            R"(metadata:<> command:"c" timeout:3 env_vars:"a" )");
}

TEST(Mutator, Decoding) {
  struct Case {
    // The `back` column is the receiver encoded again after the decode, so it also shows what a
    // failed decode leaves behind. In the row "4A 02 08 01" the secret has been appended before
    // its body fails, hence 4A 00. A repeated command keeps the last value, while repeated secrets
    // are appended and not merged. In the timeout row the last byte 1F carries bits 28 to 32;
    // dropping bit 32 gives 0F.
    std::string hex, back, error;
  } cases[] = {
      // Unassigned numbers 5, 6 and 7 are kept and written after the known fields.
      {"28 01 12 01 63 32 00 3D 01 02 03 04", "0A 00 12 01 63 28 01 32 00 3D 01 02 03 04", ""},
      {"18 FF FF FF FF 1F", "0A 00 18 FF FF FF FF 0F", ""},  // a timeout keeps its low 32 bits
      {"12 01 61 12 01 62", "0A 00 12 01 62", ""},
      {"4A 03 0A 01 61 4A 03 12 01 62", "0A 00 4A 03 0A 01 61 4A 03 12 01 62", ""},
      {"09 00 00 00 00 00 00 00 00", "0A 00", "proto: wrong wireType = 1 for field ObjectMeta"},
      {"10 01", "0A 00", "proto: wrong wireType = 0 for field Command"},
      {"1A 00", "0A 00", "proto: wrong wireType = 2 for field Timeout"},
      {"20 01", "0A 00", "proto: wrong wireType = 0 for field EnvVars"},
      {"40 01", "0A 00", "proto: wrong wireType = 0 for field RuntimeAssets"},
      {"48 01", "0A 00", "proto: wrong wireType = 0 for field Secrets"},
      {"4A 02 08 01", "0A 00 4A 00", "proto: wrong wireType = 0 for field Name"},
      {"0C", "0A 00", "proto: Mutator: wiretype end group for non-group"},
      {"00", "0A 00", "proto: Mutator: illegal tag 0 (wire type 0)"},
      {"F8 FF FF FF 7F", "0A 00", "proto: Mutator: illegal tag -1 (wire type 0)"},
      {"0A 02 00", "0A 00", "unexpected EOF"},
      {"0A 01 00", "0A 00", "proto: ObjectMeta: illegal tag 0 (wire type 0)"},
      {"2F", "0A 00", "proto: illegal wireType 7"},
  };
  for (const Case& c : cases) {
    Mutator m;
    EXPECT_EQ(m.Unmarshal(Unhex(c.hex)).message(), c.error) << c.hex;
    EXPECT_EQ(Hex(m.Marshal()), c.back) << c.hex;
  }
  // Tags 2A and 28 are both the unassigned field 5, so these errors arise while a field is being
  // skipped. Nine continuation bytes followed by 01 set bit 63, which makes the length negative;
  // one byte more no longer fits in 64 bits.
  Mutator m;
  EXPECT_TRUE(m.Unmarshal(Unhex("2A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthMutator()));
  EXPECT_TRUE(m.Unmarshal(Unhex("28 80 80 80 80 80 80 80 80 80 80 01")).Is(ErrIntegerOverflowMutator()));
  // 2C is an end-group tag with no group open before it.
  EXPECT_TRUE(skipMutator(Unhex("2C")).error().Is(ErrUnexpectedGroupEndMutator()));
}

// A null secret equals another null but not an empty Secret, although both have the same wire
// form. The order of a list and the bytes of unrecognised fields count as well.
TEST(Mutator, Equal) {
  struct Case {
    const char* what;
    Mutator a, b;
    bool equal;
  } cases[] = {
      {"full", Full(), Full(), true},
      {"absent and empty list", Mutator{}, Mutator{.EnvVars = kEmpty}, true},
      {"two null secrets", Mutator{.Secrets = {nullptr}}, Mutator{.Secrets = {nullptr}}, true},
      {"null and present secret", Mutator{.Secrets = {nullptr}}, Mutator{.Secrets = {std::make_shared<Secret>()}},
       false},
      {"command", Mutator{.Command = "a"}, Mutator{.Command = "b"}, false},
      {"env order", Mutator{.EnvVars = {"a", "b"}}, Mutator{.EnvVars = {"b", "a"}}, false},
      {"unrecognised bytes", Mutator{.XXX_unrecognized = Unhex("28 01")}, Mutator{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a.Equal(c.b), c.equal) << c.what;
}

TEST(Mutator, Json) {
  // An empty command is left out, while a zero timeout and absent lists are written.
  EXPECT_EQ(Json(Mutator{}), R"({"metadata":{},"timeout":0,"env_vars":null,"runtime_assets":null,"secrets":null})");
  const std::string full =
      R"({"metadata":{"name":"add-host","namespace":"default"},"command":"jq .","timeout":300,)"
      R"("env_vars":["A=1",""],"runtime_assets":["jq"],"secrets":[{"name":"n","secret":"s"},null]})";
  EXPECT_EQ(Json(Full()), full);
  // Unlike the wire form, JSON keeps a null secret null, so the round trip compares equal.
  EXPECT_TRUE(Read<Mutator>(full).Equal(Full()));
  // Keys match whatever their case, and 4294967295 is the largest value that 32 bits hold.
  EXPECT_EQ(Read<Mutator>(R"({"Timeout":4294967295})").Timeout, 4294967295u);
  // The timeouts lie just outside the range at both ends, or are not written as plain integers:
  // 3e0 is refused although its value is whole.
  for (const char* bad : {R"({"timeout":-1})", R"({"timeout":4294967296})", R"({"timeout":2.5})",
                          R"({"timeout":3e0})", R"({"env_vars":[1]})", R"({"secrets":[1]})"}) {
    EXPECT_TRUE(Mutator{}.UnmarshalJSON(bad)) << bad;
  }
}

}  // namespace
}  // namespace korvo::core::v2
