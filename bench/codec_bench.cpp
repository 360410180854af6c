// Codec benchmarks of the event records.
//
//   wire_marshal / wire_unmarshal  ours against libprotobuf's generated C++ for the same schema files,
//                                  on the same bytes (the libprotobuf message is parsed from ours); the
//                                  unmarshal on the heap, on an arena, and on an arena with a kept block
//   json_decode                    ours against simdjson's DOM parse of the same bytes (the floor)
//   json_encode                    ours against libprotobuf's JSON printer
//   labels / points                two events of about 1 MB of JSON, one heavy in entity labels, one in
//                                  metric points: time per byte of the JSON codec must be alike
//   growth_*                       events of about 1 KB, 100 KB and 10 MB (and 100 MB for the wire
//                                  form): time per byte must stay flat (floors alongside, for reference)
//   event_keys                     events of 10^4, 10^5 and 10^6 top-level keys that no member declares,
//                                  read in one pass or (with an ID and a repeated key) from the map of
//                                  their keys, or as many repeats of "entity": time per key must stay flat
//   peak memory                    after the table: the peak resident memory a decode adds, per input
//                                  byte, measured in a child process for each 10 MB event
//
// Every benchmark reports bytes_per_second and time_per_byte (the key rows items_per_second and
// time_per_key as well); a summary of the ratios follows the table.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/api/core/v2/event.h"
#include "protobuf_event.h"

namespace {

namespace v2 = korvo::core::v2;

constexpr int64_t kNow = 1765950000;

// A multi-line check output of about `size` bytes, as a disk check prints it.
std::string CheckOutput(size_t size) {
  std::string out = "CheckDisk OK: all mounts below the warning threshold\n";
  for (int i = 0; out.size() < size; ++i) {
    out += "/srv/volume" + std::to_string(i) + " " + std::to_string(20 + i % 60) +
           "% used (41.2 GiB of 98.0 GiB), inodes " + std::to_string(3 + i % 17) + "% used\n";
  }
  out.resize(size);
  return out;
}

v2::Ref<v2::Hook> MakeHook(const std::string& name, std::string output) {
  auto hook = std::make_shared<v2::Hook>();
  hook->HookConfig.ObjectMeta.Name = name;
  hook->HookConfig.ObjectMeta.Namespace = "default";
  hook->HookConfig.Command = "/usr/local/bin/" + name + " --verbose";
  hook->HookConfig.Timeout = 30;
  hook->HookConfig.RuntimeAssets.push_back("korvo-plugins-diag");
  hook->Duration = 0.231;
  hook->Executed = kNow - 1;
  hook->Issued = kNow - 2;
  hook->Output = std::move(output);
  hook->Status = 0;
  return hook;
}

v2::Ref<v2::MetricPoint> MakePoint(int i) {
  auto point = std::make_shared<v2::MetricPoint>();
  point->Name = "disk.volume" + std::to_string(i) + ".used_percent";
  point->Value = 20.0 + (i % 600) / 10.0;
  point->Timestamp = kNow - 2;
  for (const char* tag : {"mount", "device"}) {
    auto t = std::make_shared<v2::MetricTag>();
    t->Name = tag;
    t->Value = std::string(tag[0] == 'm' ? "/srv/volume" : "/dev/vd") + std::to_string(i);
    point->Tags.push_back(std::move(t));
  }
  return point;
}

std::shared_ptr<v2::Entity> MakeEntity(int labels) {
  auto entity = std::make_shared<v2::Entity>();
  entity->EntityClass = "agent";
  v2::System& sys = entity->System;
  sys.Hostname = "web-01.eu-west.example.internal";
  sys.OS = "linux";
  sys.Platform = "debian";
  sys.PlatformFamily = "debian";
  sys.PlatformVersion = "12.8";
  sys.Arch = "amd64";
  sys.LibCType = "glibc";
  sys.VMSystem = "kvm";
  sys.VMRole = "guest";
  sys.CloudProvider = "";
  sys.FloatType = "hard";
  v2::NetworkInterface lo{.Name = "lo", .MAC = "", .Addresses = {"127.0.0.1/8", "::1/128"}};
  v2::NetworkInterface eth{.Name = "eth0",
                           .MAC = "52:54:00:12:34:56",
                           .Addresses = {"10.0.0.12/24", "fe80::5054:ff:fe12:3456/64"}};
  sys.Network.Interfaces.push_back(std::move(lo));
  sys.Network.Interfaces.push_back(std::move(eth));
  entity->Subscriptions = {"linux", "web", "eu-west", "entity:web-01"};
  entity->LastSeen = kNow - 10;
  entity->User = "agent";
  entity->ObjectMeta.Name = "web-01";
  entity->ObjectMeta.Namespace = "default";
  for (int i = 0; i < labels; ++i)
    entity->ObjectMeta.Labels["label_" + std::to_string(i)] = "value-" + std::to_string(i * 7919);
  entity->KorvoAgentVersion = "6.11.0";
  return entity;
}

std::shared_ptr<v2::Check> MakeCheck(size_t output, int history, int hooks) {
  auto check = std::make_shared<v2::Check>();
  check->Command = "check-disk-usage -w 80 -c 90 --include-inodes";
  check->Handlers = {"slack", "pagerduty"};
  check->Interval = 60;
  check->Publish = true;
  check->Subscriptions = {"linux"};
  check->Timeout = 10;
  check->Duration = 0.105;
  check->Executed = kNow - 2;
  check->Issued = kNow - 3;
  check->Output = CheckOutput(output);
  check->State = "passing";
  check->Status = 0;
  check->TotalStateChange = 7;
  check->LastOK = kNow - 2;
  check->Occurrences = 42;
  check->OccurrencesWatermark = 42;
  for (int i = 0; i < history; ++i)
    check->History.push_back(
        v2::CheckHistory{.Status = (i % 7 == 3) ? 1u : 0u, .Executed = kNow - 60 * (history - i)});
  if (hooks > 0) {
    v2::HookList list;
    list.Type = "non-zero";
    for (int i = 0; i < hooks; ++i) list.Hooks.push_back("diag-" + std::to_string(i));
    check->CheckHooks.push_back(std::move(list));
  }
  for (int i = 0; i < hooks; ++i)
    check->Hooks.push_back(MakeHook("diag-" + std::to_string(i), CheckOutput(200)));
  check->OutputMetricFormat = "nagios_perfdata";
  check->OutputMetricHandlers = {"influxdb"};
  check->ObjectMeta.Name = "disk";
  check->ObjectMeta.Namespace = "default";
  return check;
}

v2::Event MakeEvent(int labels, size_t output, int history, int hooks, int points) {
  v2::Event event;
  event.Timestamp = kNow;
  event.Entity = MakeEntity(labels);
  event.Check = MakeCheck(output, history, hooks);
  event.Metrics = std::make_shared<v2::Metrics>();
  event.Metrics->Handlers = {"influxdb"};
  for (int i = 0; i < points; ++i) event.Metrics->Points.push_back(MakePoint(i));
  event.ObjectMeta.Namespace = "default";
  event.ID = std::string("\x6b\xa7\xb8\x10\x9d\xad\x11\xd1\x80\xb4\x00\xc0\x4f\xd4\x30\xc8", 16);
  return event;
}

// The realistic event: entity with system facts and 20 labels, a check with 1 KB of output,
// 21 history entries and hooks, and `points` metric points.
v2::Event RealisticEvent(int points) { return MakeEvent(20, 1024, 21, 2, points); }

std::string Json(const v2::Event& event) {
  korvo::Result<std::string> out = event.MarshalJSON();
  if (!out.ok()) {
    std::fprintf(stderr, "MarshalJSON: %s\n", out.error().message().c_str());
    std::exit(1);
  }
  return std::move(out).value();
}

// The growth family: a lean entity and check (about 1 KB of JSON alone), then metric points until the
// chosen form of the event (wire or JSON) is about `target` bytes long. Points are what grows in an event.
v2::Event LeanEvent(int points) {
  v2::Event event = MakeEvent(0, 64, 0, 0, points);
  event.Entity->System = {};
  event.Entity->System.Hostname = "web-01";
  event.Entity->Subscriptions.reset();
  event.Check->OutputMetricHandlers.reset();
  return event;
}

// The lean event with `n` entity labels in place of points.
v2::Event LabelledEvent(int n) {
  v2::Event event = LeanEvent(0);
  event.Entity = MakeEntity(n);
  event.Entity->System = {};
  event.Entity->System.Hostname = "web-01";
  return event;
}

// The event of `make(n)` whose chosen form (wire or JSON) is about `target` bytes long.
template <class Make>
v2::Event Sized(Make make, size_t target, bool json) {
  auto size = [json](const v2::Event& e) { return json ? Json(e).size() : e.Size(); };
  const size_t base = size(make(0));
  const size_t per_item = (size(make(1000)) - base) / 1000;
  const int n = target > base ? static_cast<int>((target - base + per_item / 2) / per_item) : 0;
  return make(n);
}

v2::Event SizedEvent(size_t target, bool json) { return Sized(LeanEvent, target, json); }

// Sets bytes_per_second and time_per_byte (CPU seconds per byte handled, shown with an SI prefix:
// "3.9n" is 3.9 ns a byte).
void Count(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["time_per_byte"] =
      benchmark::Counter(static_cast<double>(bytes),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The same per top-level key: items_per_second and time_per_key.
void CountKeys(benchmark::State& state, size_t keys) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys));
  state.counters["time_per_key"] =
      benchmark::Counter(static_cast<double>(keys),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["keys"] = static_cast<double>(keys);
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// One event in every form the benchmarks need, checked once before timing.
struct Sample {
  v2::Event event;
  std::string wire;
  std::string json;  // empty for the wire-only samples
};

Sample Prepare(v2::Event event, const char* label, bool with_json = true) {
  Sample s{std::move(event), {}, {}};
  s.wire = s.event.Marshal();
  v2::Event back;
  if (korvo::Error e = back.Unmarshal(s.wire)) Fail(std::string(label) + ": Unmarshal: " + e.message());
  if (!back.Equal(s.event)) Fail(std::string(label) + ": wire round trip differs");
  bench::ProtobufEvent pb;
  if (!pb.Parse(s.wire)) Fail(std::string(label) + ": libprotobuf cannot parse our bytes");
  if (pb.SerializeDeterministic() != s.wire)
    Fail(std::string(label) + ": libprotobuf writes other bytes than ours");
  if (with_json) {
    s.json = Json(s.event);
    v2::Event from_json;
    if (korvo::Error e = from_json.UnmarshalJSON(s.json))
      Fail(std::string(label) + ": UnmarshalJSON: " + e.message());
    if (pb.ToJson().empty()) Fail(std::string(label) + ": libprotobuf cannot print JSON");
  }
  return s;
}

// A sample made on its first use, so that a filtered run prepares only what it times.
class LazySample {
 public:
  explicit LazySample(std::function<Sample()> make) : make_(std::move(make)) {}
  const Sample& get() {
    if (!sample_) sample_ = make_();
    return *sample_;
  }
  bool made() const { return sample_.has_value(); }

 private:
  std::function<Sample()> make_;
  std::optional<Sample> sample_;
};

// An event of `n` top-level keys, in one of three ways:
// - one_pass: a timestamp and `n` keys that no member declares ("k0":0, "k1":1, ...), read in one pass;
// - map: the same, then an ID and the timestamp again, so that the event is read from the map of its
//   keys, as an event with an ID and a repeated key is;
// - repeated: an entity of 1,000 labels, then "entity" again `n` times, each time with its class:
//   every occurrence is read into the one entity, which must not be copied again each time.
std::string KeysEvent(int n, std::string_view way) {
  std::string json = R"({"timestamp":1)";
  if (way == "repeated") {
    json += R"(,"entity":{"metadata":{"labels":{)";
    for (int i = 0; i < 1000; ++i) json += (i ? ",\"l" : "\"l") + std::to_string(i) + "\":\"v\"";
    json += "}}}";
    for (int i = 0; i < n; ++i) json += R"(,"entity":{"entity_class":"c)" + std::to_string(i % 10) + "\"}";
  } else {
    for (int i = 0; i < n; ++i) json += ",\"k" + std::to_string(i) + "\":" + std::to_string(i % 10);
  }
  if (way == "map") json += R"(,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","timestamp":2)";
  json += '}';
  v2::Event e;
  if (korvo::Error err = e.UnmarshalJSON(json)) Fail("event_keys: UnmarshalJSON: " + err.message());
  if (e.Timestamp != (way == "map" ? 2 : 1)) Fail("event_keys: the timestamp read is not the last one");
  if (way == "repeated" && (!e.Entity || e.Entity->ObjectMeta.Labels.size() != 1000))
    Fail("event_keys: the repeated entity lost its labels");
  return json;
}

// The floor of JSON decoding: simdjson's DOM parse alone, of input padded beforehand, with one parser
// kept between documents as simdjson advises.
void ParseFloor(benchmark::State& st, const std::string& json) {
  const simdjson::padded_string padded(json);
  simdjson::dom::parser parser;
  for (auto _ : st) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  Count(st, json.size());
}

// The DOM parse as one call of UnmarshalJSON makes it: a new parser for the document, and the
// unpadded input copied into a padded buffer.
void ParseNewParser(benchmark::State& st, std::string_view json) {
  for (auto _ : st) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(json.data(), json.size(), true).get(root)) st.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  Count(st, json.size());
}

using Body = std::function<void(benchmark::State&)>;

void Register(const std::string& name, Body body) {
  benchmark::RegisterBenchmark(name.c_str(), [body = std::move(body)](benchmark::State& st) { body(st); });
}

void RegisterWire(const std::string& label, LazySample& ls) {
  Register("wire_marshal/ours/" + label, [&ls](benchmark::State& st) {
    const Sample& s = ls.get();
    for (auto _ : st) benchmark::DoNotOptimize(s.event.Marshal());
    Count(st, s.wire.size());
  });
  // The reuse path of a caller that keeps its buffer: Size, then MarshalToSizedBuffer.
  Register("wire_marshal/ours_sized_buffer/" + label, [&ls](benchmark::State& st) {
    const Sample& s = ls.get();
    std::vector<uint8_t> buffer;
    for (auto _ : st) {
      buffer.resize(s.event.Size());
      if (!s.event.MarshalToSizedBuffer(buffer).ok()) st.SkipWithError("MarshalToSizedBuffer failed");
      benchmark::DoNotOptimize(buffer.data());
    }
    Count(st, s.wire.size());
  });
  Register("wire_marshal/libprotobuf/" + label, [&ls](benchmark::State& st) {
    const Sample& s = ls.get();
    bench::ProtobufEvent pb;
    pb.Parse(s.wire);
    for (auto _ : st) benchmark::DoNotOptimize(pb.Serialize());
    Count(st, s.wire.size());
  });
  Register("wire_unmarshal/ours/" + label, [&ls](benchmark::State& st) {
    const Sample& s = ls.get();
    for (auto _ : st) {
      v2::Event e;
      if (e.Unmarshal(s.wire)) st.SkipWithError("Unmarshal failed");
      benchmark::DoNotOptimize(e);
    }
    Count(st, s.wire.size());
  });
  Register("wire_unmarshal/libprotobuf/" + label, [&ls](benchmark::State& st) {
    const Sample& s = ls.get();
    for (auto _ : st) {
      bench::ProtobufEvent pb;
      if (!pb.Parse(s.wire)) st.SkipWithError("ParseFromArray failed");
      benchmark::DoNotOptimize(pb);
    }
    Count(st, s.wire.size());
  });
  Register("wire_unmarshal/libprotobuf_arena/" + label, [&ls](benchmark::State& st) {
    const Sample& s = ls.get();
    for (auto _ : st)
      if (!bench::ProtobufEvent::ParseOnArena(s.wire)) st.SkipWithError("ParseFromArray failed");
    Count(st, s.wire.size());
  });
  Register("wire_unmarshal/libprotobuf_arena_block/" + label, [&ls](benchmark::State& st) {
    const Sample& s = ls.get();
    // The block holds all that a parse of this event takes, so that the arena asks for no more.
    size_t space = 0;
    bench::ProtobufEvent::ParseOnArena(s.wire, nullptr, &space);
    std::string block(space + 4096, '\0');
    for (auto _ : st)
      if (!bench::ProtobufEvent::ParseOnArena(s.wire, &block)) st.SkipWithError("ParseFromArray failed");
    Count(st, s.wire.size());
  });
}

void RegisterJson(const std::string& label, LazySample& ls) {
  Register("json_decode/ours/" + label, [&ls](benchmark::State& st) {
    const Sample& s = ls.get();
    for (auto _ : st) {
      v2::Event e;
      if (e.UnmarshalJSON(s.json)) st.SkipWithError("UnmarshalJSON failed");
      benchmark::DoNotOptimize(e);
    }
    Count(st, s.json.size());
  });
  Register("json_decode/simdjson_dom/" + label, [&ls](benchmark::State& st) { ParseFloor(st, ls.get().json); });
  Register("json_decode/simdjson_dom_new_parser/" + label,
           [&ls](benchmark::State& st) { ParseNewParser(st, ls.get().json); });
  Register("json_encode/ours/" + label, [&ls](benchmark::State& st) {
    const Sample& s = ls.get();
    for (auto _ : st) {
      korvo::Result<std::string> out = s.event.MarshalJSON();
      if (!out.ok()) st.SkipWithError("MarshalJSON failed");
      benchmark::DoNotOptimize(out);
    }
    Count(st, s.json.size());
  });
  // libprotobuf's printer writes its own JSON mapping (other key names, 64-bit integers quoted), of
  // about the same length; the time is per event, the bytes counted are ours.
  Register("json_encode/libprotobuf/" + label, [&ls](benchmark::State& st) {
    const Sample& s = ls.get();
    bench::ProtobufEvent pb;
    pb.Parse(s.wire);
    for (auto _ : st) benchmark::DoNotOptimize(pb.ToJson());
    Count(st, s.json.size());
  });
}

// The peak resident memory that `work` adds, in bytes. It runs in a child process, after the heap's
// free memory has been given back and the peak reset to the resident size of the moment.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string_view(field).size() + 1);
  return -1;
}

long PeakAdded(const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmHWM:");
    work();
    const long added = (StatusKb("VmHWM:") - before) * 1024;
    (void)!write(fds[1], &added, sizeof added);
    _exit(0);
  }
  close(fds[1]);
  long added = -1;
  if (pid < 0 || read(fds[0], &added, sizeof added) != sizeof added) added = -1;
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return added;
}

void PrintPeakMemory(const Sample& wire, const Sample& json) {
  const auto line = [](const char* what, size_t input, const std::function<void()>& work) {
    const long added = PeakAdded(work);
    std::printf("  %-40s %8.1f MB added   %5.2f bytes per input byte\n", what, added / 1e6,
                static_cast<double>(added) / static_cast<double>(input));
  };
  std::printf("\nPeak memory a decode adds (one decode in a child process; input already in memory):\n");
  line("wire unmarshal, ours", wire.wire.size(), [&] {
    v2::Event e;
    if (e.Unmarshal(wire.wire)) std::exit(1);
  });
  line("wire unmarshal, libprotobuf", wire.wire.size(), [&] {
    bench::ProtobufEvent pb;
    if (!pb.Parse(wire.wire)) std::exit(1);
  });
  line("wire unmarshal, libprotobuf on an arena", wire.wire.size(), [&] {
    if (!bench::ProtobufEvent::ParseOnArena(wire.wire)) std::exit(1);
  });
  line("JSON decode, ours", json.json.size(), [&] {
    v2::Event e;
    if (e.UnmarshalJSON(json.json)) std::exit(1);
  });
  line("JSON, simdjson DOM parse (new parser)", json.json.size(), [&] {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(json.json.data(), json.json.size(), true).get(root)) std::exit(1);
  });
}

// Prints the console table and keeps each run's CPU time per iteration for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // The median of the repetitions when there are several, else the single run.
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      const std::string name = r.run_name.str();
      if (r.error_occurred || (!median && (r.run_type != Run::RT_Iteration || medians_.count(name))))
        continue;
      if (median) medians_.insert(name);
      const auto count = [&r](const char* counter) {
        const auto it = r.counters.find(counter);
        return it == r.counters.end() ? 0 : it->second.value;
      };
      times_[name] = {r.GetAdjustedCPUTime(), count("bytes"), count("keys")};
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Time per iteration in the reporter's time unit (ns), or 0 when the benchmark did not run.
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second.cpu;
  }
  double NsPerByte(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() || it->second.bytes == 0 ? 0 : it->second.cpu / it->second.bytes;
  }
  double NsPerKey(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() || it->second.keys == 0 ? 0 : it->second.cpu / it->second.keys;
  }

 private:
  struct Timing {
    double cpu;  // CPU time per iteration
    double bytes, keys;
  };
  std::map<std::string, Timing> times_;
  std::set<std::string> medians_;
};

void PrintRatio(const SummaryReporter& rep, const std::string& what, const std::string& ours,
                const std::string& theirs, const char* theirs_label) {
  const double a = rep.Time(ours), b = rep.Time(theirs);
  if (a == 0 || b == 0) return;
  std::printf("  %-34s ours %10.1f us   %-18s %10.1f us   ratio %5.2fx\n", what.c_str(), a / 1e3,
              theirs_label, b / 1e3, a / b);
}

}  // namespace

int main(int argc, char** argv) {
  // Short runs after a warm-up (first touches of a parser's or allocator's memory are not the steady
  // state), five repetitions, medians in the summary. Later flags of the command line win over these.
  std::vector<char*> args(argv, argv + argc);
  static char min_time[] = "--benchmark_min_time=0.1";
  static char warm_up[] = "--benchmark_min_warmup_time=0.05";
  static char repetitions[] = "--benchmark_repetitions=5";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {min_time, warm_up, repetitions, aggregates});
  int n = static_cast<int>(args.size());

  using Sizes = std::vector<std::pair<std::string, size_t>>;
  const Sizes json_sizes = {{"1KB", 1 << 10}, {"100KB", 100 << 10}, {"10MB", 10 << 20}};
  Sizes wire_sizes = json_sizes;
  wire_sizes.emplace_back("100MB", 100 << 20);

  // Owned here for the program's life: the benchmarks refer to them.
  std::map<std::string, LazySample> samples;
  const auto add = [&samples](const std::string& label, std::function<Sample()> make) {
    samples.emplace(label, LazySample(std::move(make)));
  };
  add("realistic", [] { return Prepare(RealisticEvent(50), "realistic"); });
  add("large", [] { return Prepare(RealisticEvent(2000), "large"); });
  add("labels", [] { return Prepare(Sized(LabelledEvent, 1 << 20, true), "labels"); });
  add("points", [] { return Prepare(SizedEvent(1 << 20, true), "points"); });
  for (const auto& [label, size] : wire_sizes)
    add("wire_" + label, [&label, size] { return Prepare(SizedEvent(size, false), label.c_str(), false); });
  for (const auto& [label, size] : json_sizes)
    add("json_" + label, [&label, size] { return Prepare(SizedEvent(size, true), label.c_str()); });

  const std::vector<std::string> events = {"realistic", "large", "labels", "points"};
  for (const std::string& label : events) {
    if (label == "realistic" || label == "large") RegisterWire(label, samples.at(label));
    RegisterJson(label, samples.at(label));
  }
  const auto register_wire_growth = [&samples](const std::string& label) {
    LazySample& lw = samples.at("wire_" + label);
    Register("growth_wire_marshal/" + label, [&lw](benchmark::State& st) {
      const Sample& w = lw.get();
      for (auto _ : st) benchmark::DoNotOptimize(w.event.Marshal());
      Count(st, w.wire.size());
    });
    Register("growth_wire_marshal_libprotobuf/" + label, [&lw](benchmark::State& st) {
      const Sample& w = lw.get();
      bench::ProtobufEvent pb;
      pb.Parse(w.wire);
      for (auto _ : st) benchmark::DoNotOptimize(pb.Serialize());
      Count(st, w.wire.size());
    });
    Register("growth_wire_unmarshal/" + label, [&lw](benchmark::State& st) {
      const Sample& w = lw.get();
      for (auto _ : st) {
        v2::Event e;
        if (e.Unmarshal(w.wire)) st.SkipWithError("Unmarshal failed");
        benchmark::DoNotOptimize(e);
      }
      Count(st, w.wire.size());
    });
  };
  for (size_t i = 0; i + 1 < wire_sizes.size(); ++i) register_wire_growth(wire_sizes[i].first);
  for (const auto& [label, size] : json_sizes) {
    LazySample& lj = samples.at("json_" + label);
    Register("growth_json_decode/" + label, [&lj](benchmark::State& st) {
      const Sample& j = lj.get();
      for (auto _ : st) {
        v2::Event e;
        if (e.UnmarshalJSON(j.json)) st.SkipWithError("UnmarshalJSON failed");
        benchmark::DoNotOptimize(e);
      }
      Count(st, j.json.size());
    });
    Register("growth_json_floor/" + label, [&lj](benchmark::State& st) { ParseFloor(st, lj.get().json); });
    Register("growth_json_floor_new_parser/" + label,
             [&lj](benchmark::State& st) { ParseNewParser(st, lj.get().json); });
    Register("growth_json_encode/" + label, [&lj](benchmark::State& st) {
      const Sample& j = lj.get();
      for (auto _ : st) {
        korvo::Result<std::string> out = j.event.MarshalJSON();
        if (!out.ok()) st.SkipWithError("MarshalJSON failed");
        benchmark::DoNotOptimize(out);
      }
      Count(st, j.json.size());
    });
  }

  // Top-level keys: the one-pass reading and the reading from the map of keys.
  const std::vector<std::pair<std::string, int>> key_counts = {{"10k", 10000}, {"100k", 100000}, {"1M", 1000000}};
  std::map<std::string, std::optional<std::string>> key_events;  // made on first use
  for (const char* way : {"one_pass", "map", "repeated"})
    for (const auto& [label, keys] : key_counts) {
      const std::string name = std::string("event_keys/") + way + "/" + label;
      std::optional<std::string>& json = key_events[name];
      Register(name, [&json, n = keys, way](benchmark::State& st) {
        if (!json) json = KeysEvent(n, way);
        for (auto _ : st) {
          v2::Event e;
          if (e.UnmarshalJSON(*json)) st.SkipWithError("UnmarshalJSON failed");
          benchmark::DoNotOptimize(e);
        }
        Count(st, json->size());
        CountKeys(st, static_cast<size_t>(n));
      });
    }

  // The 100 MB rows come last: their sample, some hundreds of megabytes held to the end, would
  // otherwise leave every later row on a larger and more scattered heap.
  register_wire_growth(wire_sizes.back().first);

  // The peak memory of the 10 MB decodes follows the table when every benchmark runs (no filter).
  const bool filtered = std::any_of(args.begin() + 1, args.end(), [](const char* a) {
    return std::string_view(a).starts_with("--benchmark_filter=");
  });
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nEvent sizes (wire / JSON bytes; growth events have a wire and a JSON variant):\n");
  for (auto& [label, sample] : samples)
    if (sample.made()) std::printf("  %-10s %9zu / %9zu\n", label.c_str(), sample.get().wire.size(), sample.get().json.size());

  std::printf("\nRatios (median CPU time per event; below 1 means ours is faster):\n");
  for (const std::string& l : events) {
    PrintRatio(reporter, "wire marshal " + l, "wire_marshal/ours/" + l, "wire_marshal/libprotobuf/" + l,
               "libprotobuf");
    PrintRatio(reporter, "wire marshal " + l + " (sized buffer)", "wire_marshal/ours_sized_buffer/" + l,
               "wire_marshal/libprotobuf/" + l, "libprotobuf");
    PrintRatio(reporter, "wire unmarshal " + l, "wire_unmarshal/ours/" + l, "wire_unmarshal/libprotobuf/" + l,
               "libprotobuf");
    PrintRatio(reporter, "wire unmarshal " + l + " (arena)", "wire_unmarshal/ours/" + l,
               "wire_unmarshal/libprotobuf_arena/" + l, "libprotobuf arena");
    PrintRatio(reporter, "wire unmarshal " + l + " (arena block)", "wire_unmarshal/ours/" + l,
               "wire_unmarshal/libprotobuf_arena_block/" + l, "arena, kept block");
    PrintRatio(reporter, "json decode " + l, "json_decode/ours/" + l, "json_decode/simdjson_dom/" + l,
               "simdjson DOM");
    PrintRatio(reporter, "json decode " + l + " (new parser)", "json_decode/ours/" + l,
               "json_decode/simdjson_dom_new_parser/" + l, "simdjson DOM new");
    PrintRatio(reporter, "json encode " + l, "json_encode/ours/" + l, "json_encode/libprotobuf/" + l,
               "libprotobuf");
  }
  for (const auto& [label, size] : wire_sizes)
    PrintRatio(reporter, "wire marshal " + label + " (growth event)", "growth_wire_marshal/" + label,
               "growth_wire_marshal_libprotobuf/" + label, "libprotobuf");

  std::printf("\nLabels against points (median ns per JSON byte; target: labels within 2x of points):\n");
  for (const char* op : {"json_decode/ours/", "json_encode/ours/"}) {
    const double labels = reporter.NsPerByte(std::string(op) + "labels");
    const double points = reporter.NsPerByte(std::string(op) + "points");
    if (labels == 0 || points == 0) continue;
    std::printf("  %-31s labels %6.3f   points %6.3f   ratio %4.2fx\n", op, labels, points, labels / points);
  }

  std::printf("\nGrowth (median ns per byte from 1KB up; target: max/min within 2x):\n");
  int missed = 0;
  for (const char* op :
       {"growth_wire_marshal", "growth_wire_marshal_libprotobuf", "growth_wire_unmarshal", "growth_json_decode",
        "growth_json_encode", "growth_json_floor", "growth_json_floor_new_parser"}) {
    const bool wire = std::string_view(op).find("wire") != std::string_view::npos;
    std::vector<double> v;
    for (const auto& [label, size] : wire ? wire_sizes : json_sizes)
      v.push_back(reporter.NsPerByte(std::string(op) + "/" + label));
    if (std::any_of(v.begin(), v.end(), [](double x) { return x == 0; })) continue;  // filtered out
    const double spread = *std::max_element(v.begin(), v.end()) / *std::min_element(v.begin(), v.end());
    const bool ok = spread <= 2.0;
    // The floors and libprotobuf are for reference: not what the library ships.
    const bool ours = std::string_view(op).find("floor") == std::string_view::npos &&
                      std::string_view(op).find("libprotobuf") == std::string_view::npos;
    missed += ours && !ok;
    std::printf("  %-32s", op);
    for (double x : v) std::printf(" %7.3f", x);
    std::printf("   spread %4.2fx  %s\n", spread, !ours ? "(reference)" : ok ? "ok" : "MISSED");
  }

  std::printf("\nTop-level keys (median ns per key from 10k up; target: max/min within 2x):\n");
  for (const char* way : {"one_pass", "map", "repeated"}) {
    std::vector<double> v;
    for (const auto& [label, keys] : key_counts)
      v.push_back(reporter.NsPerKey(std::string("event_keys/") + way + "/" + label));
    if (std::any_of(v.begin(), v.end(), [](double x) { return x == 0; })) continue;  // filtered out
    const double spread = *std::max_element(v.begin(), v.end()) / *std::min_element(v.begin(), v.end());
    missed += spread > 2.0;
    std::printf("  %-32s", way);
    for (double x : v) std::printf(" %7.1f", x);
    std::printf("   spread %4.2fx  %s\n", spread, spread <= 2.0 ? "ok" : "MISSED");
  }
  benchmark::Shutdown();

  if (!filtered) PrintPeakMemory(samples.at("wire_10MB").get(), samples.at("json_10MB").get());
  return missed == 0 ? 0 : 2;
}
