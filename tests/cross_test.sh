#!/usr/bin/env bash
# cross_test.sh SOURCE_DIR BUILD_DIR ARCH
# Builds the simulation and its tests for another architecture and runs them under qemu-user:
# the program's rules must hold there too, on the step path that CPU must take.
#  - aarch64: on an SVE CPU (-cpu max: both vector paths, SVE chosen, 512-bit vectors), again
#    with 384-bit vectors, and on a NEON-only one (cortex-a72: NEON chosen);
#  - armhf (32-bit ARM): on a CPU with NEON, where the scalar step must still be the one chosen
#    (Highway's division and root there are estimates).
# The drawing tests are not built: they draw through the display service, which needs SDL, and
# the cross toolchains have no SDL for the target.
set -euo pipefail

source_dir=$1
build_dir=$2
arch=$3

case "$arch" in
  aarch64) compiler=aarch64-linux-gnu-g++ emulator=qemu-aarch64 toolchain=aarch64-linux-gnu.cmake ;;
  armhf) compiler=arm-linux-gnueabihf-g++ emulator=qemu-arm toolchain=arm-linux-gnueabihf.cmake ;;
  *) echo "cross_test.sh: unknown architecture $arch" >&2; exit 2 ;;
esac

for tool in "$compiler" "$emulator"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (script/bootstrap test installs it)"
    exit 77
  fi
done

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/$toolchain" \
  -DATTRACTOR_FIELD_ONLY=ON -DATTRACTOR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

# Left out under emulation: the soak (minutes at emulated speed), and the address-space
# limit test (the limit would bind the emulator, not the program).
excluded='Soak\.|ReportsAnEmptyFieldWhenMemoryRunsOut'

# run_on CPU EXPECTED_PATH LANES [EXTRA_EXCLUDED]: the tests under qemu emulating CPU (qemu-user
# reads QEMU_CPU), asserting the step path EXPECTED_PATH is the one chosen and that it runs
# LANES floats a vector (none for the scalar step): the emulated vector length took effect.
run_on() {
  local cpu=$1 expected=$2 lanes=$3 extra=${4:-}
  echo "== $arch on $cpu: expecting the $expected step${lanes:+, $lanes lanes}"
  QEMU_CPU=$cpu ATTRACTOR_EXPECTED_STEP_PATH=$expected ATTRACTOR_EXPECTED_STEP_LANES=$lanes \
    ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" -E "$excluded${extra:+|$extra}"
}

case "$arch" in
  aarch64)
    run_on max sve 16
    # 384-bit registers: Highway uses the largest power of two of them, 256 bits (8 lanes), so
    # the step must keep to its own lane count, not the register's, in every load, store and
    # group. (The period no whole number of groups is a test of its own on every path.)
    run_on max,sve-default-vector-length=48 sve 8 'SameBitsAsScalarForThousandsOfFrames'
    # NEON's exactness was proven above on the same code; here the choice, and that the NEON
    # path runs on a CPU without SVE, without the long side-by-side run again.
    run_on cortex-a72 neon 4 'SameBitsAsScalarForThousandsOfFrames'
    ;;
  armhf)
    run_on max scalar ''
    ;;
esac
