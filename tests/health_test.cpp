// Cluster health reports: their JSON form, with the member ID's hexadecimal form filled in by
// the writer of a member's health.
#include "korvo/api/core/v2/health.pb.h"
#include "tests/helpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace korvo::core::v2 {
namespace {

using testing::Json;
using testing::Read;

// A hex field left empty is written as the ID in lower-case digits without leading zeros, so 10
// gives "a" and 0 gives "0". A text already in the field goes out unchanged, as "x" beside 10
// shows.
TEST(ClusterHealth, WriterFillsInTheHexadecimalMemberID) {
  struct Case {
    ClusterHealth health;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{.MemberID = 10}, R"({"MemberID":10,"MemberIDHex":"a","Name":"","Err":"","Healthy":false})"},
      {{}, R"({"MemberID":0,"MemberIDHex":"0","Name":"","Err":"","Healthy":false})"},
      {{.MemberID = std::numeric_limits<uint64_t>::max()},
       R"({"MemberID":18446744073709551615,"MemberIDHex":"ffffffffffffffff","Name":"","Err":"","Healthy":false})"},
      {{.MemberID = 0x8e9e05c52164694d, .Name = "node-1", .Healthy = true},
       R"({"MemberID":10276657743932975437,"MemberIDHex":"8e9e05c52164694d","Name":"node-1","Err":"","Healthy":true})"},
      {{.MemberID = 10, .MemberIDHex = "x"}, R"({"MemberID":10,"MemberIDHex":"x","Name":"","Err":"","Healthy":false})"},
      {{.MemberID = 10, .Name = "<b>", .Err = "a & b"},
       R"({"MemberID":10,"MemberIDHex":"a","Name":"\u003cb\u003e","Err":"a \u0026 b","Healthy":false})"},
  };
  for (const Case& c : cases) {
    const std::string hex_before = c.health.MemberIDHex;
    EXPECT_EQ(Json(c.health), c.json);
    EXPECT_EQ(c.health.MemberIDHex, hex_before);  // the caller's record is not changed
  }
}

// Keys match in any mix of case. "zz" is no hexadecimal number and does not fit the ID 10, yet it
// is kept: the reader neither checks the field nor derives it, and without the key it stays empty.
TEST(ClusterHealth, ReaderTakesTheHexadecimalIDAsItIs) {
  const auto read = Read<ClusterHealth>(R"({"memberid":10,"memberidhex":"zz","NAME":"n","healthy":true})");
  EXPECT_EQ(read.MemberID, 10u);
  EXPECT_EQ(read.MemberIDHex, "zz");
  EXPECT_EQ(read.Name, "n");
  EXPECT_TRUE(read.Healthy);
  EXPECT_EQ(Read<ClusterHealth>(R"({"MemberID":10})").MemberIDHex, "");
  EXPECT_EQ(Read<ClusterHealth>(R"({"MemberID":18446744073709551615})").MemberID,
            std::numeric_limits<uint64_t>::max());
  // Each input has one fault: below the range, one past its top, a fraction, a quoted number, a
  // number for a bool, an array for the object. A new record per input keeps an earlier read from
  // affecting the next.
  for (const char* bad : {R"({"MemberID":-1})", R"({"MemberID":18446744073709551616})", R"({"MemberID":1.5})",
                          R"({"MemberID":"10"})", R"({"Healthy":1})", "[]"}) {
    ClusterHealth health;
    EXPECT_FALSE(health.UnmarshalJSON(bad).message().empty()) << bad;
  }
}

TEST(HealthResponse, Json) {
  struct Case {
    const char* what;
    HealthResponse response;
    std::string json;
  };
  HealthResponse full;
  full.Alarms.push_back(std::make_shared<AlarmMember>(AlarmMember{.MemberID = 5, .Alarm = 1}));
  // An alarm member with zero values still takes its place in the list, as {}.
  full.Alarms.push_back(std::make_shared<AlarmMember>());
  full.ClusterHealth.push_back(std::make_shared<ClusterHealth>(ClusterHealth{.MemberID = 255, .Healthy = true}));
  // A null entry is written as null and keeps its position.
  full.ClusterHealth.push_back(nullptr);
  full.Header = std::make_shared<ResponseHeader>(
      ResponseHeader{.ClusterID = 1, .MemberID = 2, .RaftTerm = 3, .Revision = -4});
  full.PostgresHealth.push_back(std::make_shared<PostgresHealth>(PostgresHealth{.Name = "db", .Active = true}));
  // kEmpty makes a list present without elements, which writes [] where a default list writes
  // null. PostgresHealth is the exception: its key is left out in both states.
  HealthResponse empty_lists;
  empty_lists.Alarms = kEmpty;
  empty_lists.ClusterHealth = kEmpty;
  empty_lists.PostgresHealth = kEmpty;
  empty_lists.Header = std::make_shared<ResponseHeader>();
  // One null entry is enough to make the PostgresHealth key appear, since the list is then no
  // longer empty.
  HealthResponse absent_entry;
  absent_entry.ClusterHealth.push_back(nullptr);
  absent_entry.PostgresHealth.push_back(nullptr);

  const std::vector<Case> cases = {
      {"nothing", {}, R"({"Alarms":null,"ClusterHealth":null,"Header":null})"},
      {"empty lists", empty_lists, R"({"Alarms":[],"ClusterHealth":[],"Header":{}})"},
      {"absent entries", absent_entry, R"({"Alarms":null,"ClusterHealth":[null],"Header":null,"PostgresHealth":[null]})"},
      {"everything", full,
       R"({"Alarms":[{"memberID":5,"alarm":1},{}],)"
       R"("ClusterHealth":[{"MemberID":255,"MemberIDHex":"ff","Name":"","Err":"","Healthy":true},null],)"
       R"("Header":{"cluster_id":1,"member_id":2,"raft_term":3,"revision":-4},)"
       R"("PostgresHealth":[{"Name":"db","Active":true,"Healthy":false}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Json(c.response), c.json);
  }
  // Read back, the report writes the same text: the filled-in hex form is now the member's own.
  const std::string text = Json(full);
  const auto back = Read<HealthResponse>(text);
  EXPECT_EQ(Json(back), text);
  // Fatal on a wrong size, because the next lines index both entries; the null one counts too.
  ASSERT_EQ(back.ClusterHealth.size(), 2u);
  EXPECT_EQ(back.ClusterHealth[0]->MemberIDHex, "ff");
  EXPECT_EQ(back.ClusterHealth[1], nullptr);
}

// Two habits of writing zero values meet here: PostgresHealth and Version write every key, while
// AlarmMember and ResponseHeader leave zero fields out and shrink to {}.
TEST(HealthRecords, ZeroValuesAndKeys) {
  EXPECT_EQ(Json(PostgresHealth{}), R"({"Name":"","Active":false,"Healthy":false})");
  EXPECT_EQ(Json(Version{}), R"({"etcd":null,"korvo_backend":""})");
  // A pointer to an empty pair is not the same as no pair: it writes an object with two empty
  // strings instead of null.
  EXPECT_EQ(Json(Version{.Etcd = std::make_shared<VersionPair>()}),
            R"({"etcd":{"etcdserver":"","etcdcluster":""},"korvo_backend":""})");
  EXPECT_EQ(Json(Version{.Etcd = std::make_shared<VersionPair>(VersionPair{.Server = "3.5.9", .Cluster = "3.5.0"}),
                         .KorvoBackend = "6.1"}),
            R"({"etcd":{"etcdserver":"3.5.9","etcdcluster":"3.5.0"},"korvo_backend":"6.1"})");
  EXPECT_EQ(Json(AlarmMember{}), "{}");
  EXPECT_EQ(Json(ResponseHeader{}), "{}");
  EXPECT_EQ(Json(ResponseHeader{.Revision = 9}), R"({"revision":9})");

  const auto version = Read<Version>(R"({"ETCD":{"EtcdServer":"a","etcdcluster":"b"},"korvo_backend":"c"})");
  ASSERT_NE(version.Etcd, nullptr);
  EXPECT_EQ(version.Etcd->Server, "a");
  EXPECT_EQ(version.Etcd->Cluster, "b");
  EXPECT_EQ(version.KorvoBackend, "c");
  const auto header = Read<ResponseHeader>(R"({"cluster_id":18446744073709551615,"revision":-1})");
  EXPECT_EQ(header.ClusterID, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(header.Revision, -1);
  // 2147483648 is one above INT32_MAX; the reader must refuse it instead of wrapping it to a
  // negative value.
  AlarmMember alarm;
  EXPECT_FALSE(alarm.UnmarshalJSON(R"({"alarm":2147483648})").message().empty());
}

}  // namespace
}  // namespace korvo::core::v2
