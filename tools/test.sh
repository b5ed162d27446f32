#!/usr/bin/env bash
# Builds and runs every test: the Release build with g++ (build/release, the
# tree the set-up command makes; configured here when missing), a clang build
# under AddressSanitizer + UndefinedBehaviorSanitizer (with the libFuzzer
# targets, and the bundle with the test host that loads it, so the host checks
# run sanitized too), and a ThreadSanitizer build for the threaded tests.
#
# The per-preset sound tests (CTest label "sound") check sound, not memory:
# they run in the Release build only; two presets of them are unlabelled and
# so also run under the sanitizers.
#
# ORVEL_JOBS sets the number of parallel build and test jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${ORVEL_JOBS:-$(nproc)}"
export ORVEL_JOBS="$jobs"
started=$SECONDS
status=0
total_passed=0
total_failed=0
summary=()

# Tests never touch the real application-data folder.
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT

run_suite() {
  local name="$1" dir="$2"; shift 2
  local filter=("$@")
  echo "=== $name ==="
  local log suite_started=$SECONDS
  log="$(mktemp)"
  if ! (cd "$dir" && ctest --output-on-failure -j "$jobs" "${filter[@]}") 2>&1 | tee "$log"; then
    status=1
  fi
  # "NN% tests passed, F tests failed out of T"
  local line failed=0 all=0
  line="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)"
  if [ -n "$line" ]; then
    failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    all="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")"
    total_passed=$((total_passed + all - failed))
    total_failed=$((total_failed + failed))
  else
    status=1
  fi
  summary+=("$name $((all - failed)) passed, $failed failed ($((SECONDS - suite_started)) s)")
  rm -f "$log"
}

# "4 min 12 s"
elapsed() {
  local s=$((SECONDS - started))
  echo "$((s / 60)) min $((s % 60)) s"
}

"$root/tools/build-release.sh"

cmake -S "$root" -B "$root/build/test-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DORVEL_SANITIZE=address,undefined -DORVEL_FUZZ=ON -DORVEL_BUILD_BENCH=OFF \
  -DORVEL_PLUGIN_BUNDLE=ON -DORVEL_COPY_PLUGIN=OFF
cmake --build "$root/build/test-asan" -j "$jobs"

cmake -S "$root" -B "$root/build/test-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DORVEL_SANITIZE=thread -DORVEL_BUILD_BENCH=OFF
cmake --build "$root/build/test-tsan" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_suite "Release (g++):" "$root/build/release"
run_suite "ASan + UBSan (clang):" "$root/build/test-asan" -LE sound
# Threaded test suites are named *Threaded*.
run_suite "TSan (threaded tests):" "$root/build/test-tsan" -R Threaded

echo
# One line with each configuration's figures and the time taken by everything.
printf '%s; ' "${summary[@]}"
echo "elapsed $(elapsed)"
echo "Total: $total_passed passed, $total_failed failed"
exit "$status"
