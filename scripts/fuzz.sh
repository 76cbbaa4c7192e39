#!/usr/bin/env bash
# Fuzzes the animated PNG reader (fuzz_apng) or the writer read back by it (fuzz_apng_writer)
# with libFuzzer, ASan and UBSan for a fixed time, starting from the tests' fixtures and
# regression files. Inputs that break them land in a folder of their own per run under
# build-fuzz/artifacts; keep each as a regression file under tests/data/apng once it is fixed.
# Usage: scripts/fuzz.sh [SECONDS (600)] [PROCESSES (2)] [TARGET (fuzz_apng)]
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

fuzz_packages=(clang-14 libclang-rt-14-dev zlib1g-dev libdeflate-dev libimagequant-dev)
ensure_packages "${build_packages[@]}" "${fuzz_packages[@]}"

seconds=${1:-600}
processes=${2:-2}
target=${3:-fuzz_apng}
build_dir=$project_dir/build-fuzz

cmake -S "$project_dir/fuzz" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$build_dir" --parallel "$(nproc)"

seeds=$build_dir/seeds
rm -rf "$seeds"
artifacts=$build_dir/artifacts/$target-$(date +%Y%m%d-%H%M%S)
corpus=$build_dir/corpus-$target
mkdir -p "$seeds" "$corpus" "$artifacts" "$build_dir/logs"
"$build_dir/make_corpus" "$seeds"
find "$project_dir/tests/data/apng" -type f -exec cp {} "$seeds/" \;

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cd "$build_dir/logs"
rm -f fuzz-*.log
# Each process runs for the whole time; libpng's complaints on stderr are dropped.
"$build_dir/$target" -jobs="$processes" -workers="$processes" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -close_fd_mask=2 -dict="$project_dir/fuzz/apng.dict" \
    -artifact_prefix="$artifacts/" "$corpus" "$seeds" || true

echo "Fuzzed $target for ${seconds} s with ${processes} processes:"
grep -h "^Done" fuzz-*.log || true
runs=$(grep -ho "^Done [0-9]* runs" fuzz-*.log | awk '{sum += $2} END {print sum + 0}')
echo "$runs executions in all, corpus of $(find "$corpus" -type f | wc -l) files"
mapfile -t found < <(find "$artifacts" -type f)
if [ "${#found[@]}" -gt 0 ]; then
    echo "Inputs that broke $target:"
    printf '  %s\n' "${found[@]}"
    exit 1
fi
echo "Nothing found."
