#!/usr/bin/env bash
# Builds the image tests with ThreadSanitizer in a folder of their own and runs them once; any
# report fails the run. Not part of test.sh: Qt itself is not built with the sanitizer, which
# tests/tsan.supp explains.
set -euo pipefail
project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_dir/scripts/setup.sh"

ensure_packages "${build_packages[@]}" "${run_packages[@]}"
configure build-tsan -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
build build-tsan tst_image_cache
QT_QPA_PLATFORM=offscreen \
    TSAN_OPTIONS="halt_on_error=1 suppressions=$project_dir/tests/tsan.supp" \
    "$project_dir/build-tsan/tests/tst_image_cache"
