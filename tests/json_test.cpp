// The generic JSON form of records without a writer or reader of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "korvo/api/core/v2/any.pb.h"
#include "korvo/api/core/v2/asset.h"
#include "korvo/api/core/v2/check.h"
#include "korvo/api/core/v2/entity.h"
#include "korvo/api/core/v2/handler.h"
#include "korvo/api/core/v2/hook.h"
#include "korvo/api/core/v2/keepalive.pb.h"
#include "korvo/api/core/v2/meta.pb.h"
#include "korvo/api/core/v2/metrics.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using testing::Json;
using testing::Read;

// ---- writing ------------------------------------------------------------------------------

TEST(JsonWrite, KeysInMemberOrderUnderTheirRules) {
  // One row: what labels a failure, got is the text that Json returned while the table was being
  // built, and want is the exact document. The whole text is compared, so a key that is moved,
  // added or dropped anywhere in a record breaks its row.
  struct Case {
    const char* what;
    std::string got;
    const char* want;
  };
  // Which keys vanish when empty differs from member to member, and the rows pin this down. An
  // empty System drops hostname, os, arch, arm_version and float_type, yet still writes libc_type,
  // vm_system, vm_role and cloud_provider as "", and its absent lists as null. Labels given in the
  // order b, a come out as a, b. Annotations that are present but empty are left out, whereas the
  // headers of an Asset in that state are written as {}.
  const std::vector<Case> cases = {
      {"empty Process: every key always written", Json(Process{}),
       R"({"name":"","pid":0,"ppid":0,"status":"","background":false,"running":false,"created":0,)"
       R"("memory_percent":0,"cpu_percent":0})"},
      {"empty System", Json(System{}),
       R"({"network":{"interfaces":null},"libc_type":"","vm_system":"","vm_role":"","cloud_provider":"",)"
       R"("processes":null})"},
      {"full System",
       Json(System{
           .Hostname = "h",
           .OS = "linux",
           .Platform = "p",
           .PlatformFamily = "f",
           .PlatformVersion = "v",
           .Network = {.Interfaces = {NetworkInterface{.Name = "eth0", .MAC = "m", .Addresses = {"a"}}}},
           .Arch = "amd64",
           .ARMVersion = 7,
           .LibCType = "glibc",
           .VMSystem = "kvm",
           .VMRole = "guest",
           .CloudProvider = "c",
           .FloatType = "hard",
           .Processes = {std::make_shared<Process>(Process{.Name = "x", .Pid = 1})}}),
       R"({"hostname":"h","os":"linux","platform":"p","platform_family":"f","platform_version":"v",)"
       R"("network":{"interfaces":[{"name":"eth0","mac":"m","addresses":["a"]}]},"arch":"amd64",)"
       R"("arm_version":7,"libc_type":"glibc","vm_system":"kvm","vm_role":"guest","cloud_provider":"c",)"
       R"("float_type":"hard","processes":[{"name":"x","pid":1,"ppid":0,"status":"","background":false,)"
       R"("running":false,"created":0,"memory_percent":0,"cpu_percent":0}]})"},
      {"empty NetworkInterface", Json(NetworkInterface{}), R"({"addresses":null})"},
      {"present empty lists",
       Json(Network{.Interfaces = kEmpty}),
       R"({"interfaces":[]})"},
      {"empty Metrics", Json(Metrics{}), R"({"handlers":null,"points":null})"},
      {"Metrics with an absent point",
       Json(Metrics{.Handlers = {""}, .Points = {nullptr, std::make_shared<MetricPoint>()}}),
       R"({"handlers":[""],"points":[null,{"value":0,"timestamp":0,"tags":null}]})"},
      {"MetricPoint",
       Json(MetricPoint{.Name = "n", .Value = 2.5, .Timestamp = -1, .Tags = {std::make_shared<MetricTag>()}}),
       R"({"name":"n","value":2.5,"timestamp":-1,"tags":[{}]})"},
      {"MetricTag", Json(MetricTag{.Name = "a", .Value = "b"}), R"({"name":"a","value":"b"})"},
      {"empty TypeMeta", Json(TypeMeta{}), R"({"type":"","api_version":""})"},
      {"empty ObjectMeta", Json(ObjectMeta{}), R"({})"},
      {"empty KeepaliveRecord", Json(KeepaliveRecord{}), R"({"metadata":{},"time":0})"},
      {"KeepaliveRecord metadata keys, present empty map left out",
       Json(KeepaliveRecord{.ObjectMeta = {.Name = "n",
                                           .Labels = {{"b", "2"}, {"a", "1"}},
                                           .Annotations = kEmpty,
                                           .CreatedBy = "me"},
                            .Time = 5}),
       R"({"metadata":{"name":"n","labels":{"a":"1","b":"2"},"created_by":"me"},"time":5})"},
      {"empty Asset", Json(Asset{}), R"({"filters":null,"builds":null,"metadata":{},"headers":null})"},
      {"Asset with empty lists and map",
       Json(Asset{.URL = "u",
                  .Filters = kEmpty,
                  .Builds = {nullptr},
                  .Headers = kEmpty}),
       R"({"url":"u","filters":[],"builds":[null],"metadata":{},"headers":{}})"},
      {"empty Hook: configuration keys inline", Json(Hook{}),
       R"({"metadata":{},"timeout":0,"stdin":false,"runtime_assets":null,)"
       R"("executed":0,"issued":0,"status":0})"},
      {"full Hook",
       Json(Hook{.HookConfig = {.ObjectMeta = {.Name = "h"},
                                .Command = "c",
                                .Timeout = 4294967295u,
                                .Stdin = true,
                                .RuntimeAssets = {"r"}},
                 .Duration = 1.5,
                 .Executed = 2,
                 .Issued = 3,
                 .Output = "o",
                 .Status = -1}),
       R"({"metadata":{"name":"h"},"command":"c","timeout":4294967295,"stdin":true,"runtime_assets":["r"],)"
       R"("duration":1.5,"executed":2,"issued":3,"output":"o","status":-1})"},
      {"HookConfig", Json(HookConfig{.Command = "c"}),
       R"({"metadata":{},"command":"c","timeout":0,"stdin":false,"runtime_assets":null})"},
      {"CheckHistory never writes flapping", Json(CheckHistory{.Status = 2, .Executed = 9, .Flapping = true}),
       R"({"status":2,"executed":9})"},
      {"empty Any", Json(Any{}), R"({})"},
      {"Any with base64 value", Json(Any{.TypeUrl = "x", .Value = std::string("\x01\x02")}),
       R"({"type_url":"x","value":"AQI="})"},
      {"base64 of one byte", Json(Any{.Value = std::string("a")}), R"({"value":"YQ=="})"},
      {"base64 of three bytes", Json(Any{.Value = std::string("\xff\xfe\xfd")}), R"({"value":"//79"})"},
      {"present empty bytes left out", Json(Any{.Value = std::string()}), R"({})"},
      {"integer extremes",
       Json(Process{.Pid = std::numeric_limits<int32_t>::min(),
                    .Created = std::numeric_limits<int64_t>::min()}),
       R"({"name":"","pid":-2147483648,"ppid":0,"status":"","background":false,"running":false,)"
       R"("created":-9223372036854775808,"memory_percent":0,"cpu_percent":0})"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each broken
  // row, told apart by c.what.
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.what;
  }
}

// One Asset is taken from absent to empty, to filled and back to absent, so the states are reached
// by assignment and not just at construction. Builds is never touched and has to stay null
// throughout.
TEST(JsonWrite, ListsAndMapsAreAbsentUnlessMadePresent) {
  // Absent by default and after "= {}" (null); present once given kEmpty or any element.
  Asset a;
  EXPECT_EQ(Json(a), R"({"filters":null,"builds":null,"metadata":{},"headers":null})");
  a.Filters = kEmpty;
  a.Headers = kEmpty;
  EXPECT_EQ(Json(a), R"({"filters":[],"builds":null,"metadata":{},"headers":{}})");
  a.Filters = {"x"};
  a.Headers = {{"k", "v"}};
  EXPECT_EQ(Json(a), R"({"filters":["x"],"builds":null,"metadata":{},"headers":{"k":"v"}})");
  a.Filters = {};
  a.Headers = {};
  EXPECT_EQ(Json(a), R"({"filters":null,"builds":null,"metadata":{},"headers":null})");
  // Designated initializers follow the same rule as assignment: = {} gives the default, absent
  // map, so filters is written as [] here while headers is still null.
  const Asset braced{.Filters = kEmpty, .Headers = {}};
  EXPECT_EQ(Json(braced), R"({"filters":[],"builds":null,"metadata":{},"headers":null})");
}

TEST(JsonWrite, StringsAreEscaped) {
  EXPECT_EQ(Json(MetricTag{.Name = "<a>&b", .Value = "\"\\/"}),
            R"({"name":"\u003ca\u003e\u0026b","value":"\"\\/"})");
  EXPECT_EQ(Json(MetricTag{.Name = std::string("\n\r\t\b\f\x01\x1f\x7f", 8)}),
            "{\"name\":\"\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\"}");
  // The length must be given. Built from the bare literal, the string would end at the NUL and be
  // empty, and an empty name leaves its key out, so the document would be {} instead.
  EXPECT_EQ(Json(MetricTag{.Name = std::string("\0", 1)}), R"({"name":"\u0000"})");
  EXPECT_EQ(Json(MetricTag{.Name = "é€😀"}), R"({"name":"é€😀"})");
  EXPECT_EQ(Json(Asset{.Headers = {{"<k>", "&"}}}),
            R"({"filters":null,"builds":null,"metadata":{},"headers":{"\u003ck\u003e":"\u0026"}})");
  // Bytes that are not UTF-8 still give a document that reads back.
  const std::string json = Json(MetricTag{.Name = "a\xff\xc3(b"});
  // 0xff never occurs in UTF-8, and 0xc3 opens a two-byte sequence that '(' cannot continue. Only
  // success of the read is checked, because replacement characters are written for such bytes and
  // the name that comes back differs from the one that went in.
  MetricTag back;
  EXPECT_FALSE(back.UnmarshalJSON(json)) << json;
}

// The string scan reads many bytes at a time: a byte to escape is found at every place of strings
// of every length around the widths it reads, and such strings read back as they were.
TEST(JsonWrite, EscapesAreFoundAtEveryPlace) {
  // Each row pairs the bytes put into a name with the text expected for them. Not all of them
  // change: the two bytes of é and the lone 0x7f must pass through untouched, so a scan that stops
  // too eagerly fails as well. The three bytes of U+2028 turn into a single escape.
  const struct {
    std::string byte, written;
  } cases[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string("\0", 1), "\\u0000"},
               {"\x1f", "\\u001f"}, {"<", "\\u003c"}, {">", "\\u003e"}, {"&", "\\u0026"},
               {"\xff", "\\ufffd"}, {"\xc3\xa9", "\xc3\xa9"}, {"\xe2\x80\xa8", "\\u2028"}, {"\x7f", "\x7f"}};
  for (const auto& c : cases) {
    // length counts the filler around the tested bytes, and at is how much of it stands in front.
    // With at = 0 the bytes open the string, with at = length they close it. Lengths 0 to 40 give
    // 1 + 2 + ... + 41 = 861 placements for each row of the table.
    for (size_t length = 0; length <= 40; ++length) {
      for (size_t at = 0; at <= length; ++at) {
        const std::string name = std::string(at, 'a') + c.byte + std::string(length - at, 'b');
        const std::string want = "{\"name\":\"" + std::string(at, 'a') + c.written + std::string(length - at, 'b') + "\"}";
        // ASSERT ends the test at the first wrong placement; a broken scan could otherwise print
        // thousands of failures. The length and position in the message are enough to rebuild the
        // name that failed.
        ASSERT_EQ(Json(MetricTag{.Name = name}), want) << "length " << length << " at " << at;
        if (c.byte == "\xff") continue;  // written as U+FFFD, so it reads back as that
        MetricTag back;
        // Reading want is the same as reading what was written, since the line above has just
        // found the two equal. UnmarshalJSON returns an Error that is true on failure, so
        // ASSERT_FALSE means that the read succeeded.
        ASSERT_FALSE(back.UnmarshalJSON(want));
        ASSERT_EQ(back.Name, name) << "length " << length << " at " << at;
      }
      // The + 1 keeps the string from being empty at length 0. An empty name is not written, so
      // the document would be {} and the expected text, which always has the key, would not match.
      const std::string plain(length + 1, 'p');  // and nothing is found where there is nothing
      ASSERT_EQ(Json(MetricTag{.Name = plain}), "{\"name\":\"" + plain + "\"}");
    }
  }
}

TEST(JsonWrite, NumbersAreTheShortestTextAtTheMembersWidth) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows sit on both sides of the points where the notation changes. 1e20 is still written out
  // in digits and 1e21 gets an exponent; 0.000001 stays decimal and 1e-7 does not. A positive
  // exponent carries a plus sign, and no exponent is padded with zeros. The last two rows are the
  // smallest and the largest positive double.
  const std::vector<Case> doubles = {
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {123456789, "123456789"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.2345e-10, "1.2345e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const Case& c : doubles) {
    EXPECT_EQ(Json(MetricPoint{.Value = c.value}),
              std::string(R"({"value":)") + c.text + R"(,"timestamp":0,"tags":null})");
  }
  // A float has to be formatted as a float. Widened to double first, 0.1f would need the digits
  // 0.10000000149011612 to be told from its neighbours, while 0.1 is already enough to single it
  // out among floats. In the same way 1.0f / 3 needs just eight digits.
  const std::vector<std::pair<float, const char*>> floats = {
      {0.1f, "0.1"},    {1.0f / 3, "0.33333334"}, {16777216.0f, "16777216"},
      {1e21f, "1e+21"}, {1e-7f, "1e-7"},          {std::numeric_limits<float>::max(), "3.4028235e+38"},
  };
  for (const auto& [value, text] : floats) {
    const std::string json = Json(Process{.MemoryPercent = value});
    // The comma after the number is part of the search, so 0.1 cannot match the start of a longer
    // text such as 0.10000000149011612. It is there to be found because cpu_percent follows this
    // key in the document.
    EXPECT_NE(json.find(std::string(R"("memory_percent":)") + text + ","), std::string::npos) << json;
  }
}

TEST(JsonWrite, NaNAndInfinitiesHaveNoJsonForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // When writing fails, Json returns the error message behind "error: " in place of a document, so
  // both outcomes can be compared as plain strings.
  EXPECT_EQ(Json(Process{.CpuPercent = nan}), "error: json: unsupported value: NaN");
  EXPECT_EQ(Json(Process{.MemoryPercent = static_cast<float>(inf)}), "error: json: unsupported value: +Inf");
  EXPECT_EQ(Json(Process{.CpuPercent = -inf}), "error: json: unsupported value: -Inf");
  EXPECT_EQ(Json(Hook{.Duration = nan}), "error: json: unsupported value: NaN");
  // The value that cannot be written sits two levels down, inside a point in a list. The result is
  // still nothing but the error, with no part of the outer record in front of it.
  EXPECT_EQ(Json(Metrics{.Points = {std::make_shared<MetricPoint>(MetricPoint{.Value = inf})}}),
            "error: json: unsupported value: +Inf");
  EXPECT_EQ(Json(System{.Processes = {std::make_shared<Process>(Process{.CpuPercent = nan})}}),
            "error: json: unsupported value: NaN");
}

// ---- reading ------------------------------------------------------------------------------

TEST(JsonRead, WrittenRecordsReadBackEqual) {
  // The values are picked to strain the text form: a negative pid, a float whose decimal text is
  // rounded, and a double small enough to be written with an exponent. Equal must hold after the
  // trip, so the shortest text has to carry enough digits to give back the very same number.
  const Process process{.Name = "p",
                        .Pid = -3,
                        .Ppid = 1,
                        .Status = "s",
                        .Background = true,
                        .Running = true,
                        .Created = 1700000000,
                        .MemoryPercent = 0.1f,
                        .CpuPercent = 1e-7};
  EXPECT_TRUE(Read<Process>(Json(process)).Equal(process));

  const System system{.Hostname = "h",
                      .Network = {.Interfaces = {NetworkInterface{.Name = "e", .Addresses = {"a", ""}}}},
                      .ARMVersion = 7,
                      .LibCType = "<&>",
                      .Processes = {std::make_shared<Process>(process)}};
  EXPECT_TRUE(Read<System>(Json(system)).Equal(system));

  const Metrics metrics{.Handlers = {"h"},
                        .Points = {std::make_shared<MetricPoint>(
                            MetricPoint{.Name = "m",
                                        .Value = 1e21,
                                        .Timestamp = 5,
                                        .Tags = {std::make_shared<MetricTag>(MetricTag{"a", "b"})}})}};
  EXPECT_TRUE(Read<Metrics>(Json(metrics)).Equal(metrics));

  const Asset asset{.URL = "u",
                    .Filters = {"f"},
                    .Builds = {std::make_shared<AssetBuild>(AssetBuild{.URL = "b", .Headers = {{"k", "v"}}})},
                    .ObjectMeta = {.Name = "n", .Annotations = {{"x", "y"}}},
                    .Headers = {{"a", "1"}}};
  EXPECT_TRUE(Read<Asset>(Json(asset)).Equal(asset));

  // Command, timeout and runtime assets belong to HookConfig but are written among the hook's own
  // keys. Equality shows that the reader puts them back into the nested record.
  const Hook hook{
      .HookConfig = {.ObjectMeta = {.Name = "h"}, .Command = "c", .Timeout = 7, .RuntimeAssets = {"r"}},
      .Duration = 0.5,
      .Status = 2};
  EXPECT_TRUE(Read<Hook>(Json(hook)).Equal(hook));

  const KeepaliveRecord keepalive{.ObjectMeta = {.Namespace = "default", .Labels = {{"a", "b"}}}, .Time = -1};
  EXPECT_TRUE(Read<KeepaliveRecord>(Json(keepalive)).Equal(keepalive));

  // The count of 3 keeps the leading NUL and what follows it. These bytes are not text, and they
  // come back intact because the value is carried as base64 and not as a JSON string of its raw
  // bytes.
  const Any any{.TypeUrl = "t", .Value = std::string("\0\xff\x01", 3)};
  EXPECT_TRUE(Read<Any>(Json(any)).Equal(any));

  const TypeMeta type{.Type = "Check", .APIVersion = "core/v2"};
  EXPECT_TRUE(Read<TypeMeta>(Json(type)).Equal(type));

  // Lists and maps keep absent versus empty through a round trip.
  const Asset empty{.Filters = kEmpty, .Headers = kEmpty};
  // Presence is asked for directly, member by member, and then the text is compared once more.
  // Filters and headers were written as [] and {}, builds as null, and a second writing must give
  // the same three forms.
  const Asset back = Read<Asset>(Json(empty));
  EXPECT_TRUE(back.Filters.present());
  EXPECT_FALSE(back.Builds.present());
  EXPECT_TRUE(back.Headers.present());
  EXPECT_EQ(Json(back), Json(empty));
}

TEST(JsonRead, KeysMatchExactlyOrIgnoringCaseAndUnknownKeysAreSkipped) {
  // None of the three known keys is in the spelling the writer uses, so they match by ignoring
  // case alone. The unknown key holds a list with an object in it, and the reader has to step over
  // the whole value to reach the end of the document.
  const Process p =
      Read<Process>(R"({"NAME":"x","PiD":3,"Memory_Percent":0.5,"unknown":{"a":[1,{"b":null}]}})");
  EXPECT_EQ(p.Name, "x");
  EXPECT_EQ(p.Pid, 3);
  EXPECT_EQ(p.MemoryPercent, 0.5f);
  EXPECT_EQ(Read<Process>(R"({"name":"a","NAME":"b"})").Name, "b");  // the later key wins
  // Ignoring case does not mean ignoring the underscore. "APIVersion" is not a match for
  // api_version and is skipped as unknown, while "Type" is taken, so the expected record has a
  // type and no version.
  EXPECT_EQ(Read<TypeMeta>(R"({"APIVersion":"x","Type":"t"})").Equal(TypeMeta{.Type = "t"}), true);
  // The writer leaves this key out, and the reader skips it too: a true in the document does not
  // reach the member.
  EXPECT_EQ(Read<CheckHistory>(R"({"status":1,"flapping":true})").Flapping, false);

  // One flat object fills two records. command, timeout and metadata go to the embedded
  // HookConfig, duration and status to the Hook itself, and keys at both levels, the one inside
  // metadata included, may differ in case.
  const Hook hook =
      Read<Hook>(R"({"COMMAND":"c","timeout":5,"metadata":{"Name":"n"},"duration":1.5,"Status":2})");
  EXPECT_EQ(hook.HookConfig.Command, "c");
  EXPECT_EQ(hook.HookConfig.Timeout, 5u);
  EXPECT_EQ(hook.HookConfig.ObjectMeta.Name, "n");
  EXPECT_EQ(hook.Duration, 1.5);
  EXPECT_EQ(hook.Status, 2);

  const KeepaliveRecord k = Read<KeepaliveRecord>(R"({"metadata":{"name":"n","labels":{"a":"b"}},"time":3})");
  EXPECT_TRUE(k.Equal(KeepaliveRecord{.ObjectMeta = {.Name = "n", .Labels = {{"a", "b"}}}, .Time = 3}));
}

// Each document must fail to read, whatever the message.
TEST(JsonRead, WrongKindsAndOutOfRangeNumbersAreRefused) {
  struct Case {
    const char* json;
    Error err;
  };
  // Each lambda reads into a temporary record that is gone once its Error is returned, so no row
  // can affect another. The document appears twice in a row: once as the label of a failure and
  // once as the argument.
  auto process = [](const char* json) { return Process{}.UnmarshalJSON(json); };
  auto hook = [](const char* json) { return Hook{}.UnmarshalJSON(json); };
  auto system = [](const char* json) { return System{}.UnmarshalJSON(json); };
  auto metrics = [](const char* json) { return Metrics{}.UnmarshalJSON(json); };
  auto asset = [](const char* json) { return Asset{}.UnmarshalJSON(json); };
  auto any = [](const char* json) { return Any{}.UnmarshalJSON(json); };
  // The pid rows go one past each end of int32, and 1.0 and 1e2 show that an integer member
  // refuses a fraction or an exponent even when the value is whole. The value rows are base64 gone
  // wrong: missing padding, padding in the middle, a single digit whose 6 bits cannot fill a byte,
  // more data after the padding, and - and _ from the URL alphabet.
  const std::vector<Case> cases = {
      {R"({"pid":"1"})", process(R"({"pid":"1"})")},
      {R"({"pid":true})", process(R"({"pid":true})")},
      {R"({"pid":2147483648})", process(R"({"pid":2147483648})")},
      {R"({"pid":-2147483649})", process(R"({"pid":-2147483649})")},
      {R"({"pid":1.5})", process(R"({"pid":1.5})")},
      {R"({"pid":1.0})", process(R"({"pid":1.0})")},
      {R"({"pid":1e2})", process(R"({"pid":1e2})")},
      {R"({"created":9223372036854775808})", process(R"({"created":9223372036854775808})")},
      {R"({"name":1})", process(R"({"name":1})")},
      {R"({"background":0})", process(R"({"background":0})")},
      {R"({"memory_percent":"0.1"})", process(R"({"memory_percent":"0.1"})")},
      {R"({"memory_percent":1e39})", process(R"({"memory_percent":1e39})")},
      {R"({"cpu_percent":1e309})", process(R"({"cpu_percent":1e309})")},
      {"[] as Process", process("[]")},
      {"string as Process", process(R"("x")")},
      {R"({"timeout":-1})", hook(R"({"timeout":-1})")},
      {R"({"timeout":4294967296})", hook(R"({"timeout":4294967296})")},
      {R"({"status":2147483648})", hook(R"({"status":2147483648})")},
      {R"({"metadata":[]})", hook(R"({"metadata":[]})")},
      {R"({"processes":{}})", system(R"({"processes":{}})")},
      {R"({"processes":[1]})", system(R"({"processes":[1]})")},
      {R"({"network":[]})", system(R"({"network":[]})")},
      {R"({"network":{"interfaces":[{"addresses":[1]}]}})",
       system(R"({"network":{"interfaces":[{"addresses":[1]}]}})")},
      {R"({"handlers":"a"})", metrics(R"({"handlers":"a"})")},
      {R"({"points":[[]]})", metrics(R"({"points":[[]]})")},
      {R"({"headers":[]})", asset(R"({"headers":[]})")},
      {R"({"headers":{"a":1}})", asset(R"({"headers":{"a":1}})")},
      {R"({"metadata":{"labels":{"a":null,"b":2}}})", asset(R"({"metadata":{"labels":{"a":null,"b":2}}})")},
      {R"({"value":5})", any(R"({"value":5})")},
      {R"({"value":"!!!!"})", any(R"({"value":"!!!!"})")},
      {R"({"value":"AQI"})", any(R"({"value":"AQI"})")},
      {R"({"value":"AQ=I"})", any(R"({"value":"AQ=I"})")},
      {R"({"value":"A==="})", any(R"({"value":"A==="})")},
      {R"({"value":"AQI=AQI="})", any(R"({"value":"AQI=AQI="})")},
      {R"({"value":"AQ-_"})", any(R"({"value":"AQ-_"})")},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.err) << c.json;
  }
}

TEST(JsonRead, NumbersWithinRangeAreTaken) {
  EXPECT_EQ(Read<Process>(R"({"pid":2147483647})").Pid, 2147483647);
  EXPECT_EQ(Read<Process>(R"({"pid":-2147483648})").Pid, std::numeric_limits<int32_t>::min());
  // The lowest int64 comes from numeric_limits because C++ has no literal for it:
  // 9223372036854775808 does not fit a signed 64-bit type before the minus is applied.
  EXPECT_EQ(Read<Process>(R"({"created":-9223372036854775808})").Created,
            std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Read<Process>(R"({"created":9223372036854775807})").Created, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Read<Hook>(R"({"timeout":4294967295})").HookConfig.Timeout, 4294967295u);
  // The rule for integers does not run the other way: a floating-point member takes a number
  // written without fraction or exponent.
  EXPECT_EQ(Read<Process>(R"({"cpu_percent":2})").CpuPercent, 2.0);
  EXPECT_EQ(Read<Process>(R"({"cpu_percent":-1e308})").CpuPercent, -1e308);
  EXPECT_EQ(Read<Process>(R"({"memory_percent":3.4e38})").MemoryPercent, 3.4e38f);
  EXPECT_EQ(Read<Process>(R"({"memory_percent":0.1})").MemoryPercent, 0.1f);
}

TEST(JsonRead, NullRules) {
  // A null leaves strings, numbers, booleans and records unchanged.
  Process p{.Name = "x", .Pid = 5, .Background = true, .CpuPercent = 1};
  // The record is filled before the read on purpose. With a fresh one, a null that reset a member
  // to its default could not be told from one that left it alone.
  ASSERT_FALSE(p.UnmarshalJSON(R"({"name":null,"pid":null,"background":null,"cpu_percent":null})"));
  EXPECT_TRUE(p.Equal(Process{.Name = "x", .Pid = 5, .Background = true, .CpuPercent = 1}));
  // A bare null as the whole document is accepted, although other values that are not objects,
  // such as [] or a string, are refused.
  EXPECT_FALSE(Process{}.UnmarshalJSON("null"));

  System s{.Hostname = "h",
           .Network = {.Interfaces = {NetworkInterface{.Name = "e"}}},
           .Processes = {std::make_shared<Process>()}};
  // The same null has two effects here. network is a record, so it keeps the interface it had;
  // processes is a list, so it loses its element and becomes absent.
  ASSERT_FALSE(s.UnmarshalJSON(R"({"network":null,"processes":null})"));
  EXPECT_EQ(s.Network.Interfaces.size(), 1u);
  EXPECT_FALSE(s.Processes.present());

  // A null list or map becomes absent; [] and {} are present and empty.
  Asset a{.Filters = {"f"}, .Headers = {{"k", "v"}}};
  ASSERT_FALSE(a.UnmarshalJSON(R"({"filters":null,"headers":null})"));
  EXPECT_FALSE(a.Filters.present());
  EXPECT_FALSE(a.Headers.present());
  // The read goes into the same Asset, whose filters and headers the nulls above have just made
  // absent, so it is this document that makes them present.
  ASSERT_FALSE(a.UnmarshalJSON(R"({"filters":[],"headers":{}})"));
  EXPECT_TRUE(a.Filters.present());
  EXPECT_TRUE(a.Filters.empty());
  EXPECT_TRUE(a.Headers.present());
  EXPECT_TRUE(a.Headers.empty());
  EXPECT_FALSE(a.Builds.present());  // a missing key leaves the list absent
  ASSERT_FALSE(a.UnmarshalJSON(R"({"filters":["b"]})"));
  EXPECT_EQ(testing::Items(a.Filters), (std::vector<std::string>{"b"}));

  // Inside a list: an absent element among references, an empty value among values.
  const Metrics m = Read<Metrics>(R"({"points":[null,{}],"handlers":["a",null]})");
  ASSERT_EQ(m.Points.size(), 2u);
  // Points are held by reference, so a null gives an empty pointer, whereas {} gives a real point
  // with default members. Code that walks such a list has to be ready for null elements.
  EXPECT_EQ(m.Points[0], nullptr);
  EXPECT_NE(m.Points[1], nullptr);
  EXPECT_EQ(testing::Items(m.Handlers), (std::vector<std::string>{"a", ""}));
  const Network n = Read<Network>(R"({"interfaces":[null]})");
  ASSERT_EQ(n.Interfaces.size(), 1u);
  // Interfaces are held by value and have no null state. The element is still counted, as a
  // default NetworkInterface, and not dropped from the list.
  EXPECT_TRUE(n.Interfaces[0].Equal(NetworkInterface{}));
  const System with_null = Read<System>(R"({"processes":[null]})");
  ASSERT_EQ(with_null.Processes.size(), 1u);
  EXPECT_EQ(with_null.Processes[0], nullptr);
  EXPECT_EQ(with_null.Size(), 4u);  // the absent process counts as an empty record

  // Bytes: null makes them absent, "" present and empty.
  Any any{.Value = std::string("x")};
  ASSERT_FALSE(any.UnmarshalJSON(R"({"value":null})"));
  EXPECT_FALSE(any.Value.has_value());
  ASSERT_FALSE(any.UnmarshalJSON(R"({"value":""})"));
  EXPECT_EQ(any.Value, std::string());
  ASSERT_FALSE(any.UnmarshalJSON(R"({"value":"AQI="})"));
  EXPECT_EQ(any.Value, std::string("\x01\x02"));
}

TEST(JsonRead, MalformedDocumentsGiveAnErrorNotACrash) {
  // Brackets that balance, so that depth is the only thing wrong with the document. A reader that
  // recursed once per level without a limit could run out of stack on 100,000 of them.
  const std::string deep_array = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_object = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += R"({"a":)";
    s += "1";
    s += std::string(100000, '}');
    return s;
  }();
  // The inputs cover text that breaks off, text with something left over, and nesting far too deep
  // both at the top and under an unknown key. The length of 14 takes in the NUL inside the name
  // and the closing quote and brace behind it.
  const std::vector<std::string> inputs = {
      "",
      "   ",
      "{",
      "nul",
      R"({"name":})",
      R"({"name":"x",})",
      R"({"name":"x"} {})",
      R"({"name":"x"}])",
      R"({'name':'x'})",
      std::string("{\"name\":\"a\0b\"}", 14),
      deep_array,
      R"({"unknown":)" + deep_array + "}",
      deep_object,
      std::string(1 << 20, '{'),
  };
  // Every input is read as two types. "name" is declared in Process but not in Metrics, so the
  // same mistake is met once while a member is read and once while an unknown value is skipped.
  // The label is cut to 40 characters because some inputs are a megabyte long.
  for (const std::string& input : inputs) {
    Process p;
    EXPECT_TRUE(p.UnmarshalJSON(input)) << input.substr(0, 40);
    Metrics m;
    EXPECT_TRUE(m.UnmarshalJSON(input)) << input.substr(0, 40);
  }
}

// The message of reading the document into a fresh record, or "" when it reads.
template <class R>
std::string ReadError(std::string_view json) {
  // R appears only in the return value's making and not in a parameter, so callers have to name
  // it. The view carries its length, which lets documents with NUL bytes through whole.
  R r;
  return r.UnmarshalJSON(json).message();
}

TEST(JsonRead, StringsTakeInvalidUtf8AndLoneSurrogatesAsReplacementCharacters) {
  struct Case {
    std::string json;  // the value of "name"
    std::string want;
  };
  // U+FFFD, the replacement character, in its three bytes of UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"\"caf\xE9\"", "caf" + fffd},                          // a Latin-1 byte
      {"\"\xC3\xA9t\xC3\xA9\"", "\xC3\xA9t\xC3\xA9"},         // valid UTF-8 stays
      {"\"\xFF\xFE\"", fffd + fffd},                          // one per bad byte
      {"\"\xE2\x82\"", fffd + fffd},                          // a sequence cut short
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},               // an encoded surrogate
      {"\"\xC0\xAF\"", fffd + fffd},                          // an overlong form
      {R"("\ud800")", fffd},                                  // a lone high surrogate
      {R"("\udc00x")", fffd + "x"},                           // a lone low surrogate
      {R"("\ud800\u0041")", fffd + "A"},                      // not followed by a low half
      {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},  // the second high one pairs
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},              // a pair
      {R"("\u00e9\n\"\\\/\b\f\r\t")", "\xC3\xA9\n\"\\/\b\f\r\t"},
      {"\"" + std::string(40, 'a') + "\xFF" + std::string(40, 'b') + "\"",
       std::string(40, 'a') + fffd + std::string(40, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Process p;
    // The quotes are part of c.json, so it is set in after the colon as it stands. The read has to
    // succeed: bad text in a string is replaced and not reported.
    ASSERT_FALSE(p.UnmarshalJSON(R"({"name":)" + c.json + "}"));
    EXPECT_EQ(p.Name, c.want);
  }
  // Keys are read the same way: a key with a bad byte is an unknown key.
  EXPECT_EQ(ReadError<Process>("{\"n\xFF\":1,\"name\":\"x\"}"), "");
}

TEST(JsonRead, SyntaxErrorsUseThePlatformsWording) {
  struct Case {
    std::string json;
    std::string want;
  };
  // The message names the first character that cannot continue the document and what was being
  // read there. In 01 the number is over after the 0, so the 1 is reported as following a finished
  // value. A byte above 0x7f is shown as the code point of that number: 0xFF appears as U+00FF, in
  // UTF-8 C3 BF. Most mistakes sit under "u", which Process does not declare, so skipped values
  // are held to the same grammar.
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {" \n\t", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {R"({"name":"x)", "unexpected end of JSON input"},
      {R"({"name":"x\)", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"{}}", "invalid character '}' after top-level value"},
      {R"({"name" "x"})", R"(invalid character '"' after object key)"},
      {R"({"name":"x" "pid":1})", R"(invalid character '"' after object key:value pair)"},
      {R"({"name":"x",})", "invalid character '}' looking for beginning of object key string"},
      {R"({'name':1})", R"(invalid character '\'' looking for beginning of object key string)"},
      {R"({"name":})", "invalid character '}' looking for beginning of value"},
      {R"({"u":[1,]})", "invalid character ']' looking for beginning of value"},
      {R"({"u":[1 2]})", "invalid character '2' after array element"},
      {R"({"u":01})", "invalid character '1' after object key:value pair"},
      {R"({"u":1.})", "invalid character '}' after decimal point in numeric literal"},
      {R"({"u":1e})", "invalid character '}' in exponent of numeric literal"},
      {R"({"u":-})", "invalid character '}' in numeric literal"},
      {R"({"u":+1})", "invalid character '+' looking for beginning of value"},
      {R"({"u":tru})", "invalid character '}' in literal true (expecting 'e')"},
      {R"({"u":nul1})", "invalid character '1' in literal null (expecting 'l')"},
      {R"({"u":"\x"})", "invalid character 'x' in string escape code"},
      {R"({"u":"\u12g4"})", R"(invalid character 'g' in \u hexadecimal character escape)"},
      {std::string("{\"u\":\"a\nb\"}"), R"(invalid character '\n' in string literal)"},
      {std::string("{\"u\":\"a\0b\"}", 11), R"(invalid character '\x00' in string literal)"},
      {"{\"u\":\xFF}", "invalid character '\xC3\xBF' looking for beginning of value"},
      {"\xEF\xBB\xBF{}", "invalid character '\xC3\xAF' looking for beginning of value"},
      // A NUL byte is an invalid character wherever it stands, like any other control character.
      {"\x01{}", R"(invalid character '\x01' looking for beginning of value)"},
      {std::string("\0{}", 3), R"(invalid character '\x00' looking for beginning of value)"},
      {std::string(" \0", 2), R"(invalid character '\x00' looking for beginning of value)"},
      {std::string("{\"name\":\0}", 10), R"(invalid character '\x00' looking for beginning of value)"},
      {std::string("{\"u\":[\0]}", 9), R"(invalid character '\x00' looking for beginning of value)"},
      {std::string("{\0}", 3), R"(invalid character '\x00' looking for beginning of object key string)"},
      {std::string("{\"name\"\0:1}", 11), R"(invalid character '\x00' after object key)"},
      {std::string("{}\0", 3), R"(invalid character '\x00' after top-level value)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ReadError<Process>(c.json), c.want);
  }
}

// The pid in these documents has the wrong type and comes before the broken syntax. Reporting the
// syntax error all the same means that the first fault in the text does not decide the message.
TEST(JsonRead, SyntaxErrorsComeFirstAndLeaveTheRecordAsItWas) {
  // A type error early in a document that is not JSON further on: the syntax error is reported.
  EXPECT_EQ(ReadError<Process>(R"({"pid":"x","name":)"), "unexpected end of JSON input");
  EXPECT_EQ(ReadError<Process>(R"({"pid":"x"} x)"), "invalid character 'x' after top-level value");
  // Values that differ from those in the next document, so that anything stored from it would
  // show.
  Process p{.Name = "before", .Pid = 4};
  // Name and pid are complete and valid by the time this document breaks off, yet neither may be
  // left in the record.
  EXPECT_TRUE(p.UnmarshalJSON(R"({"name":"after","pid":5,"status":)"));
  EXPECT_EQ(p.Name, "before");
  EXPECT_EQ(p.Pid, 4);
  // A type error in a document that is JSON keeps what was read before it.
  EXPECT_EQ(p.UnmarshalJSON(R"({"name":"after","pid":"x"})").message(),
            "json: cannot unmarshal string into field Process.pid of type int32");
  EXPECT_EQ(p.Name, "after");
}

// A failed read leaves a record deeply as it was, the records it references included: a copy of the
// record, which shares them, is not changed through them either.
TEST(JsonRead, FailedReadsLeaveReferencedRecordsAsTheyWere) {
  // Builds a window with one time range for all days, new at each call. Records that hold one
  // refer to it through a shared pointer, so two calls give two separate windows, where copying a
  // record would give one window seen from both.
  const auto subdue = [](std::string begin) {
    auto when = std::make_shared<TimeWindowWhen>();
    when->Days.All = {std::make_shared<TimeWindowTimeRange>(TimeWindowTimeRange{.Begin = std::move(begin), .End = "2:00 AM"})};
    return when;
  };
  // The first argument makes the record instead of passing one, so each call yields referenced
  // records of its own. The document would change the interval, the window, the proxy requests and
  // the output, and so reaches both plain members and the records behind pointers.
  testing::ExpectFailedReadsChangeNothing(
      [&] {
        Check c{.Interval = 10, .Output = "old"};
        c.Subdue = subdue("1:00 AM");
        c.ProxyRequests = std::make_shared<ProxyRequests>(ProxyRequests{.EntityAttributes = {"old"}});
        return c;
      },
      R"({"interval":20,"subdue":{"days":{"all":[{"begin":"3:00 PM","end":"4:00 PM"}],"monday":[]}},)"
      R"("proxy_requests":{"entity_attributes":["new"],"splay":true},"output":"new"})");
  // The window hangs two references deep, from the request to its config and from there to the
  // subdue. A protection that covers just the first level would let the new begin time through.
  testing::ExpectFailedReadsChangeNothing(
      [&] {
        CheckRequest r{.Issued = 1};
        r.Config = std::make_shared<CheckConfig>(CheckConfig{.Interval = 10});
        r.Config->Subdue = subdue("1:00 AM");
        return r;
      },
      R"({"config":{"interval":20,"subdue":{"days":{"all":[{"begin":"3:00 PM"}]}}},"issued":2})");
  // The smallest case, a single reference with plain members behind it. Type is changed after the
  // socket in the document, so members on both sides of the pointer are involved.
  testing::ExpectFailedReadsChangeNothing(
      [] {
        Handler h{.Type = "tcp"};
        h.Socket = std::make_shared<HandlerSocket>(HandlerSocket{.Host = "old", .Port = 1});
        return h;
      },
      R"({"socket":{"host":"new","port":2},"type":"udp"})");
}

struct Case2 {
  std::string json;
};

TEST(JsonRead, SkippedValuesMayHoldAnyJson) {
  const std::string nested = [] {
    // 9,999 arrays inside the top-level object: 10,000 levels in all, the most the platform reads.
    return R"({"name":"x","unknown":)" + std::string(9999, '[') + std::string(9999, ']') + "}";
  }();
  // Each document is valid and carries the name "x" beside an undeclared key. Numbers such as
  // 1e400, or 18446744073709551616, which is 2 to the 64th, fit no member type but are fine here,
  // because a skipped number is checked for its form and not for its range. The row with \xE9 is
  // joined from three literals, as a raw string has no hex escapes.
  const Case2 accepted[] = {
      {R"({"unknown":1e400,"name":"x"})"},
      {R"({"unknown":-1e400,"name":"x"})"},
      {R"({"unknown":18446744073709551616,"name":"x"})"},
      {R"({"unknown":-123456789012345678901234567890.5e-99999,"name":"x"})"},
      {R"({"unknown":[{"a":[1,2,{"b":null}],"c":"\u00e9"},true,false,null],"name":"x"})"},
      {R"({"unknown":{"":{},"x":[]},"name":"x"})"},
      {R"({"unknown":"caf)" "\xE9" R"(","name":"x"})"},
      {nested},
      {[] {
         std::string objects;
         // 4,999 objects inside the top-level one make 5,000 levels, so objects are skipped at
         // depth and not just arrays.
         for (int i = 0; i < 4999; ++i) objects += R"({"a":)";
         return R"({"unknown":)" + objects + "0" + std::string(4999, '}') + R"(,"name":"x"})";
       }()},
  };
  for (const Case2& c : accepted) {
    SCOPED_TRACE(c.json.substr(0, 60));
    Process p;
    const Error e = p.UnmarshalJSON(c.json);
    EXPECT_FALSE(e) << e.message();
    // In nearly all the rows the name stands behind the skipped value, so finding it proves that
    // skipping stopped at the right character.
    EXPECT_EQ(p.Name, "x");
  }
  // One array more than in nested above: with the object around them that makes 10,001 levels, the
  // first depth to be refused.
  EXPECT_EQ(ReadError<Process>(R"({"unknown":)" + std::string(10000, '[') + std::string(10000, ']') + "}"),
            "exceeded max depth");
  // None of these brackets is closed, yet the message is about depth and not about the end of
  // input, since the limit is met long before the text runs out.
  EXPECT_EQ(ReadError<Process>(std::string(1 << 20, '[')), "exceeded max depth");
}

TEST(JsonRead, DeclaredMembersRefuseNumbersOutOfTheirRange) {
  struct Case {
    std::string json;
    std::string want;
  };
  // The message repeats the number as the document spells it, followed by the record, the key and
  // the member's type. The integer rows show that the spelling alone can be the reason: 1e0 and
  // -0.0 are whole values, but an int32 does not take a fraction or an exponent.
  const Case cases[] = {
      {R"({"cpu_percent":1e400})", "json: cannot unmarshal number 1e400 into field Process.cpu_percent of type float64"},
      {R"({"cpu_percent":-1e309})",
       "json: cannot unmarshal number -1e309 into field Process.cpu_percent of type float64"},
      {R"({"memory_percent":3.5e38})",
       "json: cannot unmarshal number 3.5e38 into field Process.memory_percent of type float32"},
      {R"({"created":18446744073709551616})",
       "json: cannot unmarshal number 18446744073709551616 into field Process.created of type int64"},
      {R"({"created":-9223372036854775809})",
       "json: cannot unmarshal number -9223372036854775809 into field Process.created of type int64"},
      {R"({"pid":1e0})", "json: cannot unmarshal number 1e0 into field Process.pid of type int32"},
      {R"({"pid":-0.0})", "json: cannot unmarshal number -0.0 into field Process.pid of type int32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ReadError<Process>(c.json), c.want);
  }
  // An unsigned member refuses the minus sign even on zero, while the signed pid below takes -0 as
  // 0. The field is named after Hook, the record being read, although timeout is a member of the
  // embedded HookConfig.
  EXPECT_EQ(ReadError<Hook>(R"({"timeout":-0})"), "json: cannot unmarshal number -0 into field Hook.timeout of type uint32");
  // At the edges of the range, and below the smallest magnitude, numbers are taken.
  const Process p = Read<Process>(
      R"({"created":-9223372036854775808,"pid":-2147483648,"ppid":2147483647,"cpu_percent":1e-400,)"
      R"("memory_percent":1e-50})");
  EXPECT_EQ(p.Created, INT64_MIN);
  EXPECT_EQ(p.Pid, INT32_MIN);
  EXPECT_EQ(p.Ppid, INT32_MAX);
  // Too small is not an error, unlike too large: 1e-400 lies below the smallest double and is
  // taken as zero, as 1e-50 is for a float.
  EXPECT_EQ(p.CpuPercent, 0.0);
  EXPECT_EQ(p.MemoryPercent, 0.0f);
  EXPECT_EQ(Read<Process>(R"({"pid":-0})").Pid, 0);
  EXPECT_EQ(Read<Process>(R"({"cpu_percent":0.1})").CpuPercent, 0.1);
  EXPECT_EQ(Read<Process>(R"({"memory_percent":0.1})").MemoryPercent, 0.1f);
  // float32 values are rounded once, from the decimal text: 16777217 lies halfway between two floats.
  EXPECT_EQ(Read<Process>(R"({"memory_percent":16777217.000001})").MemoryPercent, 16777218.0f);
}

TEST(JsonRead, KeysFoldAsThePlatformFoldsThem) {
  // C5 BF is the UTF-8 form of U+017F, the long s. It is a two-byte letter matching a one-byte
  // one, so keys cannot be told apart by their length before folding.
  EXPECT_EQ(Read<Process>("{\"\xC5\xBFtatus\":\"up\"}").Status, "up");  // long s folds to s
  EXPECT_EQ(Read<TypeMeta>("{\"type\":\"t\"}").Type, "t");
  EXPECT_EQ(Read<Metrics>("{\"handlers\":[\"a\"]}").Handlers.size(), 1u);
  // The accented letter makes this an unknown key. It is skipped without an error, and the name
  // stays empty.
  EXPECT_EQ(Read<MetricTag>("{\"N\xC3\xA1me\":\"x\"}").Name, "");  // other letters do not fold
  // All three spellings match pid, and an exact match gets no preference: the exact key stands in
  // the middle with 2, but the 3 that follows replaces it.
  const Process p = Read<Process>(R"({"PID":1,"pid":2,"Pid":3})");
  EXPECT_EQ(p.Pid, 3);  // keys are read in order, the last one wins
}

}  // namespace
}  // namespace korvo::core::v2
