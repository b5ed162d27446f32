#!/usr/bin/env bash
# Times the engine render of this tree against an older commit's engine, in
# one run: the older commit's fm/ sources are exported into a temporary
# folder and linked with this tree's bench/bench_engine_render.cpp (the same
# benchmark code on both sides), and the two programs then take turns on one
# pinned core. Prints each case's fastest time per voice-sample over the
# turns (and the median) for both engines and their ratio, and within each
# engine the cost of a held voice whose envelopes are at zero against a
# sounding one.
#
# Usage: tools/bench-engine-baseline.sh [base-commit] [rounds] [core]
#   base-commit  default 67dfd88, the engine before silent voices and cached control targets
#   rounds       turns each program takes (default 5)
#   core         the core both run on (default 7)
# Needs the Release tree (build/release/bench/bench_engine_render).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
base="${1:-67dfd88}"
rounds="${2:-5}"
core="${3:-7}"
new="$root/build/release/bench/bench_engine_render"
[ -x "$new" ] || { echo "build the Release tree first ($new is missing)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
src="$work/src"
mkdir -p "$src/bench" "$src/tests/fm"
git -C "$root" archive "$base" fm | tar -x -C "$src"
cp "$root/bench/bench_engine_render.cpp" "$src/bench/"
cp "$root/tests/fm/engine_test_support.h" "$src/tests/fm/"
cat > "$src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.22)
project(OrvelEngineBaseline LANGUAGES C CXX)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-Wall -Wextra -fno-fast-math)
find_package(benchmark REQUIRED)
add_subdirectory(fm)
add_executable(bench_engine_render bench/bench_engine_render.cpp)
target_include_directories(bench_engine_render PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_engine_render PRIVATE orvel_fm benchmark::benchmark benchmark::benchmark_main)
EOF
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc "${launcher[@]}" >/dev/null
cmake --build "$work/build" -j "${ORVEL_JOBS:-3}" >/dev/null
old="$work/build/bench_engine_render"

filter="${ORVEL_BENCH_FILTER:-BM_(DefaultPatch|SilentHeld)}"
for r in $(seq 1 "$rounds"); do
  for side in base new; do
    prog="$old"; [ "$side" = new ] && prog="$new"
    taskset -c "$core" "$prog" --benchmark_filter="$filter" --benchmark_min_time=0.3 \
      --benchmark_format=json > "$work/$side-$r.json" 2>/dev/null
  done
done

python3 - "$work" "$rounds" <<'EOF'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = {"base": {}, "new": {}}
for side in times:
    for r in range(1, rounds + 1):
        with open(f"{work}/{side}-{r}.json") as f:
            for b in json.load(f)["benchmarks"]:
                if "voice_sample" in b:
                    times[side].setdefault(b["name"], []).append(b["voice_sample"] * 1e9)
# The fastest turn of each side is the one least disturbed by other work on
# the machine; the medians are shown beside.
fast = {side: {k: min(v) for k, v in times[side].items()} for side in times}
med = {side: {k: statistics.median(v) for k, v in times[side].items()} for side in times}
print(f"{'case':44s} {'base ns':>9s} {'new ns':>9s} {'new/base':>9s} {'(medians)':>10s}")
for name in times["new"]:
    b, n = fast["base"].get(name), fast["new"][name]
    mb, mn = med["base"].get(name), med["new"][name]
    ratio = f"{n / b:9.3f}" if b else "        -"
    mratio = f"{mn / mb:10.3f}" if mb else "         -"
    print(f"{name:44s} {b if b else float('nan'):9.2f} {n:9.2f} {ratio} {mratio}")
print()
for hq in (1, 0):
    sounding = f"BM_DefaultPatch/voices:40/hq:{hq}"
    silent = f"BM_SilentHeld/voices:40/hq:{hq}"
    for side in ("base", "new"):
        if sounding in fast[side] and silent in fast[side]:
            print(f"{side}: held voice at zero / sounding voice, 40 voices, hq {hq}: "
                  f"{fast[side][silent] / fast[side][sounding]:.3f} "
                  f"(medians {med[side][silent] / med[side][sounding]:.3f})")
EOF
