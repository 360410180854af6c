// Handlers and handler sockets: validation, paths, the getter face, wire bytes, decode errors,
// equality and JSON.
#include "korvo/api/core/v2/handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korvo/api/core/v2/resource.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using testing::ExpectWire;
using testing::Hex;
using testing::Json;
using testing::Read;
using testing::Unhex;

// Checks Handler and its nested HandlerSocket, mostly by tables: a case builds or decodes a
// handler, runs one operation and compares a message, hex bytes or text. Full(), kFullWire and
// kFullJson are the same record in three forms and have to change together. The socket and the
// entries of the secrets list are shared pointers that may be null, and many cases pin how null
// differs from present but empty. The assertions stop the build if Handler no longer satisfies its
// requirements, or if a bare socket starts to pass as a handler face.
static_assert(ResourceRecord<Handler>);
static_assert(HandlerFace<Handler>);
static_assert(!HandlerFace<HandlerSocket>);

// Makes a new socket on each call, so equal arguments give equal values behind different pointers.
// An empty host or port 0 goes through unchecked, as the failure cases need.
Ref<HandlerSocket> Socket(std::string host, uint32_t port) {
  return std::make_shared<HandlerSocket>(HandlerSocket{.Host = std::move(host), .Port = port});
}

// Every field set, with the wire bytes and JSON text that it has.
Handler Full() {
  // The second entry of Handlers is empty on purpose: it must survive both wire and JSON. The
  // record also passes Validate, which a later test relies on when it spoils other fields.
  return Handler{.ObjectMeta = {.Name = "h", .Namespace = "d"},
                 .Type = "tcp",
                 .Mutator = "m",
                 .Command = "c",
                 .Timeout = 5,
                 .Socket = Socket("x", 1),
                 .Handlers = {"a", ""},
                 .Filters = {"f"},
                 .EnvVars = {"K=V"},
                 .RuntimeAssets = {"r"},
                 .Secrets = {std::make_shared<Secret>(Secret{.Name = "n", .Secret = "s"})}};
}
// Fields come in number order, each tag being the number times 8 plus the wire type. 28 05 is the
// timeout, field 5 as a varint; 32 05 opens a socket of five bytes, host "x" and port 1; 3A 00 is
// the empty handler name. The tags step from 4A, field 9, to 6A, field 13, because 10 to 12 are
// unassigned.
constexpr std::string_view kFullWire =
    "0A 06 0A 01 68 12 01 64 12 03 74 63 70 1A 01 6D 22 01 63 28 05 32 05 0A 01 78 10 01 "
    "3A 01 61 3A 00 42 01 66 4A 03 4B 3D 56 6A 01 72 72 06 0A 01 6E 12 01 73";
// Compared as a string, so key order and the lack of blanks matter.
constexpr std::string_view kFullJson =
    R"({"metadata":{"name":"h","namespace":"d"},"type":"tcp","mutator":"m","command":"c","timeout":5,)"
    R"("socket":{"host":"x","port":1},"handlers":["a",""],"filters":["f"],"env_vars":["K=V"],)"
    R"("runtime_assets":["r"],"secrets":[{"name":"n","secret":"s"}]})";

// Pins the order: name, type, what the type needs, then namespace. A pipe needs a command, tcp and
// udp need a socket with host and port, while grpc and set need nothing more. So a pipe with a
// blank command and no namespace reports the command. Types match exactly, which makes "TCP" and
// "pipe " unknown, and a command of nothing but white space, Unicode kinds included, counts as
// missing.
TEST(Handler, ValidateFirstFailureWins) {
  struct Case {
    std::string name, ns, type, command;
    Ref<HandlerSocket> socket;
    // Empty if the handler must pass.
    std::string error;
  } cases[] = {
      {"", "", "", "", nullptr, "handler name must not be empty"},
      {"a b", "default", "pipe", "cat", nullptr, "handler name cannot contain spaces or special characters"},
      {"h", "default", "", "", nullptr, "empty handler type"},
      {"h", "", "pipe", " \t \t", nullptr, "missing command"},
      {"h", "default", "pipe", "\n\r\v\f", nullptr, "missing command"},
      {"h", "default", "pipe", "\u00A0\u0085\u2003\u3000", nullptr, "missing command"},
      {"h", "default", "pipe", "\u200B", nullptr, ""},  // zero width space is no white space
      {"h", "", "pipe", "cat", nullptr, "namespace must be set"},
      {"h", "default", "pipe", " cat ", Socket("", 0), ""},  // the socket of a pipe is not looked at
      {"h", "default", "TCP", "", nullptr, "unknown handler type: TCP"},
      {"h", "default", "exec", "", nullptr, "unknown handler type: exec"},
      {"h", "default", "pipe ", "cat", nullptr, "unknown handler type: pipe "},
      {"h", "default", "tcp", "", nullptr, "tcp and udp handlers need a valid socket"},
      {"h", "", "udp", "", Socket("", 0), "socket host undefined"},
      {"h", "default", "udp", "", Socket("", 9), "socket host undefined"},
      {"h", "default", "tcp", "", Socket("127.0.0.1", 0), "socket port undefined"},
      {"h", "", "tcp", "", Socket("any text", 1), "namespace must be set"},
      {"h", "default", "udp", "", Socket("h", 4294967295u), ""},
      {"h", "default", "grpc", "", nullptr, ""},
      {"h", "default", "set", "", nullptr, ""},  // a set without handlers passes
      {"h", "", "set", "", nullptr, "namespace must be set"},
  };
  for (const Case& c : cases) {
    Handler h{.ObjectMeta = {.Name = c.name, .Namespace = c.ns}, .Type = c.type, .Command = c.command,
              .Socket = c.socket};
    // Taken to show that Validate leaves the handler as it was; the command " cat ", for instance,
    // keeps its blanks.
    const Handler before = h;
    EXPECT_EQ(h.Validate().message(), c.error) << c.name << " " << c.type;
    EXPECT_TRUE(h.Equal(before));
  }
  // Nothing else is validated.
  Handler h = Full();
  h.Mutator = "not a name";
  h.Handlers = {"a b"};
  h.EnvVars = {"no equals sign"};
  h.RuntimeAssets = {"#"};
  // A null entry passes as well, so code that walks the secrets of a validated handler still has
  // to expect null.
  h.Secrets = {nullptr};
  EXPECT_FALSE(h.Validate());
}

// The static forms take a pointer and accept null, so callers can pass an absent socket straight
// on: the getters then give "" and 0, and Validate gives the message that a tcp handler without a
// socket gets.
TEST(HandlerSocket, ValidateAndGettersAcceptAnAbsentSocket) {
  EXPECT_EQ(HandlerSocket::Validate(nullptr).message(), "tcp and udp handlers need a valid socket");
  // An empty socket lacks both parts, and the host is reported first.
  EXPECT_EQ(HandlerSocket{}.Validate().message(), "socket host undefined");
  EXPECT_EQ((HandlerSocket{.Host = "h"}).Validate().message(), "socket port undefined");
  EXPECT_FALSE((HandlerSocket{.Host = "h", .Port = 1}).Validate());
  EXPECT_EQ(HandlerSocket::GetHost(nullptr), "");
  EXPECT_EQ(HandlerSocket::GetPort(nullptr), 0u);
  const HandlerSocket s{.Host = "h", .Port = 7};
  EXPECT_EQ(HandlerSocket::GetHost(&s), "h");
  EXPECT_EQ(s.GetPort(), 7u);
}

// An empty namespace or name drops its part of the path, so a handler without a name yields the
// path of the whole collection. A name or namespace of ".." is written %2E%2E, so it does not
// appear as a bare parent step.
TEST(Handler, ResourceOperations) {
  struct Case {
    std::string ns, name, path;
  } cases[] = {
      {"default", "slack", "/api/core/v2/namespaces/default/handlers/slack"},
      {"", "slack", "/api/core/v2/handlers/slack"},
      {"default", "a/b", "/api/core/v2/namespaces/default/handlers/a%2Fb"},
      {"default", "..", "/api/core/v2/namespaces/default/handlers/%2E%2E"},
      {"..", "x", "/api/core/v2/namespaces/%2E%2E/handlers/x"},
      {"default", "", "/api/core/v2/namespaces/default/handlers"},
  };
  for (const Case& c : cases) {
    const Handler h{.ObjectMeta = {.Name = c.name, .Namespace = c.ns}};
    EXPECT_EQ(h.URIPath(), c.path);
  }
  Handler h = Full();
  EXPECT_EQ(h.StorePrefix(), "handlers");
  EXPECT_EQ(h.RBACName(), "handlers");
  h.SetNamespace("ops");
  EXPECT_EQ(h.GetNamespace(), "ops");
  // Replaces the metadata as a whole: the namespace "ops" set just before is gone, which is why
  // the path below has no namespaces part.
  h.SetObjectMeta({.Name = "n2", .Labels = {{"k", "v"}}});
  EXPECT_TRUE(h.GetObjectMeta().Equal(ObjectMeta{.Name = "n2", .Labels = {{"k", "v"}}}));
  EXPECT_EQ(h.URIPath(), "/api/core/v2/handlers/n2");
}

// The new handler is built through the getters, which hand over the pointers of the socket and the
// secrets. Both handlers then own the same records, and a null secret stays null.
TEST(Handler, FaceSharesSocketAndSecrets) {
  Handler h = Full();
  h.Secrets.push_back(nullptr);
  // 50 01 is field 10 with the varint 1, a number that no known field uses. The face does not
  // carry such bytes, so the new handler lacks them.
  h.XXX_unrecognized = Unhex("50 01");
  const Handler made = NewHandlerFromFace(h);
  EXPECT_EQ(made.Socket.get(), h.Socket.get());
  EXPECT_EQ(made.Secrets[0].get(), h.Secrets[0].get());
  EXPECT_EQ(made.Secrets[1], nullptr);
  EXPECT_FALSE(made.XXX_unrecognized);
  EXPECT_FALSE(made.Equal(h));  // without the unrecognised bytes
  // Once the bytes are removed the two are equal, so nothing else was lost on the way.
  h.XXX_unrecognized.reset();
  EXPECT_TRUE(made.Equal(h));
  EXPECT_TRUE(h.TestProto().Equal(h));
  EXPECT_EQ(&h.Proto(), &h);
}

// An empty handler still writes its metadata, but an empty socket on its own writes nothing.
TEST(Handler, Wire) {
  ExpectWire(Handler{}, "0A 00");
  ExpectWire(Full(), kFullWire);
  // A present but empty socket is written as 32 00, so it stays distinct from an absent one after
  // decoding.
  ExpectWire(Handler{.Socket = std::make_shared<HandlerSocket>()}, "0A 00 32 00");
  // A null secret is sized and written as an empty one, and reads back as an empty one.
  ExpectWire(Handler{.Secrets = {nullptr, std::make_shared<Secret>(Secret{.Name = "a"})}},
             "0A 00 72 00 72 03 0A 01 61", /*equal=*/false);
  // Two bytes for the metadata, 0A 00, and two for the null secret, 72 00.
  EXPECT_EQ(Handler{.Secrets = {nullptr}}.Size(), 4u);
  ExpectWire(HandlerSocket{}, "");
  // The largest port takes five varint bytes: four carry 7 bits each, and the last, 0F, carries
  // the remaining 4.
  ExpectWire(HandlerSocket{.Host = "h", .Port = 4294967295u}, "0A 01 68 10 FF FF FF FF 0F");
  EXPECT_EQ(Size<Handler>(nullptr), 0u);
}

// A nested record stays in the handler even if decoding its bytes fails: 32 02 08 01 is refused,
// yet an empty socket is written back as 32 00. In 28 81 80 80 80 10 the first byte gives 1 and
// the last 16 shifted by 28 bits, together 4294967297, whose low 32 bits are 1.
TEST(Handler, Decoding) {
  struct Case {
    std::string hex;   // decoded into an empty handler
    std::string back;  // the handler written again
    std::string error;
  } cases[] = {
      // Unassigned numbers 10, 11 and 12 are kept and written after the known fields.
      {"52 01 61 0A 00 58 07 12 01 70 65 01 02 03 04", "0A 00 12 01 70 52 01 61 58 07 65 01 02 03 04", ""},
      // Two socket fields merge into one socket.
      {"32 03 0A 01 68 32 02 10 05", "0A 00 32 05 0A 01 68 10 05", ""},
      // Two metadata fields merge; the later type wins.
      {"0A 03 0A 01 6E 12 01 61 0A 03 12 01 73 12 01 62", "0A 06 0A 01 6E 12 01 73 12 01 62", ""},
      {"28 81 80 80 80 10", "0A 00 28 01", ""},  // a timeout keeps its low 32 bits
      {"32 06 10 81 80 80 80 10", "0A 00 32 02 10 01", ""},
      {"72 00 72 00", "0A 00 72 00 72 00", ""},
      {"0B", "0A 00", "proto: wrong wireType = 3 for field ObjectMeta"},
      {"10 01", "0A 00", "proto: wrong wireType = 0 for field Type"},
      {"18 01", "0A 00", "proto: wrong wireType = 0 for field Mutator"},
      {"20 01", "0A 00", "proto: wrong wireType = 0 for field Command"},
      {"2A 00", "0A 00", "proto: wrong wireType = 2 for field Timeout"},
      {"30 01", "0A 00", "proto: wrong wireType = 0 for field Socket"},
      {"38 01", "0A 00", "proto: wrong wireType = 0 for field Handlers"},
      {"45 00 00 00 00", "0A 00", "proto: wrong wireType = 5 for field Filters"},
      {"49 00 00 00 00 00 00 00 00", "0A 00", "proto: wrong wireType = 1 for field EnvVars"},
      {"68 01", "0A 00", "proto: wrong wireType = 0 for field RuntimeAssets"},
      {"70 01", "0A 00", "proto: wrong wireType = 0 for field Secrets"},
      {"32 02 08 01", "0A 00 32 00", "proto: wrong wireType = 0 for field Host"},
      {"32 02 12 00", "0A 00 32 00", "proto: wrong wireType = 2 for field Port"},
      {"72 02 10 01", "0A 00 72 00", "proto: wrong wireType = 0 for field Secret"},
      {"0C", "0A 00", "proto: Handler: wiretype end group for non-group"},
      {"02", "0A 00", "proto: Handler: illegal tag 0 (wire type 2)"},
      {"32 01 0C", "0A 00 32 00", "proto: HandlerSocket: wiretype end group for non-group"},
      {"32 01 00", "0A 00 32 00", "proto: HandlerSocket: illegal tag 0 (wire type 0)"},
      {"72 01 0C", "0A 00 72 00", "proto: Secret: wiretype end group for non-group"},
      {"12 01 70 22 05 63", "0A 00 12 01 70", "unexpected EOF"},  // the type read before stays
      {"28", "0A 00", "unexpected EOF"},
      {"56", "0A 00", "proto: illegal wireType 6"},
      {"28 FF FF FF FF FF FF FF FF FF FF 01", "0A 00", "proto: integer overflow"},
  };
  for (const Case& c : cases) {
    Handler h;
    EXPECT_EQ(h.Unmarshal(Unhex(c.hex)).message(), c.error) << c.hex;
    // Runs after failed decodes too, so each case also states which fields were kept.
    EXPECT_EQ(Hex(h.Marshal()), c.back) << c.hex;
  }
  // The file's own decode-error values, also from its field skipper.
  Handler h;
  // 52 is the unassigned field 10, so its length is read by the skipper, and with bit 63 set it is
  // negative. 3A is the known Handlers field, where nine FF bytes and 01 make -1; both paths must
  // report the same error value. The eleven-byte varint after 50 is an overflow instead.
  EXPECT_TRUE(h.Unmarshal(Unhex("52 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthHandler()));
  EXPECT_TRUE(h.Unmarshal(Unhex("3A FF FF FF FF FF FF FF FF FF 01")).Is(ErrNegativeLengthHandler()));
  EXPECT_TRUE(h.Unmarshal(Unhex("50 FF FF FF FF FF FF FF FF FF FF 01")).Is(ErrIntegerOverflowHandler()));
  // 54 ends group 10 without a start.
  EXPECT_TRUE(skipHandler(Unhex("54")).error().Is(ErrUnexpectedGroupEndHandler()));
  // 53 starts group 10, 58 01 is a field inside it and 54 ends it, four bytes in all. The 08 after
  // it belongs to the next field and is not counted.
  EXPECT_EQ(*skipHandler(Unhex("53 58 01 54 08")), 4u);
  // A varint byte holds 7 bits, so values from 128 to 16383 take two bytes.
  EXPECT_EQ(sovHandler(300), 2u);
}

TEST(Handler, Equal) {
  const Handler full = Full();
  Handler other = full;
  EXPECT_TRUE(full.Equal(other));
  EXPECT_TRUE(full.Equal(&other));
  // Another record type compares as unequal instead of failing to compile.
  EXPECT_FALSE(full.Equal(HandlerSocket{}));
  // The cast makes this a null Handler pointer, which differs from a present handler, whereas two
  // nulls are equal.
  EXPECT_FALSE(full.Equal(static_cast<const Handler*>(nullptr)));
  EXPECT_TRUE(Equal<Handler>(nullptr, nullptr));

  // A null and an empty secret differ here although they have the same wire bytes. The two label
  // maps have the same size and the same empty value, so reading a missing key as "" would make
  // them look equal; the keys themselves have to be compared.
  struct Case {
    const char* what;
    Handler a, b;
    bool equal;
  } cases[] = {
      {"absent and empty list", Handler{}, Handler{.Handlers = kEmpty}, true},
      {"absent and present socket", Handler{}, Handler{.Socket = std::make_shared<HandlerSocket>()}, false},
      {"sockets by value", Handler{.Socket = Socket("h", 1)}, Handler{.Socket = Socket("h", 1)}, true},
      {"socket ports", Handler{.Socket = Socket("h", 1)}, Handler{.Socket = Socket("h", 2)}, false},
      {"two null secrets", Handler{.Secrets = {nullptr}}, Handler{.Secrets = {nullptr}}, true},
      {"null and empty secret", Handler{.Secrets = {nullptr}}, Handler{.Secrets = {std::make_shared<Secret>()}},
       false},
      {"list order", Handler{.Filters = {"a", "b"}}, Handler{.Filters = {"b", "a"}}, false},
      {"labels a and b", Handler{.ObjectMeta = {.Labels = {{"a", ""}}}}, Handler{.ObjectMeta = {.Labels = {{"b", ""}}}},
       false},
      {"timeout", Handler{.Timeout = 1}, Handler{}, false},
      {"unrecognised bytes", Handler{.XXX_unrecognized = Unhex("50 01")}, Handler{}, false},
      {"empty unrecognised bytes", Handler{.XXX_unrecognized = std::string()}, Handler{}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.Equal(c.b), c.equal) << c.what;
    EXPECT_EQ(c.b.Equal(c.a), c.equal) << c.what;
  }
}

// The timeout, the port and the five lists are written even when zero or absent, while empty
// strings and an absent socket are left out.
TEST(Handler, Json) {
  EXPECT_EQ(Json(Handler{}),
            R"({"metadata":{},"timeout":0,"handlers":null,"filters":null,"env_vars":null,"runtime_assets":null,)"
            R"("secrets":null})");
  EXPECT_EQ(Json(HandlerSocket{}), R"({"port":0})");
  EXPECT_EQ(Json(Full()), kFullJson);
  EXPECT_TRUE(Read<Handler>(kFullJson).Equal(Full()));

  Handler lists;
  lists.Handlers = kEmpty;
  // Unlike on the wire, a null secret keeps its identity in JSON, as null in both directions.
  lists.Secrets = {nullptr};
  lists.Socket = std::make_shared<HandlerSocket>();
  const std::string json = Json(lists);
  EXPECT_EQ(json, R"({"metadata":{},"timeout":0,"socket":{"port":0},"handlers":[],"filters":null,)"
                  R"("env_vars":null,"runtime_assets":null,"secrets":[null]})");
  const Handler back = Read<Handler>(json);
  EXPECT_TRUE(back.Handlers.present());
  EXPECT_FALSE(back.Filters.present());
  ASSERT_EQ(back.Secrets.size(), 1u);
  EXPECT_EQ(back.Secrets[0], nullptr);
  // The present but empty Handlers list leaves no bytes, and the null secret is written as 72 00,
  // so the wire form loses distinctions that JSON keeps.
  EXPECT_EQ(Hex(back.Marshal()), "0A 00 32 00 72 00");

  // "socket": null makes the socket absent; {} a present, empty one.
  Handler h = Full();
  ASSERT_FALSE(h.UnmarshalJSON(R"({"socket":null})"));
  EXPECT_EQ(h.Socket, nullptr);
  // The key is in capitals to show that names match regardless of case.
  ASSERT_FALSE(h.UnmarshalJSON(R"({"SOCKET":{}})"));
  ASSERT_NE(h.Socket, nullptr);
  EXPECT_TRUE(h.Socket->Equal(HandlerSocket{}));
  // The largest 32-bit value is accepted; the next test shows that one more is refused.
  EXPECT_EQ(Read<Handler>(R"({"timeout":4294967295})").Timeout, 4294967295u);
  EXPECT_EQ(Read<HandlerSocket>(R"({"port":4294967295})").Port, 4294967295u);
}

// The message repeats the number as it was written. 1e2 is refused although its value is a whole
// 100, because the exponent form is not taken as an integer. For a nested field the message names
// the inner type followed by the full path, as in HandlerSocket.socket.port.
TEST(Handler, JsonRefusesNumbersThatAreNoUnsigned32BitIntegers) {
  struct Case {
    std::string json, error;
  } cases[] = {
      {R"({"timeout":-1})", "json: cannot unmarshal number -1 into field Handler.timeout of type uint32"},
      {R"({"timeout":4294967296})",
       "json: cannot unmarshal number 4294967296 into field Handler.timeout of type uint32"},
      {R"({"timeout":1.5})", "json: cannot unmarshal number 1.5 into field Handler.timeout of type uint32"},
      {R"({"timeout":1e2})", "json: cannot unmarshal number 1e2 into field Handler.timeout of type uint32"},
      {R"({"timeout":"5"})", "json: cannot unmarshal string into field Handler.timeout of type uint32"},
      {R"({"socket":{"port":-5}})",
       "json: cannot unmarshal number -5 into field HandlerSocket.socket.port of type uint32"},
      {R"({"socket":[]})", "json: cannot unmarshal array into field Handler.socket of type HandlerSocket"},
      {R"({"secrets":{}})", "json: cannot unmarshal object into field Handler.secrets of type array"},
  };
  for (const Case& c : cases) {
    Handler h;
    EXPECT_EQ(h.UnmarshalJSON(c.json).message(), c.error) << c.json;
  }
}

// Metadata is printed even when empty, and a null secret prints like an empty one. A blank follows
// each item, the last included, so the trailing blank is part of the expected text.
TEST(Handler, TextForm) {
  EXPECT_EQ(Handler{}.String(), "metadata:<> ");
  const Handler h{.Type = "pipe", .Socket = Socket("h", 1), .Secrets = {nullptr}};
  EXPECT_EQ(h.String(), R"(metadata:<> type:"pipe" socket:<host:"h" port:1 > secrets:<> )");
}

}  // namespace
}  // namespace korvo::core::v2
