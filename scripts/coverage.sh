#!/usr/bin/env bash
# Line and branch coverage of the driver's code (core/, console/, prompt/,
# services/) from the host tests, measured with clang's source-based coverage.
#
# The simulator maps a fresh copy of the driver's shared object for every
# boot; each copy carries its own profile runtime and writes its counters when
# it is unloaded. "%m" in the profile file name makes all copies of one module
# merge into one raw profile instead of overwriting each other.
#
# Usage: scripts/coverage.sh [gtest filter]   (report: build/coverage/report/)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build/coverage
JOBS="${JOBS:-$(nproc)}"
FILTER="${1:-*}"

tool() {
  local name=$1
  for candidate in "$name" "$name-14" "/usr/lib/llvm-14/bin/$name"; do
    if command -v "$candidate" >/dev/null 2>&1; then
      echo "$candidate"
      return
    fi
  done
  echo "coverage: $name not found" >&2
  exit 1
}
PROFDATA=$(tool llvm-profdata)
COV=$(tool llvm-cov)

FLAGS="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "$OUT" \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSPLASH_SANITIZE=OFF -DSPLASH_OUTPUT_DIR="$OUT/bin" \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$OUT" -j "$JOBS" >/dev/null

PROFILES=$OUT/profiles
rm -rf "$PROFILES" "$OUT/report"
mkdir -p "$PROFILES" "$OUT/report"

# The tests run from their own directory each, so that relative paths they
# write do not collide; they run in parallel, a few at a time.
TESTS=()
for test in "$OUT"/bin/*Test; do
  [ -x "$test" ] && TESTS+=("$test")
done
FAILED=0
run_one() {
  local test=$1 name
  name=$(basename "$test")
  mkdir -p "$PROFILES/$name"
  if ! (cd "$PROFILES/$name" &&
        LLVM_PROFILE_FILE="$PROFILES/$name/%m.profraw" SPLASH_DRIVER_SO="$OUT/bin/libsplashdxe_host.so" \
        "$test" --gtest_filter="$FILTER" >"$PROFILES/$name/log.txt" 2>&1); then
    echo "coverage: $name failed (see $PROFILES/$name/log.txt)" >&2
    return 1
  fi
}
export -f run_one
export PROFILES OUT FILTER
printf '%s\n' "${TESTS[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {} || FAILED=1

mapfile -t RAW < <(find "$PROFILES" -name '*.profraw')
if [ "${#RAW[@]}" -eq 0 ]; then
  echo "coverage: no profile data written" >&2
  exit 1
fi
"$PROFDATA" merge -sparse "${RAW[@]}" -o "$OUT/coverage.profdata"

# The shared object carries the mapping of every driver source. The tests that
# link those sources statically write counters under the same function names
# and hashes, so the merged profile already holds their counts too.
OBJECTS=("$OUT/bin/libsplashdxe_host.so")
SOURCES=()
for dir in core console prompt services; do
  while IFS= read -r file; do SOURCES+=("$file"); done < <(find "$ROOT/$dir" -name '*.cpp' -o -name '*.h' | sort)
done

"$COV" report "${OBJECTS[@]}" -instr-profile="$OUT/coverage.profdata" \
  -show-branch-summary "${SOURCES[@]}" | tee "$OUT/report/summary.txt"
"$COV" show "${OBJECTS[@]}" -instr-profile="$OUT/coverage.profdata" \
  -show-branches=count -show-line-counts-or-regions -format=html \
  -output-dir="$OUT/report/html" "${SOURCES[@]}"
"$COV" show "${OBJECTS[@]}" -instr-profile="$OUT/coverage.profdata" \
  -show-branches=count -format=text "${SOURCES[@]}" >"$OUT/report/coverage.txt"
echo "coverage: report in $OUT/report (summary.txt, coverage.txt, html/index.html)"
exit "$FAILED"
