// Namespaces: validation, the name-only resource operations, wire and JSON forms.
#include "korvo/api/core/v2/namespace.h"
#include "tests/helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/api/core/v2/resource.h"

namespace korvo::core::v2 {
namespace {

using testing::ExpectWire;
using testing::Json;
using testing::Read;
using testing::Unhex;

static_assert(ResourceRecord<Namespace>);

TEST(Namespace, Validate) {
  struct Case {
    std::string name, error;
  };
  // ".." passes validation, so URIPath has to cope with it; the next test expects %2E%2E for it.
  const std::vector<Case> cases = {
      {"default", ""},
      {"Prod:eu-1.a_b", ""},
      {"..", ""},
      {"", "namespace name must not be empty"},
      {"my ns", "namespace name cannot contain spaces or special characters"},
      {"a/b", "namespace name cannot contain spaces or special characters"},
      {"*", "namespace name cannot contain spaces or special characters"},
      {"ns\n", "namespace name cannot contain spaces or special characters"},
  };
  for (const Case& c : cases) EXPECT_EQ((Namespace{.Name = c.name}).Validate().message(), c.error) << c.name;
}

TEST(Namespace, ResourceOperationsUseTheName) {
  Namespace ns{.Name = "default"};
  // The metadata is made from the name alone, and setting it takes over the name alone: the
  // namespace and annotations passed in below are discarded. SetNamespace changes nothing, since a
  // namespace does not lie within another.
  EXPECT_TRUE(ns.GetObjectMeta().Equal(ObjectMeta{.Name = "default"}));
  ObjectMeta meta = ns.GetObjectMeta();
  meta.Name = "changed";
  EXPECT_EQ(ns.Name, "default");
  ns.SetNamespace("other");
  EXPECT_TRUE(ns.Equal(Namespace{.Name = "default"}));
  ns.SetObjectMeta(ObjectMeta{.Name = "prod", .Namespace = "x", .Annotations = {{"a", "b"}}});
  EXPECT_TRUE(ns.Equal(Namespace{.Name = "prod"}));
  EXPECT_TRUE(ns.GetObjectMeta().Equal(ObjectMeta{.Name = "prod"}));

  EXPECT_EQ((Namespace{.Name = "default"}).URIPath(), "/api/core/v2/namespaces/default");
  // Without a name the path is that of the collection, with no trailing slash.
  EXPECT_EQ(Namespace{}.URIPath(), "/api/core/v2/namespaces");
  EXPECT_EQ((Namespace{.Name = "a/b"}).URIPath(), "/api/core/v2/namespaces/a%2Fb");
  EXPECT_EQ((Namespace{.Name = ".."}).URIPath(), "/api/core/v2/namespaces/%2E%2E");
  EXPECT_EQ(Namespace{}.StorePrefix(), "namespaces");
  EXPECT_EQ(Namespace{}.RBACName(), "namespaces");
  // The static getter accepts a null pointer and answers with an empty name.
  EXPECT_EQ(Namespace::GetName(nullptr), "");
}

TEST(Namespace, WireAndJson) {
  // An empty name is left out altogether, so a default Namespace encodes to no bytes, unlike a
  // Mutator with its 0A 00 for the metadata.
  ExpectWire(Namespace{}, "");
  ExpectWire(Namespace{.Name = "default"}, "0A 07 64 65 66 61 75 6C 74");
  EXPECT_EQ(Size<Namespace>(nullptr), 0u);
  struct Case {
    const char* hex;
    std::string name, error;
  };
  // The name column is checked after failures too: in "0A 01 61 0C" the "a" read before the stray
  // end-group tag stays. A second name replaces the first. Nine bytes of 80 and a final 01 set bit
  // 63 and make the length negative, while eleven bytes are more than a 64-bit varint may take.
  const std::vector<Case> cases = {
      {"0A 01 61 0A 01 62", "b", ""},
      {"0A 01 61 10 01", "a", ""},
      {"0A 01 61 0C", "a", "proto: Namespace: wiretype end group for non-group"},
      {"02", "", "proto: Namespace: illegal tag 0 (wire type 2)"},
      {"08 01", "", "proto: wrong wireType = 0 for field Name"},
      {"0A 02 61", "", "unexpected EOF"},
      {"0A 80 80 80 80 80 80 80 80 80 01", "", "proto: negative length found during unmarshaling"},
      {"0A FF FF FF FF FF FF FF FF FF FF 01", "", "proto: integer overflow"},
      {"16", "", "proto: illegal wireType 6"},
  };
  for (const Case& c : cases) {
    Namespace ns;
    EXPECT_EQ(ns.Unmarshal(Unhex(c.hex)).message(), c.error) << c.hex;
    EXPECT_EQ(ns.Name, c.name) << c.hex;
  }
  EXPECT_TRUE(Namespace{}.Unmarshal(Unhex("0A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthNamespace()));
  // Field 2 is unknown and comes before the name. Decoding goes on past it, but its bytes are kept
  // and make the value unequal to a plain "a".
  Namespace kept;
  ASSERT_FALSE(kept.Unmarshal(Unhex("10 01 0A 01 61")));
  EXPECT_FALSE(kept.Equal(Namespace{.Name = "a"}));

  EXPECT_EQ(Json(Namespace{}), "{}");
  EXPECT_EQ(Json(Namespace{.Name = "default"}), R"({"name":"default"})");
  // Keys match whatever their case. The unknown "metadata" object is skipped whole, so the name
  // inside it does not replace "x".
  EXPECT_EQ(Read<Namespace>(R"({"NAME":"x","metadata":{"name":"y"}})").Name, "x");
}

}  // namespace
}  // namespace korvo::core::v2
