#!/usr/bin/env bash
# cross_test.sh SOURCE_DIR BUILD_DIR ARCH NATIVE_FIELD_TESTS
# Builds the simulation and its tests for another architecture and runs them under qemu-user:
# the program's rules must hold there too, on the step path that CPU must take.
#  - aarch64: on an SVE CPU (-cpu max: both vector paths, SVE chosen, 512-bit vectors), again
#    with 384-bit vectors, and on a NEON-only one (cortex-a72: NEON chosen);
#  - armhf (32-bit ARM): on a CPU with NEON, where the scalar step must still be the one chosen
#    (Highway's division and root there are estimates).
# The drawing tests are not built: they draw through the display service, which needs SDL, and
# the cross toolchains have no SDL for the target.
# Each run's time budget comes from the emulator's speed, measured here and now: emulators
# differ threefold (qemu 10's SVE against 7.2's) and a loaded machine slows everything.
set -euo pipefail

source_dir=$1
build_dir=$2
arch=$3
native_tests=$4

# calibration: a test of a fraction of a second natively that runs the code the target's runs
# spend their time in (the vector step beside the scalar one; the scalar step on armhf).
case "$arch" in
  aarch64) compiler=aarch64-linux-gnu-g++ emulator=qemu-aarch64 toolchain=aarch64-linux-gnu.cmake triple=aarch64-linux-gnu
           calibration='Paths/VectorPath.SameBitsAsScalarWithStrongerAttractorsAndAnotherScale/*' ;;
  armhf) compiler=arm-linux-gnueabihf-g++ emulator=qemu-arm toolchain=arm-linux-gnueabihf.cmake triple=arm-linux-gnueabihf
         calibration='Paths/MotionStep.TenStepsFromStartUp/scalar' ;;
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

# The milliseconds per test that ran (skipped ones aside) of a googletest program's run, from
# its own report (each repeat's), at least 1.
per_test_ms() {
  awk '/^\[ +OK \]/ {ran++} /^\[==========\].* ran\. \(/ {sub(/.*\(/, ""); total += $1}
       END {if (ran == 0) exit 1; ms = total / ran; print (ms < 1 ? 1 : ms)}'
}

# The budget, in seconds, for the tests less EXCLUDED (a ctest regular expression of names)
# under the emulated CPU $QEMU_CPU: the calibration test's slowdown under the emulator against
# this machine, both measured now, times the native run of the same tests (one at a time,
# where ctest runs them side by side), times a margin. The margin is for the load changing
# over the minutes of the run; a run that misses it by so much is stuck, or the emulator
# broke. The first run is a hang's only bound besides ctest's backstop.
margin=4
budget_for() {
  local excluded=$1 emulated native whole gtest_excluded
  emulated=$($emulator -L "/usr/$triple" "$build_dir/tests/field_tests" --gtest_filter="$calibration" | per_test_ms) ||
    { echo "the calibration test did not run under $emulator on $QEMU_CPU" >&2; return 1; }
  # Repeated natively, where it takes a few milliseconds: whole ones would be too coarse.
  native=$("$native_tests" --gtest_filter="$calibration" --gtest_repeat=10 | per_test_ms) ||
    { echo "the calibration test did not run natively" >&2; return 1; }
  # ctest's names are googletest's: the same exclusions as a filter.
  gtest_excluded=$(sed 's/\\//g; s/^/*/; s/|/*:*/g; s/$/*/' <<<"$excluded")
  whole=$("$native_tests" --gtest_filter="-$gtest_excluded" | awk '/^\[==========\].* ran\. \(/ {sub(/.*\(/, ""); print $1}')
  slowdown=$(awk -v e="$emulated" -v n="$native" 'BEGIN {printf "%.1f", e / n}')
  budget=$(awk -v s="$slowdown" -v w="$whole" -v m="$margin" 'BEGIN {b = s * w / 1000 * m; printf "%d", b < 30 ? 30 : b}')
}

# run_on CPU EXPECTED_PATH LANES [EXTRA_EXCLUDED]: the tests under qemu emulating CPU (qemu-user
# reads QEMU_CPU), asserting the step path EXPECTED_PATH is the one chosen and that it runs
# LANES floats a vector (none for the scalar step): the emulated vector length took effect.
# Within the budget.
run_on() {
  local cpu=$1 expected=$2 lanes=$3 extra=${4:-} status=0
  export QEMU_CPU=$cpu
  budget_for "$excluded${extra:+|$extra}"
  echo "== $arch on $cpu: expecting the $expected step${lanes:+, $lanes lanes}; the emulator runs the" \
       "calibration ${slowdown}x slower than this machine: ${budget} s for the run"
  ATTRACTOR_EXPECTED_STEP_PATH=$expected ATTRACTOR_EXPECTED_STEP_LANES=$lanes timeout --kill-after=10 "$budget" \
    ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout "$budget" \
      -E "$excluded${extra:+|$extra}" || status=$?
  unset QEMU_CPU
  if [ "$status" -eq 124 ]; then
    echo "FAIL: $arch on $cpu took longer than ${budget} s, $margin times what the emulator's measured speed predicts" >&2
  fi
  return "$status"
}

case "$arch" in
  aarch64)
    run_on max sve 16
    # 384-bit registers: Highway 1.0 uses the largest power of two of them, 256 bits (8 lanes),
    # so the step must keep to its own lane count, not the register's, in every load, store and
    # copy. Highway 1.2 on (Debian 13) relies on Arm's later rule that vector lengths are powers
    # of two and takes the whole register, 12 lanes: a group size that is no power of two. (A
    # period that is no whole number of blocks is a test of its own on every path.)
    if grep -q '^#ifndef HWY_SVE_IS_POW2' "$build_dir/hwy-include/hwy/ops/arm_sve-inl.h"; then
      lanes_384=12
    else
      lanes_384=8
    fi
    run_on max,sve-default-vector-length=48 sve "$lanes_384" 'SameBitsAsScalarForThousandsOfFrames'
    # NEON's exactness was proven above on the same code; here the choice, and that the NEON
    # path runs on a CPU without SVE, without the long side-by-side run again.
    run_on cortex-a72 neon 4 'SameBitsAsScalarForThousandsOfFrames'
    ;;
  armhf)
    run_on max scalar ''
    ;;
esac
