#!/usr/bin/env bash
# web_test.sh SOURCE_DIR BUILD_DIR FRAME_MATCH
# Builds the web version with Debian's Emscripten, runs the field's tests under Node (the same
# golden tests as on the desktop) and then the page in Chromium, Firefox ESR and WebKitGTK
# (tests/web/page_test.mjs). Skips (77) where Emscripten, a browser or the test's Node modules are missing.
set -euo pipefail

source_dir=$1
build_dir=$2
frame_match=$3

for tool in emcmake node; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (script/bootstrap test installs it)"; exit 77; }
done
[ -d "$source_dir/tests/web/node_modules/puppeteer-core" ] && [ -d "$source_dir/tests/web/node_modules/selenium-webdriver" ] ||
  { echo "SKIP: tests/web has no node_modules (script/bootstrap test runs npm ci there)"; exit 77; }

# Each step's seconds as it ends: the whole is CPU work that grows with the load and, where
# Emscripten's package brings no prebuilt libraries (unstable's 6.0.5), with its first build of
# them, so the output of a run that reached ctest's backstop says where its time went.
step_start=$SECONDS
step_took() {
  echo "-- $1: $((SECONDS - step_start)) s"
  step_start=$SECONDS
}

export NODE_PATH=/usr/share/nodejs  # where Debian's Emscripten finds acorn
emcmake cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DATTRACTOR_WERROR=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
step_took "the web build"
# Left out: the soak (minutes in WebAssembly), and the address-space limit test (no fork).
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" -E 'Soak\.|ReportsAnEmptyFieldWhenMemoryRunsOut'
step_took "the field tests under Node"
echo "wasm $(stat -c %s "$build_dir/attractor.wasm") bytes, js $(stat -c %s "$build_dir/attractor.js") bytes"
# page_test.mjs says each engine's seconds.
node "$source_dir/tests/web/page_test.mjs" "$build_dir" "$frame_match"
