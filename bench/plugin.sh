#!/usr/bin/env bash
# The whole plugin process against the floor program (bench/floor.cpp: reads standard input to its end
# and prints two lines), both built by the "bench" preset (Release), on each event:
#   examples/event.json           the sample event of the README
#   bench/event-4k.json           a ~4 KB event
#   bench/event-expressions.json  the same with a check holding two proxy entity attributes, which the
#                                 plugin checks as JavaScript expressions
#   wall time  hyperfine (median of each command per round; many short rounds alternate the two commands
#              so that a change of machine load hits both; the ratio is the median of the rounds' ratios)
#   peak RSS   /usr/bin/time -f %M (maximum resident set size, median of several runs)
# Targets, for every event: the plugin takes at most the floor's wall time and 1.3x its peak memory.
#
# Usage: bash bench/plugin.sh [build dir, default build/bench] [plugin binary, default <build>/korvo-plugins-tarvex]
#   environment: ROUNDS (15), RUNS per command per round (40), RSS_RUNS (15),
#                EVENTS (the three events above, separated by spaces)
# Exit status: 0 when all targets are met, 2 when one is missed, 1 on a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/bench}
rounds=${ROUNDS:-15}
runs=${RUNS:-40}
rss_runs=${RSS_RUNS:-15}
events=${EVENTS:-examples/event.json bench/event-4k.json bench/event-expressions.json}

for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run bash scripts/setup" >&2; exit 1; }
done
if [ ! -f "$build/build.ninja" ]; then cmake --preset bench -B "$build"; fi
cmake --build "$build" --target korvo-plugins-tarvex floor >/dev/null

plugin=${2:-$build/korvo-plugins-tarvex}
floor="$build/bench/floor"
for event in $events; do
  for bin in "$plugin" "$floor"; do
    lines=$("$bin" --foo bar <"$event" | wc -l)
    [ "$lines" -eq 2 ] || { echo "$bin did not print two lines on $event" >&2; exit 1; }
  done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')
echo "machine: $(nproc) cores, $cpu, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "plugin: $(file -b "$plugin" | grep -o "static-pie linked\|statically linked\|dynamically linked"), shared libraries loaded: $(ldd "$plugin" 2>/dev/null | grep -c "=>" || true)"

median() {
  sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
verdict() { awk -v x="$1" -v t="$2" 'BEGIN {print (x <= t) ? "ok" : "MISSED"}'; }

missed=0
for event in $events; do
  dir="$work/$(basename "$event" .json)"
  mkdir -p "$dir"
  echo
  echo "event: $event ($(wc -c <"$event") bytes)"

  # Wall time. hyperfine runs each command through sh for the redirection and subtracts the shell's own
  # start-up, which it measures first.
  for r in $(seq "$rounds"); do
    hyperfine --style basic --warmup 10 --runs "$runs" --export-csv "$dir/round$r.csv" \
      -n floor "$floor --foo bar < $event" \
      -n plugin "$plugin --foo bar < $event" >"$dir/round$r.txt" 2>&1
  done

  # Peak memory in KB, alternating the two commands.
  for _ in $(seq "$rss_runs"); do
    /usr/bin/time -f %M -a -o "$dir/floor.rss" "$floor" --foo bar <"$event" >/dev/null
    /usr/bin/time -f %M -a -o "$dir/plugin.rss" "$plugin" --foo bar <"$event" >/dev/null
  done

  printf '%-6s %-24s %-24s %s\n' round "floor ms: median (min)" "plugin ms: median (min)" "ratio of medians"
  for r in $(seq "$rounds"); do
    awk -F, -v r="$r" 'NR > 1 {m[$1] = $4 * 1000; lo[$1] = $7 * 1000}
      END {printf "%-6s %8.2f (%6.2f)%9s %8.2f (%6.2f)%9s %5.2fx\n", r, m["floor"], lo["floor"], "",
           m["plugin"], lo["plugin"], "", m["plugin"] / m["floor"]}' "$dir/round$r.csv"
  done | tee "$dir/rounds.txt"

  wall_ratio=$(awk '{print $NF}' "$dir/rounds.txt" | tr -d x | median)
  floor_ms=$(awk -F, 'FNR > 1 && $1 == "floor" {print $4 * 1000}' "$dir"/round*.csv | median)
  plugin_ms=$(awk -F, 'FNR > 1 && $1 == "plugin" {print $4 * 1000}' "$dir"/round*.csv | median)
  floor_rss=$(median <"$dir/floor.rss")
  plugin_rss=$(median <"$dir/plugin.rss")
  rss_ratio=$(awk -v a="$plugin_rss" -v b="$floor_rss" 'BEGIN {printf "%.2f", a / b}')

  echo
  printf 'wall time  plugin/floor %5.2fx, median of the rounds  (target <= 1x)  %s\n' "$wall_ratio" \
    "$(verdict "$wall_ratio" 1)"
  printf '           medians of the round medians: floor %.2f ms, plugin %.2f ms\n' "$floor_ms" "$plugin_ms"
  printf 'peak RSS   plugin %s KB / floor %s KB = %5.2fx  (target <= 1.3x)  %s\n' "$plugin_rss" "$floor_rss" \
    "$rss_ratio" "$(verdict "$rss_ratio" 1.3)"
  if [ "$(verdict "$wall_ratio" 1)" != ok ] || [ "$(verdict "$rss_ratio" 1.3)" != ok ]; then missed=1; fi
done

[ "$missed" -eq 0 ] || exit 2
