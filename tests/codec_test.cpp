// Wire codec behaviour shown on small records: bytes, decode errors, equality, writers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "korvo/api/core/v2/adhoc.h"
#include "korvo/api/core/v2/any.pb.h"
#include "korvo/api/core/v2/apikey.h"
#include "korvo/api/core/v2/authentication.h"
#include "korvo/api/core/v2/check.h"
#include "korvo/api/core/v2/entity.h"
#include "korvo/api/core/v2/event.h"
#include "korvo/api/core/v2/extension.h"
#include "korvo/api/core/v2/filter.h"
#include "korvo/api/core/v2/handler.h"
#include "korvo/api/core/v2/internal/descriptors.h"
#include "korvo/api/core/v2/internal/wire.h"
#include "korvo/api/core/v2/keepalive.pb.h"
#include "korvo/api/core/v2/meta.pb.h"
#include "korvo/api/core/v2/metrics.h"
#include "korvo/api/core/v2/mutator.h"
#include "korvo/api/core/v2/namespace.h"
#include "korvo/api/core/v2/pellam.h"
#include "korvo/api/core/v2/rbac.h"
#include "korvo/api/core/v2/registry.h"
#include "korvo/api/core/v2/silenced.h"
#include "korvo/api/core/v2/tls.pb.h"
#include "korvo/api/core/v2/user.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using korvo::testing::ExpectWire;
using korvo::testing::Hex;
using korvo::testing::Unhex;

// Written in little-endian order, so the expected bytes end in F8 7F as a double and in C0 7F once
// cast to float.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- encodings ----------------------------------------------------------------------------

TEST(Wire, RecordEncodings) {
  {
    // A key byte is the field number shifted left by three, plus the wire type: 0A is field 1 with
    // a length-delimited payload. Name, namespace and creator take 3 bytes each. The label takes
    // 8: key, length 06, then its own key and value as fields 1 and 2. Together that makes 17.
    SCOPED_TRACE("ObjectMeta worked example");
    ObjectMeta m{.Name = "a", .Namespace = "b", .Labels = {{"k", "v"}}, .CreatedBy = "c"};
    ExpectWire(m, "0A 01 61 12 01 62 1A 06 0A 01 6B 12 01 76 2A 01 63");
    EXPECT_EQ(m.Size(), 17u);
  }
  {
    SCOPED_TRACE("ObjectMeta");
    ExpectWire(ObjectMeta{}, "");
    // Empty strings are normally left out, but a map entry writes both of its halves even when
    // they are empty.
    ExpectWire(ObjectMeta{.Labels = {{"", ""}}}, "1A 04 0A 00 12 00");
    // Entries are given as b, a and written as a, b. Sorting by key keeps the encoding independent
    // of insertion order.
    ExpectWire(ObjectMeta{.Annotations = {{"b", "2"}, {"a", "1"}}},
               "22 06 0A 01 61 12 01 31 22 06 0A 01 62 12 01 32");
    ExpectWire(TypeMeta{.Type = "t", .APIVersion = "v"}, "0A 01 74 12 01 76");
  }
  {
    SCOPED_TRACE("KeepaliveRecord");
    // A record held by value is written even when it is empty, here as key 0A and length 0. A
    // reference that is absent is left out instead.
    ExpectWire(KeepaliveRecord{}, "0A 00");
    // A negative integer is sign-extended to 64 bits before encoding, so -1 takes ten varint
    // bytes.
    ExpectWire(KeepaliveRecord{.Time = -1}, "0A 00 20 FF FF FF FF FF FF FF FF FF 01");
  }
  {
    SCOPED_TRACE("Entity");
    // The nesting shows in the lengths: field 3 is the system, whose 2 bytes are its own empty
    // network, followed by the empty deregistration and metadata as fields 7 and 14.
    ExpectWire(Entity{}, "1A 02 32 00 3A 00 72 00");
    ExpectWire(Entity{.Deregister = true}, "1A 02 32 00 30 01 3A 00 72 00");
    // Field numbers from 16 up need a two-byte key: 16 * 8 + 2 is 130, which is 82 01 as a varint.
    ExpectWire(Entity{.KeepaliveHandlers = {"a"}}, "1A 02 32 00 3A 00 72 00 82 01 01 61");
  }
  {
    SCOPED_TRACE("System, Network, NetworkInterface");
    ExpectWire(System{}, "32 00");
    ExpectWire(System{.Hostname = "h"}, "0A 01 68 32 00");
    ExpectWire(System{.ARMVersion = 7}, "32 00 40 07");
    ExpectWire(System{.Network = {.Interfaces = {NetworkInterface{}}}}, "32 02 0A 00");
    // List elements are written even when empty, otherwise the count would change on reading back.
    ExpectWire(NetworkInterface{.Addresses = {"", "a"}}, "1A 00 1A 01 61");
  }
  {
    SCOPED_TRACE("Process");
    ExpectWire(Process{}, "");
    // A 32-bit field is also widened to 64 bits, so -1 takes ten bytes and not five.
    ExpectWire(Process{.Pid = -1}, "10 FF FF FF FF FF FF FF FF FF 01");
    ExpectWire(Process{.Background = true}, "28 01");
    ExpectWire(Process{.MemoryPercent = 1.0f}, "45 00 00 80 3F");
    ExpectWire(Process{.CpuPercent = 0.5}, "49 00 00 00 00 00 00 E0 3F");
    // Zero is tested by comparison, and -0.0 compares equal to 0, so the field is left out and the
    // sign is lost.
    ExpectWire(Process{.CpuPercent = -0.0}, "");
    ExpectWire(Process{.MemoryPercent = -0.0f}, "");
    // The final false tells ExpectWire not to expect the decoded record to equal the original: a
    // NaN is unequal even to itself.
    ExpectWire(Process{.MemoryPercent = static_cast<float>(kNaN)}, "45 00 00 C0 7F", false);
  }
  {
    SCOPED_TRACE("Check");
    ExpectWire(Check{}, "B2 02 00");
    ExpectWire(CheckHistory{}, "");
    // Fields are written in ascending number: C2 01 is field 24, the history, and B2 02 is field
    // 38, the metadata.
    ExpectWire(Check{.History = {CheckHistory{}}}, "C2 01 00 B2 02 00");
    ExpectWire(Check{.Duration = -0.0}, "B2 02 00");
    ExpectWire(Check{.Duration = kNaN}, "B1 01 00 00 00 00 00 00 F8 7F B2 02 00", false);
    ExpectWire(Check{.ExtendedAttributes = "x"}, "B2 02 00 9A 06 01 78");
    ExpectWire(CheckConfig{}, "D2 01 00");
  }
  {
    SCOPED_TRACE("Metrics");
    ExpectWire(Metrics{}, "");
    ExpectWire(Metrics{.Handlers = {""}}, "0A 00");
    ExpectWire(Metrics{.Points = {std::make_shared<MetricPoint>()}}, "12 00");
    ExpectWire(MetricPoint{.Value = 1.0}, "11 00 00 00 00 00 00 F0 3F");
    ExpectWire(MetricPoint{.Value = -0.0}, "");
    ExpectWire(MetricPoint{.Value = kNaN}, "11 00 00 00 00 00 00 F8 7F", false);
    ExpectWire(MetricPoint{.Timestamp = -1}, "18 FF FF FF FF FF FF FF FF FF 01");
  }
  {
    SCOPED_TRACE("CheckRequest, AssetList, Asset");
    ExpectWire(CheckRequest{}, "");
    ExpectWire(AssetList{}, "");
    ExpectWire(AssetList{.Assets = {Asset{}}}, "0A 02 42 00");
    // A null map value leaves the value field out, so the entry is 3 bytes long. The next case
    // holds a present but empty list, which adds 12 00 and makes the entry 5 bytes. The difference
    // survives a round trip.
    ExpectWire(CheckRequest{.Issued = 5, .HookAssets = {{"h", nullptr}}, .Secrets = {"x", ""}},
               "20 05 2A 03 0A 01 68 32 01 78 32 00");
    ExpectWire(CheckRequest{.HookAssets = {{"h", std::make_shared<AssetList>()}}}, "2A 05 0A 01 68 12 00");
    ExpectWire(CheckRequest{.Issued = -2}, "20 FE FF FF FF FF FF FF FF FF 01");
    ExpectWire(Asset{}, "42 00");
    ExpectWire(Asset{.Builds = {std::make_shared<AssetBuild>()}}, "32 00 42 00");
    ExpectWire(Asset{.Headers = {{"a", ""}}}, "42 00 4A 05 0A 01 61 12 00");
  }
  {
    SCOPED_TRACE("Any, Event");
    ExpectWire(Any{}, "");
    ExpectWire(Any{.TypeUrl = "x", .Value = std::string("\x01\x02")}, "0A 01 78 12 02 01 02");
    // Bytes that are present but empty encode to nothing, just like absent ones, so the writer
    // does not keep that distinction.
    ExpectWire(Any{.Value = std::string()}, "");
    ExpectWire(Event{}, "2A 00");
  }
}

TEST(Wire, DecodedMapValuesAndListsComeBackAsWritten) {
  CheckRequest r;
  ASSERT_FALSE(r.Unmarshal(Unhex("20 05 2A 03 0A 01 68 32 01 78 32 00")));
  EXPECT_EQ(r.Issued, 5);
  ASSERT_EQ(r.HookAssets.size(), 1u);
  ASSERT_NE(r.HookAssets.find("h"), nullptr);
  // The key exists with a null value, because the entry carried no value field. Outer find result
  // and inner reference have to be checked separately.
  EXPECT_EQ(*r.HookAssets.find("h"), nullptr);
  EXPECT_EQ(testing::Items(r.Secrets), (std::vector<std::string>{"x", ""}));

  CheckRequest present;
  ASSERT_FALSE(present.Unmarshal(Unhex("2A 05 0A 01 68 12 00")));
  ASSERT_NE(present.HookAssets.find("h"), nullptr);
  EXPECT_NE(*present.HookAssets.find("h"), nullptr);

  System s;
  ASSERT_FALSE(s.Unmarshal(Unhex("32 02 0A 00 32 02 0A 00")));
  // A repeated field for a record held by value merges into that record, so the interface lists of
  // both are joined.
  EXPECT_EQ(s.Network.Interfaces.size(), 2u);

  Any a;
  ASSERT_FALSE(a.Unmarshal(Unhex("12 00")));
  // Reading an explicit empty payload makes the value present, although the writer would never
  // produce one. Equal still treats it as absent.
  ASSERT_TRUE(a.Value.has_value());
  EXPECT_TRUE(a.Value->empty());
  EXPECT_TRUE(a.Equal(Any{}));
  ASSERT_FALSE(a.Unmarshal(Unhex("12 01 01 12 01 02")));
  // Bytes are replaced by a later occurrence, not appended to.
  EXPECT_EQ(a.Value, std::string("\x02"));

  Check c;
  ASSERT_FALSE(c.Unmarshal(Unhex("C2 01 00 B2 02 00")));
  ASSERT_EQ(c.History.size(), 1u);
  EXPECT_TRUE(c.History[0].Equal(CheckHistory{}));
}

// An absent element of a list of references is sized and written as an empty record.
TEST(Wire, AbsentListElementIsWrittenAsAnEmptyRecord) {
  Metrics m{.Points = {nullptr}};
  EXPECT_EQ(m.Size(), 2u);
  ExpectWire(m, "12 00", /*equal=*/false);  // it reads back as a present, empty point

  System s{.Processes = {nullptr, std::make_shared<Process>(Process{.Pid = 1})}};
  // The empty network takes 2 bytes, the absent process 2, and the process with a pid 4. Size has
  // to count the absent element too, or it would disagree with what is written.
  EXPECT_EQ(s.Size(), 8u);
  ExpectWire(s, "32 00 72 00 72 02 10 01", /*equal=*/false);

  Asset a{.Builds = {nullptr}};
  ExpectWire(a, "32 00 42 00", /*equal=*/false);
}

TEST(Wire, NaNIsNotEqualToItselfAndNegativeZeroEqualsZero) {
  Process nan{.MemoryPercent = std::numeric_limits<float>::quiet_NaN()};
  // The record is compared with itself, so Equal must look at the values and cannot shortcut on
  // identical addresses.
  EXPECT_FALSE(nan.Equal(nan));
  System holder{.Processes = {std::make_shared<Process>(nan)}};
  // Both sides share one and the same pointer to the process, so the rule also holds for elements
  // reached through references.
  EXPECT_FALSE(holder.Equal(holder));
  Check check{.Duration = kNaN};
  EXPECT_FALSE(check.Equal(check));
  Metrics metrics{.Points = {std::make_shared<MetricPoint>(MetricPoint{.Value = kNaN})}};
  EXPECT_FALSE(metrics.Equal(metrics));

  EXPECT_TRUE(Process{.CpuPercent = -0.0}.Equal(Process{}));
  EXPECT_TRUE(MetricPoint{.Value = -0.0}.Equal(MetricPoint{}));
  Process back;
  ASSERT_FALSE(back.Unmarshal(Process{.CpuPercent = -0.0}.Marshal()));
  // The field was never written, so it reads back as the default, positive zero.
  EXPECT_FALSE(std::signbit(back.CpuPercent));
}

// ---- reading ------------------------------------------------------------------------------

struct DecodeCase {
  const char* what;
  const char* input;      // hex
  const char* error;      // "" for success
  // Is compares identity, which the message text cannot show: files share texts but have separate
  // error values. Null means that just the text is checked.
  const Error* identity;  // the very error value expected, when the text is a shared one
  const char* rewritten;  // hex of Marshal after a successful decode
};

void ExpectObjectMetaDecoding(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectMeta m;
    const Error err = m.Unmarshal(Unhex(c.input));
    EXPECT_EQ(err.message(), c.error);
    if (c.identity != nullptr) {
      EXPECT_TRUE(err.Is(*c.identity));
    }
    // A failed decode leaves a partial record, so the rewritten column is ignored for rows that
    // expect an error.
    if (!err) {
      EXPECT_EQ(Hex(m.Marshal()), c.rewritten);
    }
  }
}

// A known field is refused when its wire type is wrong, while an unknown one is measured by its
// wire type and its raw bytes are kept. Re-encoding puts those bytes after the known fields, which
// is why "78 01 0A 01 61" comes back as "0A 01 61 78 01". Unknown fields inside a map entry have
// nowhere to be stored and disappear.
TEST(Wire, ObjectMetaDecoding) {
  const Error* eof = &ErrUnexpectedEOF();
  const Error* neg = &ErrNegativeLengthMeta();
  // Field numbers are cut to signed 32 bits: 80 80 80 80 40 is 2^34, and shifting out the wire
  // type leaves 2^31, which reads as -2147483648. Lengths are signed 64-bit values: eight FF and a
  // 7F make 2^63 - 1, positive by itself, but adding the current offset overflows, so it is
  // reported like a negative length. Key 04 has field number 0 and an end-group type, and the
  // end-group check comes first.
  const std::vector<DecodeCase> cases = {
      {"empty input", "", "", nullptr, ""},
      {"key 00", "00", "proto: ObjectMeta: illegal tag 0 (wire type 0)", nullptr, ""},
      {"key 04", "04", "proto: ObjectMeta: wiretype end group for non-group", nullptr, ""},
      {"end group on a known number", "0C", "proto: ObjectMeta: wiretype end group for non-group", nullptr,
       ""},
      {"field number 2^31 reads as negative", "80 80 80 80 40",
       "proto: ObjectMeta: illegal tag -2147483648 (wire type 0)", nullptr, ""},
      {"field number 2^32 reads as 0", "82 80 80 80 80 01", "proto: ObjectMeta: illegal tag 0 (wire type 2)",
       nullptr, ""},
      {"name as varint", "08 01", "proto: wrong wireType = 0 for field Name", nullptr, ""},
      {"name as group", "0B", "proto: wrong wireType = 3 for field Name", nullptr, ""},
      {"namespace as varint", "10 00", "proto: wrong wireType = 0 for field Namespace", nullptr, ""},
      {"labels as fixed32", "1D 00 00 00 00", "proto: wrong wireType = 5 for field Labels", nullptr, ""},
      {"annotations as fixed64", "21", "proto: wrong wireType = 1 for field Annotations", nullptr, ""},
      {"created_by as varint", "28 00", "proto: wrong wireType = 0 for field CreatedBy", nullptr, ""},
      {"unknown wire type 7", "7F", "proto: illegal wireType 7", nullptr, ""},
      {"unknown wire type 6", "7E", "proto: illegal wireType 6", nullptr, ""},
      {"wire type 7 inside a group", "7B 7F", "proto: illegal wireType 7", nullptr, ""},
      {"eleven-byte varint", "80 80 80 80 80 80 80 80 80 80 01", "proto: integer overflow",
       &ErrIntegerOverflowMeta(), ""},
      {"eleven-byte length", "0A 80 80 80 80 80 80 80 80 80 80 01", "proto: integer overflow",
       &ErrIntegerOverflowMeta(), ""},
      {"input ends in a key", "80", "unexpected EOF", eof, ""},
      {"input ends in a length", "0A", "unexpected EOF", eof, ""},
      {"input ends in a payload", "0A 02 61", "unexpected EOF", eof, ""},
      {"negative length", "0A 80 80 80 80 80 80 80 80 80 01",
       "proto: negative length found during unmarshaling", neg, ""},
      {"length whose end overflows", "0A FF FF FF FF FF FF FF FF 7F",
       "proto: negative length found during unmarshaling", neg, ""},
      {"unknown field, negative length", "7A 80 80 80 80 80 80 80 80 80 01",
       "proto: negative length found during unmarshaling", neg, ""},
      {"unknown field, length whose end overflows", "7A FF FF FF FF FF FF FF FF 7F",
       "proto: negative length found during unmarshaling", neg, ""},
      {"unknown field whose end overflows after a field", "0A 00 7A F5 FF FF FF FF FF FF FF 7F",
       "proto: negative length found during unmarshaling", neg, ""},
      {"unknown fixed64 cut short", "79 01 02", "unexpected EOF", eof, ""},
      {"unknown group without its end", "7B 78 01", "unexpected EOF", eof, ""},
      {"unknown varint kept after known fields", "78 01 0A 01 61", "", nullptr, "0A 01 61 78 01"},
      {"unknown group kept whole", "7B 78 01 7C", "", nullptr, "7B 78 01 7C"},
      {"unknown fields of every wire type", "79 01 02 03 04 05 06 07 08 7D 01 02 03 04 7A 01 61", "", nullptr,
       "79 01 02 03 04 05 06 07 08 7D 01 02 03 04 7A 01 61"},
      {"later name replaces earlier", "0A 01 61 0A 01 62", "", nullptr, "0A 01 62"},
      {"map entry without key", "1A 03 12 01 76", "", nullptr, "1A 05 0A 00 12 01 76"},
      {"map entry without value", "1A 03 0A 01 6B", "", nullptr, "1A 05 0A 01 6B 12 00"},
      {"empty map entry", "1A 00", "", nullptr, "1A 04 0A 00 12 00"},
      {"two entries, one key", "1A 06 0A 01 6B 12 01 31 1A 06 0A 01 6B 12 01 32", "", nullptr,
       "1A 06 0A 01 6B 12 01 32"},
      {"entry fields read whatever their wire type", "1A 06 08 01 6B 10 01 76", "", nullptr,
       "1A 06 0A 01 6B 12 01 76"},
      {"unknown field in an entry is dropped", "1A 05 0A 01 6B 18 01", "", nullptr, "1A 05 0A 01 6B 12 00"},
      {"end group in an entry", "1A 01 1C", "proto: unexpected end of group", &ErrUnexpectedGroupEndMeta(), ""},
      {"unknown field running past the entry", "1A 02 19 00 00 00 00 00 00 00 00", "unexpected EOF", eof, ""},
      {"entry key with negative length", "1A 0B 0A 80 80 80 80 80 80 80 80 80 01",
       "proto: negative length found during unmarshaling", neg, ""},
      {"entry key past the input", "1A 02 0A 05", "unexpected EOF", eof, ""},
  };
  ExpectObjectMetaDecoding(cases);
}

// Inside a map entry, the key and value payloads are bounded by the whole input, as any other
// payload: their end is computed from the input's start and compared with the input's end (not
// the entry's), and decoding goes on at the entry's end.
// A map entry's key and value are read within the entry's own bounds: a payload
// that would run past the entry, into the fields after it, is refused rather than
// read twice (once as the key, once as the next field).
TEST(Wire, MapEntryPayloadsStayInsideTheEntry) {
  // In "1A 02 0A 02 78 01" the entry spans just the bytes 0A 02. Its key claims two more bytes, 78
  // 01, which exist in the input but belong to the next field, so decoding fails. The value case
  // works the same way after an empty key.
  const std::vector<DecodeCase> cases = {
      {"entry key whose end lies far beyond the input", "0A 00 1A 0A 0A F4 FF FF FF FF FF FF FF 7F",
       "unexpected EOF", nullptr, ""},
      {"entry key past the entry but within the input", "1A 02 0A 02 78 01", "unexpected EOF", nullptr, ""},
      {"entry value past the entry but within the input", "1A 04 0A 00 12 02 78 01", "unexpected EOF", nullptr,
       ""},
  };
  ExpectObjectMetaDecoding(cases);
}

TEST(Wire, DecodingErrorsOfOtherRecords) {
  struct Case {
    const char* what;
    Error err;
    const char* text;
  };
  // Takes the record by value, so a temporary can be decoded into. The record is gone when the
  // lambda returns and only the error is kept.
  auto decode = [](auto record, const char* hex) { return record.Unmarshal(Unhex(hex)); };
  // An inner record's error names the inner record. In "1A 01 04" the entity's field 3 holds the
  // single byte 04, and the message speaks of System, not Entity. The same holds for a list
  // decoded as a map value.
  const std::vector<Case> cases = {
      {"pid as bytes", decode(Process{}, "12 00"), "proto: wrong wireType = 2 for field Pid"},
      {"memory_percent cut short", decode(Process{}, "45 00 00 80"), "unexpected EOF"},
      {"cpu_percent cut short", decode(Process{}, "49 00 00 00 00 00 00 E0"), "unexpected EOF"},
      {"deregister as bytes", decode(Entity{}, "32 00"), "proto: wrong wireType = 2 for field Deregister"},
      {"metadata as varint", decode(Entity{}, "70 00"), "proto: wrong wireType = 0 for field ObjectMeta"},
      {"points as varint", decode(Metrics{}, "10 00"), "proto: wrong wireType = 0 for field Points"},
      {"value as varint", decode(MetricPoint{}, "10 00"), "proto: wrong wireType = 0 for field Value"},
      {"hook_assets as varint", decode(CheckRequest{}, "28 00"),
       "proto: wrong wireType = 0 for field HookAssets"},
      {"end group in CheckRequest", decode(CheckRequest{}, "0C"),
       "proto: CheckRequest: wiretype end group for non-group"},
      {"tag 0 in MetricTag", decode(MetricTag{}, "02"), "proto: MetricTag: illegal tag 0 (wire type 2)"},
      {"nested error comes up unchanged", decode(Entity{}, "1A 01 04"),
       "proto: System: wiretype end group for non-group"},
      {"error in a map value", decode(CheckRequest{}, "2A 06 0A 01 68 12 01 04"),
       "proto: AssetList: wiretype end group for non-group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.err.message(), c.text);
  }
}

// Each schema file reports through its own error values: same text, distinct identity.
TEST(Wire, DecodeErrorValuesBelongToTheRecordsFile) {
  struct FileErrors {
    std::string_view name;
    // Function pointers, so that comparing calls the accessor and gets a reference to the file's
    // shared error value.
    const Error& (*negative_length)();
    const Error& (*integer_overflow)();
  };
  const std::vector<FileErrors> files = {
      {"adhoc.proto", ErrNegativeLengthAdhoc, ErrIntegerOverflowAdhoc},
      {"any.proto", ErrNegativeLengthAny, ErrIntegerOverflowAny},
      {"apikey.proto", ErrNegativeLengthApikey, ErrIntegerOverflowApikey},
      {"asset.proto", ErrNegativeLengthAsset, ErrIntegerOverflowAsset},
      {"authentication.proto", ErrNegativeLengthAuthentication, ErrIntegerOverflowAuthentication},
      {"check.proto", ErrNegativeLengthCheck, ErrIntegerOverflowCheck},
      {"entity.proto", ErrNegativeLengthEntity, ErrIntegerOverflowEntity},
      {"event.proto", ErrNegativeLengthEvent, ErrIntegerOverflowEvent},
      {"extension.proto", ErrNegativeLengthExtension, ErrIntegerOverflowExtension},
      {"filter.proto", ErrNegativeLengthFilter, ErrIntegerOverflowFilter},
      {"handler.proto", ErrNegativeLengthHandler, ErrIntegerOverflowHandler},
      {"hook.proto", ErrNegativeLengthHook, ErrIntegerOverflowHook},
      {"keepalive.proto", ErrNegativeLengthKeepalive, ErrIntegerOverflowKeepalive},
      {"meta.proto", ErrNegativeLengthMeta, ErrIntegerOverflowMeta},
      {"metrics.proto", ErrNegativeLengthMetrics, ErrIntegerOverflowMetrics},
      {"mutator.proto", ErrNegativeLengthMutator, ErrIntegerOverflowMutator},
      {"namespace.proto", ErrNegativeLengthNamespace, ErrIntegerOverflowNamespace},
      {"pellam.proto", ErrNegativeLengthPellam, ErrIntegerOverflowPellam},
      {"rbac.proto", ErrNegativeLengthRbac, ErrIntegerOverflowRbac},
      {"secret.proto", ErrNegativeLengthSecret, ErrIntegerOverflowSecret},
      {"silenced.proto", ErrNegativeLengthSilenced, ErrIntegerOverflowSilenced},
      {"time_window.proto", ErrNegativeLengthTimeWindow, ErrIntegerOverflowTimeWindow},
      {"tls.proto", ErrNegativeLengthTls, ErrIntegerOverflowTls},
      {"user.proto", ErrNegativeLengthUser, ErrIntegerOverflowUser},
  };
  // Returns null for an unknown name, which the callers check before they use the result.
  auto file_of = [&](std::string_view name) -> const FileErrors* {
    for (const FileErrors& f : files)
      if (f.name == name) return &f;
    return nullptr;
  };
  // Keeps the table above complete: a schema file known to the library but without a row fails
  // here.
  for (std::string_view name : internal::SchemaFileNames()) EXPECT_NE(file_of(name), nullptr) << name;
  // Field 1000, length-delimited, with a length of 2^63; then an eleven-byte key.
  const std::string negative = Unhex("C2 3E 80 80 80 80 80 80 80 80 80 01");
  const std::string overflow = Unhex("80 80 80 80 80 80 80 80 80 80 01");
  // Without this an empty type list would let the loop below pass without checking anything.
  ASSERT_FALSE(MessageTypes().empty());
  for (const MessageType* type : MessageTypes()) {
    SCOPED_TRACE(std::string(type->full_name));
    const FileErrors* file = file_of(type->file);
    ASSERT_NE(file, nullptr);
    // Works from the type's description alone, so one loop can cover the registered message types
    // without naming a class for each.
    DynamicRecord r(*type);
    const Error neg = r.Unmarshal(negative);
    EXPECT_EQ(neg.message(), "proto: negative length found during unmarshaling");
    EXPECT_TRUE(neg.Is(file->negative_length()));
    const Error ovf = r.Unmarshal(overflow);
    EXPECT_EQ(ovf.message(), "proto: integer overflow");
    EXPECT_TRUE(ovf.Is(file->integer_overflow()));
    // The texts are the same across files, so only this comparison with the other rows shows that
    // the values are distinct.
    for (const FileErrors& other : files) {
      if (&other == file) continue;
      EXPECT_FALSE(neg.Is(other.negative_length())) << other.name;
      EXPECT_FALSE(ovf.Is(other.integer_overflow())) << other.name;
    }
  }
  // A nested record's error comes up as it is: the metadata inside a check is meta.proto's.
  Check check;
  EXPECT_TRUE(check.Unmarshal(Unhex("0A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthCheck()));
  // B2 02 is the metadata field with a length of 0B, or 11: the inner key 0A plus its ten length
  // bytes. The outer length is valid, so the fault belongs to the metadata's own decoder.
  EXPECT_TRUE(check.Unmarshal(Unhex("B2 02 0B 0A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthMeta()));
  EXPECT_FALSE(
      check.Unmarshal(Unhex("B2 02 0B 0A 80 80 80 80 80 80 80 80 80 01")).Is(ErrNegativeLengthCheck()));
}

TEST(Wire, VarintsReadLowBitsAndDropTheTenthBytesUpperBits) {
  Process p;
  // Five bytes hold 2^32 - 1. The low 32 bits are all ones, which is -1 as a signed value, the
  // same result as the ten-byte form below.
  ASSERT_FALSE(p.Unmarshal(Unhex("10 FF FF FF FF 0F")));
  EXPECT_EQ(p.Pid, -1);
  ASSERT_FALSE(p.Unmarshal(Unhex("10 FF FF FF FF FF FF FF FF FF 01")));
  EXPECT_EQ(p.Pid, -1);
  // The value is 2^32, whose low 32 bits are zero. Cutting it to 32 bits before testing would
  // wrongly give false.
  ASSERT_FALSE(p.Unmarshal(Unhex("28 80 80 80 80 10")));  // any non-zero varint is true
  EXPECT_TRUE(p.Background);
  System s;
  // The same 2^32 in a 32-bit integer field keeps the low bits, and those are zero.
  ASSERT_FALSE(s.Unmarshal(Unhex("40 80 80 80 80 10")));
  EXPECT_EQ(s.ARMVersion, 0);
  KeepaliveRecord k;
  // Nine bytes carry 63 bits, so one bit of the tenth still fits. The other bits of 7F are dropped
  // without an error.
  ASSERT_FALSE(k.Unmarshal(Unhex("20 FF FF FF FF FF FF FF FF FF 7F")));
  EXPECT_EQ(k.Time, -1);
  HookConfig h;
  // The varint has 36 one bits; an unsigned 32-bit field keeps the lower 32.
  ASSERT_FALSE(h.Unmarshal(Unhex("18 FF FF FF FF FF 01")));
  EXPECT_EQ(h.Timeout, 0xFFFFFFFFu);
}

// The decoder sizes a list's room by the run of its fields that follows the first: only whole
// fields count, each with a length that ends within ten bytes and within the input.
TEST(Wire, ListRunCountsWholeFieldsOnly) {
  // The key argument carries nothing but its type, which lets one lambda serve keys of different
  // widths.
  const auto count = [](std::string_view hex, auto key) {
    const std::string bytes = Unhex(hex);
    // The decoder points into bytes without owning them, so the string has to stay alive until the
    // count is done.
    const internal::Decoder d{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, nullptr};
    return internal::CountRun<decltype(key)>(d);
  };
  using One = internal::Key<1, 2>;
  using Two = internal::Key<16, 2>;
  // The field at the start counts as well: payloads of 1, 0 and 1 bytes give three.
  EXPECT_EQ(count("0A 01 61 0A 00 0A 01 62", One{}), 3u);
  EXPECT_EQ(count("0A 01 61 12 00 0A 00", One{}), 1u);  // another key ends the run
  EXPECT_EQ(count("0A 01 61 0A 05 61", One{}), 1u);     // a payload past the end
  EXPECT_EQ(count("0A 01 61 0A 80", One{}), 1u);        // a length cut short
  // Here the very first field is malformed, so the run is empty, not one.
  EXPECT_EQ(count("0A 80 80 80 80 80 80 80 80 80 80 00", One{}), 0u);  // a length of eleven bytes
  EXPECT_EQ(count("0A FF FF FF FF FF FF FF FF FF 01", One{}), 0u);     // ten bytes, past the end
  EXPECT_EQ(count("82 01 00 82 01 01 61", Two{}), 2u);
  EXPECT_EQ(count("82 01 00 82 01", Two{}), 1u);
  // 82 02 is field 32 and shares its first byte with 82 01, field 16. Both key bytes have to be
  // compared to end the run here.
  EXPECT_EQ(count("82 01 00 82 02 00", Two{}), 1u);
}

TEST(Wire, DecodingIntoAFilledRecordOverwritesScalarsAndAppendsToLists) {
  NetworkInterface n{.Name = "a", .Addresses = {"x"}};
  // Decoding does not reset the record first: the name is overwritten and the address is added to
  // the one already there.
  ASSERT_FALSE(n.Unmarshal(Unhex("0A 01 62 1A 01 79")));
  EXPECT_EQ(n.Name, "b");
  EXPECT_EQ(testing::Items(n.Addresses), (std::vector<std::string>{"x", "y"}));
  // Empty input succeeds and changes nothing; a caller who wants a clean record has to reset it.
  ASSERT_FALSE(n.Unmarshal(""));
  EXPECT_EQ(n.Name, "b");

  KeepaliveRecord k;  // two metadata fields read into one metadata
  // The first metadata field carries just a name and the second just a namespace. Both survive, so
  // the second one did not start from an empty record.
  ASSERT_FALSE(k.Unmarshal(Unhex("0A 03 0A 01 61 0A 03 12 01 62")));
  EXPECT_EQ(k.ObjectMeta.Name, "a");
  EXPECT_EQ(k.ObjectMeta.Namespace, "b");

  Entity e;  // the second deregistration merges nothing
  ASSERT_FALSE(e.Unmarshal(Unhex("3A 03 0A 01 68 3A 00")));
  EXPECT_EQ(e.Deregistration.Handler, "h");

  CheckRequest r;  // the second config decodes into the first
  // The config is held by reference and is created once. The second field decodes into the same
  // object, replacing the command and raising the threshold from 1 to 2.
  ASSERT_FALSE(r.Unmarshal(Unhex("0A 05 0A 01 61 20 01 0A 05 0A 01 62 20 02")));
  ASSERT_NE(r.Config, nullptr);
  EXPECT_EQ(r.Config->Command, "b");
  EXPECT_EQ(r.Config->HighFlapThreshold, 2u);
  // A further Unmarshal reuses the existing config too, so handlers from both fields are appended
  // in order.
  ASSERT_FALSE(r.Unmarshal(Unhex("0A 03 1A 01 78 0A 03 1A 01 79")));
  EXPECT_EQ(testing::Items(r.Config->Handlers), (std::vector<std::string>{"x", "y"}));

  // What was decoded before an error stays.
  ObjectMeta m;
  // The last field is a label entry whose key claims 5 bytes that are not there. The name and the
  // unknown field before it were already stored.
  EXPECT_TRUE(m.Unmarshal(Unhex("0A 01 61 78 01 1A 02 0A 05")));
  EXPECT_EQ(m.Name, "a");
  EXPECT_EQ(m.XXX_unrecognized, std::string("\x78\x01"));
  // The map is created before its entry is read, so it is present even though no label was added.
  EXPECT_TRUE(m.Labels.present());
}

TEST(Wire, UnrecognisedFieldsAreKeptWrittenLastAndCompared) {
  Entity e;
  // 10 05 is field 2 as a varint, which Entity does not recognise. It comes first in the input and
  // last in the output.
  ASSERT_FALSE(e.Unmarshal(Unhex("10 05 1A 02 32 00")));
  EXPECT_EQ(Hex(e.Marshal()), "1A 02 32 00 3A 00 72 00 10 05");
  EXPECT_FALSE(e.Equal(Entity{}));
  // TestProto's result differs from a record with unrecognised bytes. Further down, a record
  // without them equals its TestProto result.
  EXPECT_FALSE(e.TestProto().Equal(e));

  KeepaliveRecord k;
  // Two unrecognised fields, 10 05 and 1A 00, are stored joined in the order they were read.
  ASSERT_FALSE(k.Unmarshal(Unhex("10 05 1A 00 20 01")));
  EXPECT_EQ(Hex(k.Marshal()), "0A 00 20 01 10 05 1A 00");
  EXPECT_TRUE(KeepaliveRecord{.Time = 1}.TestProto().Equal(KeepaliveRecord{.Time = 1}));

  ObjectMeta absent, empty{.XXX_unrecognized = std::string()};
  // Unrecognised bytes that are present but empty count the same as none.
  EXPECT_TRUE(absent.Equal(empty));
}

// ---- skipper and varint helpers -----------------------------------------------------------

TEST(Wire, SkipperMeasuresOneField) {
  struct Case {
    const char* input;
    size_t length;
    const char* error;
  };
  // The result is the length of the first field, key included: 79 is 1 + 8, 7D is 1 + 4, and 7A 05
  // is 1 + 1 + 5. Those inputs are shorter than the length returned, so a caller must compare it
  // with the bytes left before moving on. For a group, the depth is counted until it is back at
  // zero, which is why the trailing 78 01 in the nested row is not included.
  const std::vector<Case> cases = {
      {"78 01", 2, ""},
      {"7B 78 01 7C", 4, ""},
      {"7B 7B 7C 7C 78 01", 4, ""},  // nested group; the end keys are not matched to their starts
      {"79", 9, ""},                 // fixed jumps are not compared with the input here
      {"7D", 5, ""},
      {"7A 05", 7, ""},
      {"", 0, "unexpected EOF"},
      {"7B", 0, "unexpected EOF"},
      {"7C", 0, "proto: unexpected end of group"},
      {"7E", 0, "proto: illegal wireType 6"},
      {"7A 80 80 80 80 80 80 80 80 80 01", 0, "proto: negative length found during unmarshaling"},
      {"78 80 80 80 80 80 80 80 80 80 80 01", 0, "proto: integer overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<size_t> length = skipMeta(Unhex(c.input));
    EXPECT_EQ(length.error().message(), c.error);
    if (length.ok()) {
      EXPECT_EQ(*length, c.length);
    }
  }
  EXPECT_TRUE(skipMeta(Unhex("7C")).error().Is(ErrUnexpectedGroupEndMeta()));
  // Another file's skipper reports the same fault with its own error value.
  EXPECT_TRUE(skipCheck(Unhex("7C")).error().Is(ErrUnexpectedGroupEndCheck()));
}

TEST(Wire, VarintWriterAndLength) {
  // The values sit on both sides of the 7-bit steps, where the length changes: 127 fits one byte
  // and 128 needs two. The extremes need ten.
  const std::vector<std::pair<uint64_t, const char*>> cases = {
      {0, "00"},
      {127, "7F"},
      {128, "80 01"},
      {16383, "FF 7F"},
      {16384, "80 80 01"},
      {uint64_t{1} << 63, "80 80 80 80 80 80 80 80 80 01"},
      {~uint64_t{0}, "FF FF FF FF FF FF FF FF FF 01"},
  };
  for (const auto& [value, hex] : cases) {
    SCOPED_TRACE(hex);
    // The filler EE makes stray writes visible. Encoding ends at offset 11, so the twelfth byte
    // must still hold it.
    std::vector<uint8_t> buffer(12, 0xEE);
    // The offset marks the end of the varint, not its start. The writer places the bytes before it
    // and returns where they begin, so a record can be built back to front.
    const size_t start = encodeVarintMeta(buffer, 11, value);
    EXPECT_EQ(start, 11 - sovMeta(value));
    EXPECT_EQ(Hex(std::string(buffer.begin() + start, buffer.begin() + 11)), hex);
    EXPECT_EQ(buffer[11], 0xEE);
  }
}

// An offset that leaves no room for the varint is the caller's error: the process stops before
// anything is written outside the buffer. An offset that fits, up to both ends, writes.
TEST(WireDeathTest, VarintWriterStopsAtAnOffsetThatLeavesNoRoom) {
  // This style runs the test program again for each death check instead of continuing in a bare
  // fork, which is the sturdier choice when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<uint8_t> buffer(4, 0xEE);
  // 300 takes two bytes, AC 02, and ends at offset 2, so it starts exactly at 0. The next call
  // ends at the buffer's size. Byte 2 lies between them and keeps its filler.
  EXPECT_EQ(encodeVarintMeta(buffer, 2, 300), 0u);
  EXPECT_EQ(encodeVarintMeta(buffer, 4, 1), 3u);
  EXPECT_EQ(Hex(std::string(buffer.begin(), buffer.end())), "AC 02 EE 01");
  // The refused offsets cover too little room before them (0 and 1) as well as ends beyond the
  // buffer (5 and SIZE_MAX). The largest offset shows that the range check is not fooled by
  // arithmetic that wraps around.
  const struct {
    size_t offset;
    uint64_t value;
    const char* message;
  } cases[] = {
      {0, 1, "encodeVarintMeta: offset 0 out of range for a varint of size 1 in a buffer of size 4"},
      {1, 300, "encodeVarintMeta: offset 1 out of range for a varint of size 2 in a buffer of size 4"},
      {5, 1, "encodeVarintMeta: offset 5 out of range for a varint of size 1 in a buffer of size 4"},
      {SIZE_MAX, 300, "encodeVarintMeta: offset 18446744073709551615 out of range for a varint of size 2"},
  };
  for (const auto& c : cases) {
    // The call runs in a child process, so the buffer seen by the test stays as it was.
    EXPECT_DEATH(encodeVarintMeta(buffer, c.offset, c.value), c.message) << c.offset;
  }
}

// ---- equality -----------------------------------------------------------------------------

TEST(Equal, Cases) {
  struct Case {
    const char* what;
    bool got, want;
  };
  const ObjectMeta m{.Name = "n"};
  // A typed null pointer, so that it reaches Equal as an absent ObjectMeta and not as a bare
  // nullptr.
  const ObjectMeta* none = nullptr;
  // Builds a request whose map may hold null values, so absent and empty entries can be compared.
  auto check_request = [](std::initializer_list<std::pair<const std::string, Ref<AssetList>>> entries) {
    CheckRequest r;
    for (const auto& [k, v] : entries) r.HookAssets.insert_or_assign(k, v);
    return r;
  };
  // Presence is ignored for containers and bytes: absent equals empty. It counts for references,
  // whether they are fields, list elements or map values: absent differs from an empty record.
  // Maps are tried in both directions, because looking up one side's keys while treating a missing
  // key as an empty value would call {a: ""} and {b: ""} equal.
  const std::vector<Case> cases = {
      // Maps: a key missing from the other map makes the records unequal.
      {"labels a vs b", ObjectMeta{.Labels = {{"a", ""}}}.Equal(ObjectMeta{.Labels = {{"b", ""}}}), false},
      {"labels b vs a", ObjectMeta{.Labels = {{"b", ""}}}.Equal(ObjectMeta{.Labels = {{"a", ""}}}), false},
      {"labels same", ObjectMeta{.Labels = {{"a", "1"}}}.Equal(ObjectMeta{.Labels = {{"a", "1"}}}), true},
      {"labels other value", ObjectMeta{.Labels = {{"a", "1"}}}.Equal(ObjectMeta{.Labels = {{"a", "2"}}}),
       false},
      {"labels other count", ObjectMeta{.Labels = {{"a", ""}}}.Equal(ObjectMeta{}), false},
      {"absent vs empty labels", ObjectMeta{}.Equal(ObjectMeta{.Labels = kEmpty}), true},
      {"hook assets a vs b", check_request({{"a", nullptr}}).Equal(check_request({{"b", nullptr}})), false},
      {"hook assets absent vs empty value",
       check_request({{"a", nullptr}}).Equal(check_request({{"a", std::make_shared<AssetList>()}})), false},
      {"hook assets both absent values",
       check_request({{"a", nullptr}}).Equal(check_request({{"a", nullptr}})), true},
      {"asset headers a vs b", Asset{.Headers = {{"a", ""}}}.Equal(Asset{.Headers = {{"b", ""}}}), false},
      // Lists.
      {"absent vs empty list",
       Entity{}.Equal(Entity{.Subscriptions = kEmpty}), true},
      {"list order", Asset{.Filters = {"a", "b"}}.Equal(Asset{.Filters = {"b", "a"}}), false},
      {"asset order",
       CheckRequest{.Assets = {Asset{.URL = "a"}, Asset{.URL = "b"}}}.Equal(
           CheckRequest{.Assets = {Asset{.URL = "b"}, Asset{.URL = "a"}}}),
       false},
      {"absent elements alike", Metrics{.Points = {nullptr}}.Equal(Metrics{.Points = {nullptr}}), true},
      {"absent vs empty element",
       Metrics{.Points = {nullptr}}.Equal(Metrics{.Points = {std::make_shared<MetricPoint>()}}), false},
      {"absent vs empty history",
       Check{}.Equal(Check{.History = kEmpty}), true},
      // References.
      {"absent vs present reference", Event{}.Equal(Event{.Check = std::make_shared<Check>()}), false},
      {"both references present",
       Event{.Check = std::make_shared<Check>()}.Equal(Event{.Check = std::make_shared<Check>()}), true},
      // Bytes.
      {"absent vs empty bytes", Any{}.Equal(Any{.Value = std::string()}), true},
      // Any value as the argument.
      {"nullptr argument", m.Equal(nullptr), false},
      {"absent pointer argument", m.Equal(none), false},
      {"absent reference argument", m.Equal(Ref<ObjectMeta>()), false},
      {"pointer to equal record", m.Equal(&m), true},
      {"reference to equal record", m.Equal(std::make_shared<ObjectMeta>(m)), true},
      {"absent receiver, nullptr", Equal(none, nullptr), true},
      {"absent receiver, absent pointer", Equal(none, none), true},
      {"absent receiver, present pointer", Equal(none, &m), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.what;
  }
}

// Equal takes any value: a record of another type is unequal, and a record value is compared.
TEST(Equal, AnyValueOfAnotherTypeOrByValue) {
  const ObjectMeta m{.Name = "n"};
  const ObjectMeta* none = nullptr;
  EXPECT_FALSE(m.Equal(TypeMeta{}));
  // Both records are empty, so a comparison of contents alone would find no difference. The type
  // has to be part of the test.
  EXPECT_FALSE(ObjectMeta{}.Equal(TypeMeta{}));
  EXPECT_FALSE(m.Equal(std::string("n")));
  // The free function also accepts an absent left side, which is unequal to a record that exists.
  EXPECT_FALSE(Equal(none, m));
  EXPECT_TRUE(Equal(&m, m));
}

TEST(Equal, ResetEmptiesEverything) {
  ObjectMeta m{
      .Name = "a", .Labels = {{"k", "v"}}, .XXX_unrecognized = std::string("\x78\x01"), .XXX_sizecache = 7};
  // Reset also clears the unrecognised bytes and the cached size; bytes left behind would be
  // written out by the next Marshal.
  m.Reset();
  EXPECT_TRUE(m.Equal(ObjectMeta{}));
  EXPECT_FALSE(m.Labels.present());
  EXPECT_FALSE(m.XXX_unrecognized.has_value());
  EXPECT_EQ(m.XXX_sizecache, 0);
  EXPECT_EQ(m.Size(), 0u);
  // The free function accepts a null record and reports zero, which a member call could not do.
  EXPECT_EQ(Size(static_cast<const ObjectMeta*>(nullptr)), 0u);
}

// ---- writers ------------------------------------------------------------------------------

TEST(Writers, MarshalToRefusesASmallBuffer) {
  const ObjectMeta m{.Name = "a", .Namespace = "b"};  // 6 bytes
  for (bool sized : {false, true}) {
    SCOPED_TRACE(sized ? "MarshalToSizedBuffer" : "MarshalTo");
    std::vector<uint8_t> small(5, 0xEE);
    const Result<size_t> r = sized ? m.MarshalToSizedBuffer(small) : m.MarshalTo(small);
    // The message names the full size needed, 6, even for the writer that discovers the shortage
    // on the way.
    EXPECT_EQ(r.error().message(), "proto: buffer of 5 bytes is too small for 6");
    // MarshalTo sizes first and writes nothing; the sized writer finds out as it writes.
    if (!sized) {
      EXPECT_EQ(small, std::vector<uint8_t>(5, 0xEE));
    }
  }
  std::vector<uint8_t> empty;
  // An empty record needs no bytes, so a buffer of length zero is enough and is not an error.
  const Result<size_t> none = ObjectMeta{}.MarshalTo(empty);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0u);
}

// An encoding larger than the room a writer starts in (64 KiB), with nested records and strings
// that straddle the writer's chunks: the growing writers (Marshal, XXX_Marshal) agree byte for byte
// with the writer into one buffer of the caller's, and with Size.
TEST(Writers, LargeEncodingsAcrossChunks) {
  // With no points, the 70000-byte handler alone exceeds the starting room. The other counts add
  // many small nested records on top of it.
  for (const size_t points : {0, 700, 9000}) {
    SCOPED_TRACE(points);
    Metrics m;
    m.Handlers = {std::string(70000, 'h'), "influxdb"};
    for (size_t i = 0; i < points; ++i) {
      auto p = std::make_shared<MetricPoint>();
      // The padding runs through 97 lengths, so records end at varying offsets and some are likely
      // to fall across a chunk boundary.
      p->Name = "disk.used." + std::to_string(i) + std::string(i % 97, 'x');
      // Dividing by three mostly gives values with a full set of fraction bits, so a misplaced
      // byte would show. For index 0 both value and timestamp are zero and are left out.
      p->Value = static_cast<double>(i) / 3;
      p->Timestamp = static_cast<int64_t>(i) * 1000003;
      p->Tags.push_back(std::make_shared<MetricTag>(MetricTag{.Name = "mount", .Value = std::to_string(i)}));
      m.Points.push_back(std::move(p));
    }
    const std::string wire = m.Marshal();
    ASSERT_EQ(wire.size(), m.Size());

    std::vector<uint8_t> exact(wire.size());
    const Result<size_t> n = m.MarshalToSizedBuffer(exact);
    ASSERT_TRUE(n.ok()) << n.error().message();
    EXPECT_EQ(*n, wire.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two very large binary strings.
    EXPECT_TRUE(std::string(exact.begin(), exact.end()) == wire);
    EXPECT_TRUE(m.XXX_Marshal("pre", false) == "pre" + wire);

    // One byte missing is the tightest failure. The error must still report the complete size.
    std::vector<uint8_t> short_by_one(wire.size() - 1);
    EXPECT_EQ(m.MarshalToSizedBuffer(short_by_one).error().message(),
              "proto: buffer of " + std::to_string(wire.size() - 1) + " bytes is too small for " +
                  std::to_string(wire.size()));

    Metrics back;
    ASSERT_FALSE(back.Unmarshal(wire));
    EXPECT_TRUE(back.Equal(m));
  }
}

TEST(Writers, MarshalToWritesAtTheStartAndTheSizedWriterAtTheEnd) {
  const ObjectMeta m{.Name = "a", .Namespace = "b"};
  // Two bytes more than the encoding needs, so the filler shows at which end it was placed.
  std::vector<uint8_t> buffer(8, 0xEE);
  Result<size_t> r = m.MarshalTo(buffer);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 6u);
  EXPECT_EQ(Hex(std::string(buffer.begin(), buffer.end())), "0A 01 61 12 01 62 EE EE");

  buffer.assign(8, 0xEE);
  // Writing runs backwards from the buffer's end, so the result is the last 6 bytes. A caller
  // finds the start by subtracting the returned length from the buffer's size.
  r = m.MarshalToSizedBuffer(buffer);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 6u);
  EXPECT_EQ(Hex(std::string(buffer.begin(), buffer.end())), "EE EE 0A 01 61 12 01 62");
}

TEST(Writers, XXXMarshalAppendsAfterTheCallersContent) {
  const ObjectMeta m{.Name = "a"};
  // 78 79 is the caller's "xy", kept in front of the 3 encoded bytes.
  EXPECT_EQ(Hex(m.XXX_Marshal("xy", false)), "78 79 0A 01 61");
  EXPECT_EQ(Hex(m.XXX_Marshal("", false)), "0A 01 61");
  EXPECT_EQ(m.XXX_Size(), 3u);
  ObjectMeta back;
  ASSERT_FALSE(back.XXX_Unmarshal(Unhex("0A 01 61")));
  EXPECT_TRUE(back.Equal(m));
}

TEST(Writers, RefusedOperationsFault) {
  ObjectMeta m{.Name = "a"};
  // Only NotImplemented is caught. An operation that returns normally is recorded as a failure,
  // and an exception of another type leaves the lambda and fails the test.
  auto expect_fault = [](auto&& op, const char* what) {
    try {
      op();
      ADD_FAILURE() << what << " did not fault";
    } catch (const NotImplemented& e) {
      EXPECT_STREQ(e.what(), "not implemented") << what;
    }
  };
  expect_fault([&] { m.XXX_Merge(ObjectMeta{}); }, "XXX_Merge");
  expect_fault([&] { m.XXX_DiscardUnknown(); }, "XXX_DiscardUnknown");
  // The same call with false works, as the tests above show; it is the request for deterministic
  // output that is refused.
  expect_fault([&] { (void)m.XXX_Marshal("", true); }, "XXX_Marshal deterministic");
  Check c;
  expect_fault([&] { c.XXX_Merge(c); }, "Check XXX_Merge");
  // The refused operations must throw before they touch the record.
  EXPECT_EQ(m.Name, "a");
}

}  // namespace
}  // namespace korvo::core::v2
