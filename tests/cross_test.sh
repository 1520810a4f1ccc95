#!/usr/bin/env bash
# cross_test.sh SOURCE_DIR BUILD_DIR
# Builds the simulation and its tests for 64-bit ARM, where only the scalar step exists, and
# runs them under qemu-user: the program's rules must hold on another architecture too.
set -euo pipefail

source_dir=$1
build_dir=$2

for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (script/bootstrap test installs it)"
    exit 77
  fi
done

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/aarch64-linux-gnu.cmake" \
  -DATTRACTOR_FIELD_ONLY=ON -DATTRACTOR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
# Left out under emulation: the soak (minutes at emulated speed), and the address-space
# limit test (the limit would bind the emulator, not the program).
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" \
  -E 'Soak\.|ReportsAnEmptyFieldWhenMemoryRunsOut'
