#!/usr/bin/env bash
# build_flags_test.sh SOURCE_DIR WORK_DIR
# Value-changing floating-point flags a packager may pass, on every target this machine builds
# for: each flag set is either refused with a message naming the flag (by the guard in
# field/exact_arithmetic.h, or for clang's unannounced flags by cmake/exact_flags.cmake when
# the build is configured: "refused"; by the compiler, for an option its target lacks:
# "no such option"), or it builds tests/exact_probe.cpp, whose output must equal the same
# target's probe built with the default flags. The flags go in CMAKE_CXX_FLAGS after -O2, with
# build type None, as Debian's packaging passes its own. The default probes of all targets
# must print the same too; the golden tests prove what that is. Also checks that every file
# of exact code includes the guard.
# A target whose tools are missing is left out with a message, and the test then ends with 77
# (skipped) unless something failed; the host's g++ is required.
set -euo pipefail

src=$(cd "$1" && pwd)
work=$2
mkdir -p "$work"
export NODE_PATH=/usr/share/nodejs  # where Debian's Emscripten finds acorn

# flags | a word the refusal must name
flag_sets=(
  "-ffast-math|-ffast-math"
  "-Ofast|-Ofast"
  "-funsafe-math-optimizations|-funsafe-math-optimizations"
  "-ffast-math -fno-finite-math-only|-ffast-math"
  "-fassociative-math -fno-signed-zeros -fno-trapping-math|-fassociative-math"
  "-freciprocal-math|-freciprocal-math"
  "-ffinite-math-only|-ffinite-math-only"
  "-fno-signed-zeros|-fno-signed-zeros"
  "-mfpmath=387|387"
)
# Emscripten's Node glue (3.1) needs Node's fetch off to read the module from a file; Node 24
# has fetch for good and no such option.
node=node
if node --no-experimental-fetch -e "" >/dev/null 2>&1; then
  node="node --no-experimental-fetch"
fi
# name | compiler and its target option | CMake system processor (empty: the host) | runner
targets=(
  "g++|g++||"
  "clang++|clang++||"
  "aarch64 g++|aarch64-linux-gnu-g++|aarch64|qemu-aarch64 -L /usr/aarch64-linux-gnu"
  "aarch64 clang++|clang++ --target=aarch64-linux-gnu|aarch64|qemu-aarch64 -L /usr/aarch64-linux-gnu"
  "armhf g++|arm-linux-gnueabihf-g++|arm|qemu-arm -L /usr/arm-linux-gnueabihf"
  "armhf clang++|clang++ --target=arm-linux-gnueabihf|arm|qemu-arm -L /usr/arm-linux-gnueabihf"
  "em++|em++|wasm|$node"
)

failures=()
missing=()
fail() {  # reported after the table
  failures+=("FAIL: $*")
}

# Every file of exact code stops at the guard under -ffast-math (so it includes it).
for file in "$src"/field/*.cpp "$src/display/frame_loop.cpp"; do
  if out=$(g++ -std=c++20 -fsyntax-only -I"$src" -ffast-math "$file" 2>&1) || ! grep -q "must be exact" <<<"$out"; then
    fail "${file#"$src"/} does not refuse -ffast-math (does it include field/exact_arithmetic.h?)"
  fi
done

available() {  # the target's tools are installed
  local compiler=${1%% *} runner=${2%% *}
  command -v "$compiler" >/dev/null 2>&1 && { [ -z "$runner" ] || command -v "$runner" >/dev/null 2>&1; } &&
    { [ "$compiler" != em++ ] || command -v emcmake >/dev/null 2>&1; }
}

# A toolchain file for a cross target, written beside its builds.
toolchain() {  # dir compiler processor
  local dir=$1 compiler=$2 processor=$3 triple
  triple=$(${compiler} -dumpmachine 2>/dev/null || true)
  [ "$compiler" = "${compiler#clang++ --target=}" ] || triple=${compiler#clang++ --target=}
  local c_compiler=${compiler/clang++/clang}
  c_compiler=${c_compiler/%-g++/-gcc}
  cat >"$dir/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_CXX_COMPILER ${compiler%% *})
set(CMAKE_C_COMPILER ${c_compiler%% *})
set(CMAKE_CXX_COMPILER_TARGET $triple)  # for clang; GCC's cross compilers know their target
set(CMAKE_C_COMPILER_TARGET $triple)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

# One flag set on one target; writes its verdict to dir/verdict (and details to dir/log).
# "default" builds with no extra flags.
probe() {  # dir compiler processor runner flags word
  local dir=$1 compiler=$2 processor=$3 runner=$4 flags=$5 word=$6 out
  mkdir -p "$dir"
  if [ "$flags" != default ]; then
    # shellcheck disable=SC2086  # the compiler and the flags are lists of words
    if ! out=$($compiler -std=c++20 -fsyntax-only -I"$src" -O2 $flags "$src/field/field_model.cpp" 2>&1); then
      if ! grep -qF -- "$word" <<<"$out"; then
        echo "failed to compile without naming $word" >"$dir/verdict"
      elif grep -q "must be exact" <<<"$out"; then
        echo "refused" >"$dir/verdict"
      elif grep -qE "unrecognized|not supported|unsupported|unknown argument|unknown FP unit|Invalid optimization level" <<<"$out"; then
        echo "no such option" >"$dir/verdict"  # the compiler has no such option for this target
      else
        echo "failed to compile for another reason" >"$dir/verdict"
      fi
      echo "$out" >"$dir/log"
      return
    fi
  fi
  local extra=${flags/default/}
  local configure=(cmake)
  local args=(-S "$src" -B "$dir/build" -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O2 $extra")
  if [ "$compiler" = em++ ]; then
    configure=(emcmake cmake)  # the web build as it ships (its SIMD128, its LTO), tests alone built
  elif [ -n "$processor" ]; then
    toolchain "$dir" "$compiler" "$processor"
    args+=(-DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" -DATTRACTOR_FIELD_ONLY=ON)
  else
    args+=(-DCMAKE_CXX_COMPILER="$compiler" -DATTRACTOR_FIELD_ONLY=ON)
  fi
  if ! "${configure[@]}" "${args[@]}" >"$dir/log" 2>&1; then
    # clang's flags that no macro announces are refused when the build is configured
    if [ "$flags" != default ] && grep -q "must be exact" "$dir/log" && grep -qF -- "$word" "$dir/log"; then
      echo "refused" >"$dir/verdict"
    else
      echo "failed to configure" >"$dir/verdict"
    fi
    return
  fi
  if ! cmake --build "$dir/build" --target exact_probe -j2 >>"$dir/log" 2>&1; then
    echo "built with errors" >"$dir/verdict"
    return
  fi
  local program=$dir/build/tests/exact_probe
  [ "$compiler" != em++ ] || program=$program.js
  # shellcheck disable=SC2086  # the runner is a list of words
  if ! $runner "$program" >"$dir/output" 2>>"$dir/log"; then
    echo "probe failed to run" >"$dir/verdict"
    return
  fi
  echo "built" >"$dir/verdict"
}

# The builds side by side, two compiler jobs each, half the cores' worth at a time; then the table.
running=$(( $(nproc) / 4 > 1 ? $(nproc) / 4 : 1 ))
start() {
  while [ "$(jobs -rp | wc -l)" -ge "$running" ]; do
    wait -n || true
  done
  probe "$@" &
}
for t in "${!targets[@]}"; do
  IFS='|' read -r name compiler processor runner <<<"${targets[$t]}"
  if ! available "$compiler" "$runner"; then
    [ "$name" != g++ ] || { echo "FAIL: no g++" >&2; exit 1; }
    missing+=("SKIP: column $name: ${compiler%% *} or ${runner%% *} is not installed (script/bootstrap installs it)")
    continue
  fi
  start "$work/$t/default" "$compiler" "$processor" "$runner" default ""
  for f in "${!flag_sets[@]}"; do
    IFS='|' read -r flags word <<<"${flag_sets[$f]}"
    start "$work/$t/$f" "$compiler" "$processor" "$runner" "$flags" "$word"
  done
done
wait

printf '%-56s' "flags \\ target"
for t in "${!targets[@]}"; do
  [ -f "$work/$t/default/verdict" ] && printf '%-17s' "${targets[$t]%%|*}"
done
echo
reference_output=""
for row in default "${!flag_sets[@]}"; do
  if [ "$row" = default ]; then label="(default flags)"; else label=${flag_sets[$row]%%|*}; fi
  printf '%-56s' "$label"
  for t in "${!targets[@]}"; do
    [ -f "$work/$t/default/verdict" ] || continue
    name=${targets[$t]%%|*}
    dir=$work/$t/$row
    verdict=$(cat "$dir/verdict")
    if [ "$verdict" = built ]; then
      if [ "$row" = default ]; then
        verdict=exact
        if [ -z "$reference_output" ]; then
          reference_output=$work/$t/default/output
        elif ! cmp -s "$reference_output" "$dir/output"; then
          verdict=DIFFERS
          fail "$name with default flags prints other than ${targets[0]%%|*}:"$'\n'"$(diff "$reference_output" "$dir/output" | head -n 8)"
        fi
      elif [ "$(cat "$work/$t/default/verdict")" != built ]; then
        verdict=unchecked
        fail "$name $label: no default probe to compare with"
      elif cmp -s "$work/$t/default/output" "$dir/output"; then
        verdict=exact
      else
        verdict=DIFFERS
        fail "$name $label builds but prints other than its default build:"$'\n'"$(diff "$work/$t/default/output" "$dir/output" | head -n 8)"
      fi
    elif [ "$verdict" != refused ] && [ "$verdict" != "no such option" ]; then
      fail "$name $label: $verdict:"$'\n'"$(tail -n 15 "$dir/log")"
      verdict=FAILED
    fi
    printf '%-17s' "$verdict"
  done
  echo
done
printf '%-56s' "(the step path the default probe took)"
for t in "${!targets[@]}"; do
  [ -f "$work/$t/default/verdict" ] || continue
  path=$(sed -n 's/^step path: //p' "$work/$t/default/log" | tail -n 1)
  printf '%-17s' "${path:-?}"
done
echo
if [ ${#failures[@]} -gt 0 ]; then
  printf '%s\n' "${failures[@]}" >&2
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  printf '%s\n' "${missing[@]}"
  exit 77
fi
