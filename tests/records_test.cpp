// Ad hoc requests, keepalive records, metrics and Any: their operations and particular bytes; the
// JSON form of an absent record.
#include <gtest/gtest.h>

#include <cmath>

#include "korvo/api/core/v2/adhoc.h"
#include "korvo/api/core/v2/any.pb.h"
#include "korvo/api/core/v2/event.h"
#include "korvo/api/core/v2/keepalive.pb.h"
#include "korvo/api/core/v2/metrics.h"
#include "tests/helpers.h"

namespace korvo::core::v2 {
namespace {

using testing::Json;

// These tests fill records by hand or decode them from literal bytes, then compare Validate
// messages, URL paths, wire bytes and JSON text with fixed values. An error object is true when it
// holds a failure, so EXPECT_FALSE around Validate or Unmarshal expects success. Unmarshal adds to
// the record it is called on, so the steps within a test build on one another and their order
// matters.
TEST(AdhocRequest, OperationsAndForms) {
  AdhocRequest r;
  EXPECT_EQ(r.Validate().message(), "must provide check name");
  r.Subscriptions = {"linux"};
  r.Creator = "me";
  EXPECT_EQ(r.Validate().message(), "must provide check name");
  r.ObjectMeta.Name = "disk check";
  EXPECT_FALSE(r.Validate());  // an empty namespace is fine
  r.ObjectMeta.Namespace = "default";
  EXPECT_EQ(r.URIPath(), "/api/core/v2/namespaces/default/checks/disk%20check/execute");
  r.ObjectMeta = {.Name = "c1"};
  // An empty namespace leaves an empty segment, hence the double slash.
  EXPECT_EQ(r.URIPath(), "/api/core/v2/namespaces//checks/c1/execute");
  r.ObjectMeta.Name = "a/b";
  // The slash becomes %2F, so the name stays one path segment.
  EXPECT_EQ(r.URIPath(), "/api/core/v2/namespaces//checks/a%2Fb/execute");
  // SetNamespace has no effect on this type, so the namespace stays empty.
  r.SetNamespace("elsewhere");
  EXPECT_EQ(r.ObjectMeta.Namespace, "");
  EXPECT_EQ(r.StorePrefix(), "");
  EXPECT_EQ(r.RBACName(), "checks");

  AdhocRequest empty;
  // 2A is field 5 with wire type 2 (5 * 8 + 2 = 42), and 00 is its length: metadata is written
  // even when it is empty.
  EXPECT_EQ(empty.Marshal(), std::string("\x2A\x00", 2));
  EXPECT_EQ(Json(empty), R"({"metadata":{}})");
  // Field 1 is unknown to this type. Its bytes are kept and written back after the known fields,
  // and Subscriptions stays empty.
  ASSERT_FALSE(empty.Unmarshal(std::string("\x0A\x01\x78", 3)));
  EXPECT_EQ(empty.Marshal(), std::string("\x2A\x00\x0A\x01\x78", 5));
  EXPECT_TRUE(empty.Subscriptions.empty());
  EXPECT_EQ(AdhocRequest::GetCreator(nullptr), "");
}

TEST(KeepaliveRecord, Forms) {
  KeepaliveRecord k;
  EXPECT_EQ(k.Marshal(), std::string("\x0A\x00", 2));
  EXPECT_EQ(Json(k), R"({"metadata":{},"time":0})");
  k.Time = -1;
  // Tag 20 is field 4 as a varint. A negative number is sign-extended to 64 bits, which takes ten
  // bytes. A zero Time, as above, is left off the wire, though JSON still writes it.
  EXPECT_EQ(k.Marshal(), std::string("\x0A\x00\x20\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 13));

  KeepaliveRecord merged;  // two metadata fields read into one metadata
  ASSERT_FALSE(merged.Unmarshal(std::string("\x0A\x03\x0A\x01n\x0A\x03\x12\x01s\x10\x05", 12)));
  EXPECT_EQ(merged.GetName(), "n");
  EXPECT_EQ(merged.GetNamespace(), "s");
  EXPECT_EQ(merged.Marshal(), std::string("\x0A\x06\x0A\x01n\x12\x01s\x10\x05", 10));  // field 2 kept, after
  EXPECT_FALSE(merged.TestProto().Equal(merged));  // the copy has no unrecognised bytes
  merged.XXX_unrecognized.reset();
  EXPECT_TRUE(merged.TestProto().Equal(merged));
  // Tag 22 is field 4 with wire type 2, where Time needs a varint.
  EXPECT_EQ(merged.Unmarshal(std::string("\x22\x01\x00", 3)).message(), "proto: wrong wireType = 2 for field Time");
}

TEST(Any, Forms) {
  Any a{.TypeUrl = "x", .Value = std::string("\x01\x02", 2)};
  EXPECT_EQ(a.Marshal(), std::string("\x0A\x01\x78\x12\x02\x01\x02", 7));
  EXPECT_EQ(Json(a), R"({"type_url":"x","value":"AQI="})");
  Any empty;
  EXPECT_EQ(empty.Marshal(), "");
  EXPECT_EQ(Json(empty), "{}");
  // An explicit empty value is present in memory but equals an absent one, and neither is written.
  ASSERT_FALSE(empty.Unmarshal(std::string("\x12\x00", 2)));
  EXPECT_TRUE(empty.Value.has_value());
  EXPECT_TRUE(empty.Equal(Any{}));
  EXPECT_EQ(empty.Marshal(), "");
  // When field 2 occurs twice, the last one wins.
  ASSERT_FALSE(empty.Unmarshal(std::string("\x12\x01\x01\x12\x01\x02", 6)));
  EXPECT_EQ(*empty.Value, "\x02");
}

TEST(Metrics, ValidateAcceptsEveryRecord) {
  // Even a null point and a NaN value pass.
  const Metrics cases[] = {
      {},
      {.Handlers = {"", ""}},
      {.Points = {nullptr, std::make_shared<MetricPoint>(MetricPoint{.Value = std::nan("")})}},
  };
  for (const Metrics& m : cases) EXPECT_FALSE(m.Validate());
  EXPECT_FALSE(Metrics::Validate(nullptr));
}

TEST(AbsentRecords, AreWrittenAsNull) {
  // The pointer's static type selects the record type, which a bare nullptr could not do. A
  // failure returns its message, so it shows up in the comparison.
  const auto text = [](const auto* record) {
    const Result<std::string> json = MarshalJSON(record);
    return json.ok() ? *json : json.error().message();
  };
  EXPECT_EQ(text(static_cast<const Event*>(nullptr)), "null");
  EXPECT_EQ(text(static_cast<const Entity*>(nullptr)), "null");
  EXPECT_EQ(text(static_cast<const Metrics*>(nullptr)), "null");
  // A record that exists but is empty gives an object with null lists, not a bare null.
  const Metrics present;
  EXPECT_EQ(text(&present), R"({"handlers":null,"points":null})");
}

}  // namespace
}  // namespace korvo::core::v2
