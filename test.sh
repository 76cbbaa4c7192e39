#!/usr/bin/env bash
# Builds Pellavo and runs the whole test suite: once as it ships, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report fails the run.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$project_dir/scripts/setup.sh"

# cpack's shlibdeps step runs file(1) on the binaries.
test_packages=(xvfb xauth libx11-dev desktop-file-utils appstream dpkg-dev file)
ensure_packages "${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}" \
    "${corpus_packages[@]}"

jobs=$(nproc)

configure build-test -DPELLAVO_WERROR=ON
build build-test
ctest --test-dir "$project_dir/build-test" --output-on-failure --parallel "$jobs"

configure build-asan -DPELLAVO_WERROR=ON -DPELLAVO_SANITIZE=ON
build build-asan
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$project_dir/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$project_dir/build-asan" --output-on-failure --parallel "$jobs"
