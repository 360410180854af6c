// Users: validation of the username and the password, the name-only resource operations, wire
// and JSON forms.
#include "korvo/api/core/v2/user.h"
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

// Checked by the compiler: if User loses an operation that resources need, this test no longer
// builds.
static_assert(ResourceRecord<User>);

TEST(User, Validate) {
  struct Case {
    std::string username, error;
  };
  // The accepted names use small letters, digits, ".", "-" and "_". The whole name has to match,
  // so a line break at the very end is refused like any other character.
  const std::vector<Case> cases = {
      {"alice", ""},
      {"ops.team-1_a", ""},
      {"0", ""},
      {"", "username must not be empty"},
      {"Alice", "username cannot contain spaces or special characters"},
      {"alice smith", "username cannot contain spaces or special characters"},
      {"a:b", "username cannot contain spaces or special characters"},
      {"a/b", "username cannot contain spaces or special characters"},
      {"alice\n", "username cannot contain spaces or special characters"},
      {"jos\xC3\xA9", "username cannot contain spaces or special characters"},
  };
  for (const Case& c : cases) {
    // Password, groups and the disabled flag are not looked at.
    const User user{.Username = c.username, .Groups = {"", "a b"}, .Disabled = true};
    EXPECT_EQ(user.Validate().message(), c.error) << c.username;
  }
}

// The limit is on the length of the string, not on what a reader would count as characters.
TEST(User, ValidatePasswordCountsBytes) {
  struct Case {
    std::string password, error;
  };
  // Seven bytes fail and eight pass, whatever they are: spaces and zero bytes count like letters.
  // A password of 10000 bytes passes as well.
  const std::vector<Case> cases = {
      {"", "password can't be empty"},
      {"1234567", "password length must be at least 8 characters"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", "password length must be at least 8 characters"},  // 3 characters, 6 bytes
      {"12345678", ""},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", ""},  // 4 two-byte characters, 8 bytes
      {"        ", ""},
      {std::string("\0\0\0\0\0\0\0\0", 8), ""},
      {std::string(10000, 'x'), ""},
  };
  for (const Case& c : cases) {
    // The username is one that Validate refuses, which shows that the password check does not look
    // at it.
    const User user{.Username = "Not Valid", .Password = c.password};
    EXPECT_EQ(user.ValidatePassword().message(), c.error) << c.password;
    EXPECT_EQ(user.Password, c.password);  // kept as given
  }
  // An error tests as true and success as false, so this expects success. Code that needs both
  // checks has to call both methods.
  EXPECT_FALSE((User{.Username = "alice"}).Validate());  // an empty password passes Validate
}

// A user keeps no metadata of its own: the metadata is made from Username when asked for, and
// setting it changes Username alone.
TEST(User, ResourceOperationsUseTheUsername) {
  User user{.Username = "alice", .Password = "secret-1", .Groups = {"ops"}, .Disabled = true};
  EXPECT_TRUE(user.GetObjectMeta().Equal(ObjectMeta{.Name = "alice"}));
  ObjectMeta meta = user.GetObjectMeta();
  // This alters the returned metadata only; renaming the user takes SetObjectMeta.
  meta.Name = "changed";
  EXPECT_EQ(user.Username, "alice");

  const User before = user;
  user.SetNamespace("default");
  // Users belong to no namespace, so the call is accepted and has no effect on any compared field.
  EXPECT_TRUE(user.Equal(before));

  // Of this metadata only the name is taken. The namespace, labels and creator are dropped, and
  // the next lines show that they do not come back from GetObjectMeta.
  user.SetObjectMeta(ObjectMeta{.Name = "bob", .Namespace = "default", .Labels = {{"k", "v"}}, .CreatedBy = "x"});
  EXPECT_TRUE(user.Equal(User{.Username = "bob", .Password = "secret-1", .Groups = {"ops"}, .Disabled = true}));
  EXPECT_TRUE(user.GetObjectMeta().Equal(ObjectMeta{.Name = "bob"}));

  struct Case {
    std::string username, path;
  };
  // An empty name leaves out the last segment and its slash. Any other name becomes exactly one
  // segment: "/" turns into "%2F" and ".." into "%2E%2E", so a name cannot change which path is
  // addressed. Such names fail Validate, but URIPath does not depend on that.
  const std::vector<Case> cases = {
      {"alice", "/api/core/v2/users/alice"},
      {"", "/api/core/v2/users"},
      {"a/b", "/api/core/v2/users/a%2Fb"},
      {"..", "/api/core/v2/users/%2E%2E"},
      {"x y?", "/api/core/v2/users/x%20y%3F"},
  };
  for (const Case& c : cases) EXPECT_EQ((User{.Username = c.username}).URIPath(), c.path);
  EXPECT_EQ(User{}.StorePrefix(), "users");
  EXPECT_EQ(User{}.RBACName(), "users");
}

// The static getters take a pointer and answer a null one with the empty value of the field, so
// callers need no check of their own.
TEST(User, GettersAnswerForAnAbsentUser) {
  EXPECT_EQ(User::GetUsername(nullptr), "");
  EXPECT_EQ(User::GetPassword(nullptr), "");
  // A list can be absent as well as empty, and here it must be absent.
  EXPECT_FALSE(User::GetGroups(nullptr).present());
  EXPECT_FALSE(User::GetDisabled(nullptr));
  const User user{.Username = "a", .Password = "p", .Groups = {"g"}, .Disabled = true};
  EXPECT_EQ(User::GetPassword(&user), "p");
  EXPECT_TRUE(User::GetDisabled(&user));
  EXPECT_EQ(testing::Items(user.GetGroups()), (std::vector<std::string>{"g"}));
}

TEST(User, Wire) {
  ExpectWire(User{}, "");
  // A tag is the field number times 8 plus the wire type: 0A is field 1 with a length (1 × 8 + 2),
  // and 20 is field 4 as a varint (4 × 8 + 0). Empty fields are not written.
  ExpectWire(User{.Username = "alice", .Disabled = true}, "0A 05 61 6C 69 63 65 20 01");
  // An empty element is still written, as 1A 00; leaving it out would shorten the list.
  ExpectWire(User{.Groups = {"", "ops"}}, "1A 00 1A 03 6F 70 73");
  ExpectWire(User{.Username = "a", .Password = "p", .Groups = {"g"}, .Disabled = true},
             "0A 01 61 12 01 70 1A 01 67 20 01");
  // A list that is present but empty leaves no bytes, so that difference is lost on the wire.
  ExpectWire(User{.Groups = kEmpty}, "");
  EXPECT_EQ(Size<User>(nullptr), 0u);

  struct Case {
    const char* hex;
    User want;
    std::string error;
  };
  // A repeated single field keeps its last value, while groups add up. Any nonzero varint is true,
  // even 2^63 in the second row, whose low 32 bits are all zero. As a length, the same 2^63 is
  // negative when signed, hence that error. A varint that goes on past its tenth byte is an
  // overflow.
  const std::vector<Case> cases = {
      {"20 05", {.Disabled = true}, ""},
      {"20 80 80 80 80 80 80 80 80 80 01", {.Disabled = true}, ""},
      {"20 01 20 00", {}, ""},
      {"0A 01 61 0A 01 62 12 01 70 12 00", {.Username = "b"}, ""},
      {"1A 01 61 1A 00 1A 01 61", {.Groups = {"a", "", "a"}}, ""},
      {"0A 01 61 0C", {.Username = "a"}, "proto: User: wiretype end group for non-group"},
      {"02", {}, "proto: User: illegal tag 0 (wire type 2)"},
      {"08 00", {}, "proto: wrong wireType = 0 for field Username"},
      {"15 00 00 00 00", {}, "proto: wrong wireType = 5 for field Password"},
      {"18 00", {}, "proto: wrong wireType = 0 for field Groups"},
      {"22 00", {}, "proto: wrong wireType = 2 for field Disabled"},
      {"0A 05 61", {}, "unexpected EOF"},
      {"20", {}, "unexpected EOF"},
      {"1A 80 80 80 80 80 80 80 80 80 01", {}, "proto: negative length found during unmarshaling"},
      {"20 FF FF FF FF FF FF FF FF FF FF 01", {}, "proto: integer overflow"},
      {"2E", {}, "proto: illegal wireType 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    User user;
    EXPECT_EQ(user.Unmarshal(Unhex(c.hex)).message(), c.error);
    // Checked after failures too: fields decoded before the error stay set, as "a" does in the row
    // that ends with 0C.
    EXPECT_TRUE(user.Equal(c.want)) << user.String();
  }
  User user;
  // Compares with the error value of this schema file, not just with its text.
  EXPECT_TRUE(user.Unmarshal(Unhex("1A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthUser()));
  // Success is expected here. 28 is field 5, which User does not have.
  ASSERT_FALSE(user.Unmarshal(Unhex("28 07 0A 01 61")));
  EXPECT_EQ(Hex(user.Marshal()), "0A 01 61 28 07");  // an unknown field is kept and written last
  // Kept unknown bytes count in the comparison, so equal known fields are not enough.
  EXPECT_FALSE(user.Equal(User{.Username = "a"}));
}

TEST(User, Json) {
  struct Case {
    User user;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{}, R"({"disabled":false})"},
      {{.Username = "alice"}, R"({"username":"alice","disabled":false})"},
      {{.Groups = kEmpty}, R"({"disabled":false})"},
      {{.Username = "a", .Password = "p<w>&", .Groups = {"g", ""}, .Disabled = true},
       R"({"username":"a","password":"p\u003cw\u003e\u0026","groups":["g",""],"disabled":true})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Json(c.user), c.json);
    // The row with kEmpty reads back with no groups at all and must still be equal, so Equal does
    // not tell an absent list from an empty one.
    EXPECT_TRUE(Read<User>(c.json).Equal(c.user)) << c.json;
  }
  // Keys match whatever their letter case, and an unknown key is skipped with its value.
  EXPECT_TRUE(Read<User>(R"({"USERNAME":"x","Disabled":true,"other":{}})")
                  .Equal(User{.Username = "x", .Disabled = true}));
  User user;
  EXPECT_EQ(user.UnmarshalJSON(R"({"disabled":"yes"})").message(),
            "json: cannot unmarshal string into field User.disabled of type bool");
}

}  // namespace
}  // namespace korvo::core::v2
