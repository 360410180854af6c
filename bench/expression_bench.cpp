// Benchmarks of the expression check (ParseExpressions).
//
//   check/large_expression     one valid expression of about 1 MB: the checker's throughput
//   check/event_6mb            100 valid expressions of 60 KB each, the list of a 6 MB event
//   check/tiny_100k            100,000 expressions of 6 bytes
//   check/two_attributes       the two proxy entity attributes of bench/event-expressions.json
//   check/nesting_10000        a valid expression nested 10,000 deep (checked on a thread of its own)
//   check/arrays_160_x10k      10,000 expressions of 160 nested arrays, which the caller's stack holds
//   check/arrays_180_x10k      10,000 expressions of 180 nested arrays, past what the caller's stack
//                              holds: the pair shows what the move to the large stack costs a list
//   former/...                 the former checker (esprima in duktape, now the tests' oracle) on the
//                              inputs it can take, for reference
//
// Every benchmark reports bytes_per_second (wall time for check/, which may use a thread of its own;
// CPU time for former/).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "js_oracle/oracle.h"
#include "korvo/js/expressions.h"

namespace {

std::string Repeat(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Valid filter expressions of about `size` bytes: comparisons, calls, regular
// expressions, strings and numbers, as event filters and proxy attributes use them.
std::string FilterExpression(std::size_t size) {
  const std::string unit =
      "entity.system.os === 'linux' && /^web-\\d+$/.test(entity.metadata.name) || "
      "(event.check.status > 1 && event.check.occurrences >= 3) || "
      "entity.metadata.labels['region'] == \"eu-west-1\" && ";
  return Repeat(unit, size / unit.size() + 1) + "true";
}

std::size_t Bytes(const std::vector<std::string>& expressions) {
  std::size_t n = 0;
  for (const auto& e : expressions) n += e.size();
  return n;
}

void Register(const std::string& name, std::vector<std::string> expressions) {
  benchmark::RegisterBenchmark(name.c_str(), [expressions](benchmark::State& st) {
    for (auto _ : st) {
      if (korvo::js::ParseExpressions(expressions)) st.SkipWithError("not valid");
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * Bytes(expressions)));
  })->Unit(benchmark::kMicrosecond)->UseRealTime();  // deep nesting is checked on another thread
}

void RegisterFormer(const std::string& name, std::vector<std::string> expressions) {
  benchmark::RegisterBenchmark(name.c_str(), [expressions](benchmark::State& st) {
    for (auto _ : st) {
      for (const auto& e : expressions) {
        if (korvo::js::oracle::Check(e).kind != korvo::js::oracle::Verdict::kValid) st.SkipWithError("not valid");
      }
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * Bytes(expressions)));
  })->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char min_time[] = "--benchmark_min_time=0.2";
  static char repetitions[] = "--benchmark_repetitions=5";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {min_time, repetitions, aggregates});
  int n = static_cast<int>(args.size());

  const std::vector<std::string> attributes = {
      "entity.entity_class == 'proxy'",
      "entity.labels.proxy_type == 'website' && /^web-\\d+$/.test(entity.metadata.name)"};
  Register("check/large_expression", {FilterExpression(1 << 20)});
  Register("check/event_6mb", std::vector<std::string>(100, FilterExpression(60 << 10)));
  Register("check/tiny_100k", std::vector<std::string>(100000, "a == 1"));
  Register("check/two_attributes", attributes);
  Register("check/nesting_10000", {Repeat("(", 10000) + "a" + Repeat(")", 10000)});
  for (const std::size_t depth : {160, 180}) {
    Register("check/arrays_" + std::to_string(depth) + "_x10k",
             std::vector<std::string>(10000, Repeat("[", depth) + Repeat("]", depth)));
  }
  RegisterFormer("former/two_attributes", attributes);
  RegisterFormer("former/expression_4kb", {FilterExpression(4 << 10)});
  RegisterFormer("former/expression_60kb", {FilterExpression(60 << 10)});
  Register("check/expression_4kb", {FilterExpression(4 << 10)});
  Register("check/expression_60kb", {FilterExpression(60 << 10)});

  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
