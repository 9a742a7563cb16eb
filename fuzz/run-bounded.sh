#!/usr/bin/env bash
# Runs every built fuzzer (build/bin/*Fuzz) for a bounded number of executions
# over a scratch copy of its seed corpus, fuzz/corpus/<Name without Fuzz>/, so
# the committed seeds never change. Fails if any fuzzer finds a crash.
#
#   fuzz/run-bounded.sh [runs]        (env BIN_DIR overrides build/bin)
#
# Without [runs], each fuzzer gets its own count, sized to about half a
# minute on one core: the parsers run thousands of executions a second, a
# whole simulated boot about a hundred. [runs] sets one count for all.
set -u

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin_dir="${BIN_DIR:-$root/build/bin}"

runs_for() {
  if [ -n "${1:-}" ]; then echo "$1"; return; fi
  case "$2" in
    BootFuzz) echo 3000 ;;
    ControlProtocolFuzz) echo 1000 ;;
    # Tens of thousands of contents a second, each checked twice and every
    # accepted one decoded three ways: a few seconds.
    LogoPackageCheckFuzz) echo 300000 ;;
    *) echo 200000 ;;
  esac
}

shopt -s nullglob
fuzzers=("$bin_dir"/*Fuzz)
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "no fuzzers in $bin_dir; build with: cmake --preset host && cmake --build --preset host" >&2
  exit 1
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failed=()
for fuzzer in "${fuzzers[@]}"; do
  [ -x "$fuzzer" ] || continue
  name="$(basename "$fuzzer")"
  runs="$(runs_for "${1:-}" "$name")"
  corpus="$scratch/$name/corpus"
  artifacts="$scratch/$name/artifacts"
  mkdir -p "$corpus" "$artifacts"
  seeds="$root/fuzz/corpus/${name%Fuzz}"
  if [ -d "$seeds" ]; then
    cp -R "$seeds"/. "$corpus"/
  else
    echo "note: no seed corpus at $seeds" >&2
  fi

  echo "== $name: $runs runs"
  if ! "$fuzzer" -runs="$runs" -artifact_prefix="$artifacts/" "$corpus" \
      >"$scratch/$name/log" 2>&1; then
    echo "FAILED: $name" >&2
    tail -n 40 "$scratch/$name/log" >&2
    for artifact in "$artifacts"/*; do
      keep="$root/build/fuzz-artifacts/$name"
      mkdir -p "$keep"
      cp "$artifact" "$keep/"
      echo "kept $keep/$(basename "$artifact")" >&2
    done
    failed+=("$name")
  else
    grep -E "^Done|#[0-9]+.*DONE" "$scratch/$name/log" | tail -n 1
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "crashes in: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzzers passed"
