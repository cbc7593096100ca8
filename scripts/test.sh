#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test: a release build (with the
# benchmarks), an AddressSanitizer + UndefinedBehaviorSanitizer build of the tests and the
# fuzz targets, a ThreadSanitizer build of the race tests, and each fuzz target for a bounded time.
# Warnings are errors here, and only here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
summary_dir=$(mktemp -d)
trap 'rm -rf "$summary_dir"' EXIT

# Runs ctest and keeps its summary so that the closing line can add up every build.
run_ctest() {
  local name=$1; shift
  ctest "$@" 2>&1 | tee "$summary_dir/$name.log"
}
fuzz_seconds=${ORVANE_FUZZ_SECONDS:-60}
export QT_QPA_PLATFORM=offscreen

# CI turns every warning into an error; a user's own build only shows them.
strict=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON

echo "== release build"
# The build a user or packager makes (default generator, -O3), with the benchmarks.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_BENCH=ON "$strict"
cmake --build build/release -j "$jobs"
run_ctest release --test-dir build/release -j "$jobs" --output-on-failure

# The sanitizer builds use Clang with precompiled headers and line tables only, which on two
# cores builds them in a third of GCC's time; -O1 keeps the tests and the fuzz targets quick.
# The fuzz targets share the ASan build's objects.
clang=(-G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORVANE_PCH=ON -DCMAKE_BUILD_TYPE=Debug
  "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only")

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build, with the fuzz targets"
cmake -S . -B build/asan "${clang[@]}" -DORVANE_SANITIZE=ON -DORVANE_BUILD_FUZZ=ON "$strict"
cmake --build build/asan -j "$jobs" --target orvane_tests fuzzers
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest asan --test-dir build/asan -j "$jobs" --output-on-failure

echo "== ThreadSanitizer build (race tests only)"
cmake -S . -B build/tsan "${clang[@]}" -DORVANE_TSAN=ON -DORVANE_ONLY_RACE_TESTS=ON "$strict"
cmake --build build/tsan -j "$jobs" --target orvane_tests
TSAN_OPTIONS=halt_on_error=1 run_ctest tsan --test-dir build/tsan -j "$jobs" --output-on-failure -R 'Race|Concurren|Thread'

echo "== fuzz targets (${fuzz_seconds}s each, side by side)"
fuzz_pids=()
fuzz_names=()
for fuzzer in build/asan/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus="build/asan/corpus/$name"
  mkdir -p "$corpus"
  seeds="tests/fuzz/seeds/${name#fuzz_}"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=1 "$corpus" \
    > "$summary_dir/$name.out" 2>&1 &
  fuzz_pids+=($!)
  fuzz_names+=("$name")
done
fuzz_failed=0
for i in "${!fuzz_pids[@]}"; do
  status=0
  wait "${fuzz_pids[$i]}" || status=$?
  echo "-- ${fuzz_names[$i]}"
  tail -n 15 "$summary_dir/${fuzz_names[$i]}.out"
  if [ "$status" -ne 0 ]; then
    echo "${fuzz_names[$i]} failed (exit $status)"
    fuzz_failed=1
  fi
done
[ "$fuzz_failed" -eq 0 ]
total=0
for log in "$summary_dir"/*.log; do
  n=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  total=$((total + ${n:-0}))
done
echo "== all tests passed"
echo "tests: $total passed, 0 failed"
