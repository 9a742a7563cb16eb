#!/usr/bin/env bash
# Long fuzzing campaign: every built fuzzer (build/bin/*Fuzz) at once, each on
# several worker processes that share one corpus, until it has run the given
# number of executions or the time is up. Writes a report with, per target,
# the executions, the executions per second, the corpus size, the findings
# (crash, leak, timeout and out-of-memory files) and the duration.
#
#   scripts/fuzz-campaign.sh [-r RUNS] [-t SECONDS] [-o REPORT] [-j CORES] [-w DIR] [-T NAMES]
#                            [-S RUNS]
#     -r  executions per target (default 10000000), split over its workers
#     -t  wall-time cap per target in seconds (default: none)
#     -o  report file (default build/fuzz-campaign/report.txt)
#     -j  cores to use in all (default: all)
#     -w  work folder for corpora, logs and findings (default build/fuzz-campaign)
#     -T  only these targets, comma-separated (e.g. BootFuzz,ControlProtocolFuzz)
#     -S  executions per fuzzer process (default: 150000 for the whole-boot
#         targets, one process per worker for the others; 0: one process per
#         worker); a worker runs processes one after another up to its share
# Env BIN_DIR overrides build/bin; ASAN_OPTIONS, when unset, keeps allocation
# stacks short and the quarantine small (malloc_context_size=10,
# quarantine_size_mb=64), saving time on every allocation and memory.
# Exits 1 when any target has a finding.
#
# The work folder's corpora are kept between campaigns, so a second campaign
# starts where the first stopped; the committed seeds (fuzz/corpus/<Name>/)
# are read but never written.
set -u

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=10000000
seconds=0
work="$root/build/fuzz-campaign"
report=""
cores="$(nproc)"
only=""
segment=""
while getopts "r:t:o:j:w:T:S:" option; do
  case "$option" in
    r) runs="$OPTARG" ;;
    t) seconds="$OPTARG" ;;
    o) report="$OPTARG" ;;
    j) cores="$OPTARG" ;;
    w) work="$OPTARG" ;;
    T) only=",$OPTARG," ;;
    S) segment="$OPTARG" ;;
    *) sed -n '2,22p' "$0" >&2; exit 2 ;;
  esac
done
report="${report:-$work/report.txt}"
cap=""
[ "$seconds" -gt 0 ] && cap=", at most ${seconds}s"
bin_dir="${BIN_DIR:-$root/build/bin}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=10:quarantine_size_mb=64}"

shopt -s nullglob
fuzzers=()
for fuzzer in "$bin_dir"/*Fuzz; do
  [ -x "$fuzzer" ] || continue
  [ -n "$only" ] && [[ "$only" != *",$(basename "$fuzzer"),"* ]] && continue
  fuzzers+=("$fuzzer")
done
if [ ${#fuzzers[@]} -eq 0 ] && [ -n "$only" ]; then
  echo "no built fuzzer matches -T ${only:1:-1} in $bin_dir" >&2
  exit 1
fi
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "no fuzzers in $bin_dir; build with: cmake --preset host && cmake --build --preset host" >&2
  exit 1
fi

# Per-target weight (share of the cores) and input size limit: the whole-boot
# targets run far slower per execution than the pure parsers, so they get more
# workers (the control protocol's inputs, several calls each, cost about one
# and a half boots); the package paths need room for a whole logo package.
weight() {
  case "$1" in
    BootFuzz) echo 4 ;;
    ControlProtocolFuzz) echo 6 ;;
    *) echo 3 ;;
  esac
}
# The whole-boot targets need their process restarted now and then (see
# run_worker); the parsers' memory stays flat, so one process serves a worker.
segment_for() {
  if [ -n "$segment" ]; then echo "$segment"; return; fi
  case "$1" in
    BootFuzz | ControlProtocolFuzz) echo 150000 ;;
    *) echo 0 ;;
  esac
}
max_len() {
  case "$1" in
    BootFuzz | SplashLogoCheckFuzz) echo 40000 ;;
    LzwDecoderFuzz) echo 20000 ;;
    *) echo 4096 ;;
  esac
}

total_weight=0
for fuzzer in "${fuzzers[@]}"; do
  total_weight=$((total_weight + $(weight "$(basename "$fuzzer")")))
done

mkdir -p "$work" "$(dirname "$report")"
declare -A started finished workers_of topped
# Shares rounded down; the cores left over go one each to the heaviest targets.
spare=$cores
for fuzzer in "${fuzzers[@]}"; do
  name="$(basename "$fuzzer")"
  workers=$(( cores * $(weight "$name") / total_weight ))
  [ "$workers" -lt 1 ] && workers=1
  workers_of[$name]=$workers
  spare=$((spare - workers))
done
while [ "$spare" -gt 0 ]; do
  heaviest=""
  for fuzzer in "${fuzzers[@]}"; do
    name="$(basename "$fuzzer")"
    [ -n "${topped[$name]:-}" ] && continue
    if [ -z "$heaviest" ] || [ "$(weight "$name")" -gt "$(weight "$heaviest")" ]; then heaviest=$name; fi
  done
  [ -z "$heaviest" ] && break
  workers_of[$heaviest]=$((workers_of[$heaviest] + 1))
  topped[$heaviest]=1
  spare=$((spare - 1))
done
# Executions of one worker: its final stats, else (it stopped at a finding)
# the last progress line.
executions() {
  local log="$1" n
  n="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$')"
  if [ -z "$n" ]; then
    n="$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')"
  fi
  echo "${n:-0}"
}

# One worker: fuzzer processes one after another, each for at most `per`
# executions (the target's segment_for), until the worker's share is done, the time is up or a process
# stops on a finding. A fresh process starts from the shared corpus with a
# fresh heap: a process's memory grows by about 2.3 KB per simulated boot
# until the RSS limit ends it. The growth is AddressSanitizer's own: it keeps
# a record of every global of every driver copy it has seen loaded and never
# frees one (with ASAN_OPTIONS=report_globals=0 the growth stops, and with it
# the checks on the driver's globals, so the restarts stay).
run_worker() {
  local fuzzer="$1" dir="$2" w="$3" share="$4" deadline="$5" seeds="$6" per="$7"
  shift 7
  local done=0 part=0 chunk left log
  while [ "$done" -lt "$share" ]; do
    chunk=$((share - done))
    [ "$per" -gt 0 ] && [ "$chunk" -gt "$per" ] && chunk=$per
    local timing=()
    if [ "$deadline" -gt 0 ]; then
      left=$((deadline - $(date +%s)))
      [ "$left" -lt 5 ] && break
      timing=(-max_total_time="$left")
    fi
    log="$dir/logs/worker-$w.$part.log"
    # New inputs go to the shared corpus (first folder); the seeds are read only.
    "$fuzzer" "$@" -runs="$chunk" "${timing[@]}" -seed=$((w + 1 + 1000 * part)) \
      "$dir/corpus" $seeds >"$log" 2>&1
    local status=$?
    done=$((done + $(executions "$log")))
    [ "$status" -ne 0 ] && break
    part=$((part + 1))
  done
}

pids=()
for fuzzer in "${fuzzers[@]}"; do
  name="$(basename "$fuzzer")"
  workers=${workers_of[$name]}
  dir="$work/$name"
  mkdir -p "$dir/corpus" "$dir/findings" "$dir/logs"
  rm -f "$dir"/logs/*
  seeds="$root/fuzz/corpus/${name%Fuzz}"
  [ -d "$seeds" ] || seeds=""
  per_worker=$(( (runs + workers - 1) / workers ))
  limits=(-max_len="$(max_len "$name")" -timeout=10 -rss_limit_mb=1500
          -print_final_stats=1 -artifact_prefix="$dir/findings/")
  started[$name]=$(date +%s)
  deadline=0
  [ "$seconds" -gt 0 ] && deadline=$((started[$name] + seconds))
  (
    for ((w = 0; w < workers; w++)); do
      run_worker "$fuzzer" "$dir" "$w" "$per_worker" "$deadline" "$seeds" \
        "$(segment_for "$name")" "${limits[@]}" &
    done
    wait
    date +%s >"$dir/finished"
  ) &
  pids+=($!)
  echo "$name: $workers workers, $per_worker executions each$cap"
done
wait "${pids[@]}"

found=0
{
  echo "fuzz campaign $(date -u +%Y-%m-%dT%H:%M:%SZ) on $(nproc) cores (using $cores)"
  echo "target: $runs executions per target$cap"
  printf '%-22s %8s %12s %10s %10s %9s %9s\n' target workers executions exec/s corpus findings seconds
  for fuzzer in "${fuzzers[@]}"; do
    name="$(basename "$fuzzer")"
    dir="$work/$name"
    total=0
    for log in "$dir"/logs/worker-*.log; do total=$((total + $(executions "$log"))); done
    end="$(cat "$dir/finished" 2>/dev/null || date +%s)"
    duration=$((end - started[$name]))
    [ "$duration" -lt 1 ] && duration=1
    corpus="$(find "$dir/corpus" -type f | wc -l)"
    findings=("$dir"/findings/*)
    [ ${#findings[@]} -gt 0 ] && found=1
    printf '%-22s %8d %12d %10d %10d %9d %9d\n' "$name" "${workers_of[$name]}" "$total" \
      $((total / duration)) "$corpus" "${#findings[@]}" "$duration"
    for finding in "${findings[@]}"; do echo "    finding: $finding"; done
  done
} | tee "$report"
echo "report: $report"
exit "$found"
