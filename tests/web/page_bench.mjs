// page_bench.mjs ROUNDS SECONDS LEAST_PAGE_WASM WEB_BUILD_DIR...: the figures of the web page in
// each engine Debian ships (tests/web/browsers.mjs), beside a bare canvas page
// (bench/bare_canvas_page.html: a Worker that only puts one 800 x 600 ImageData on an
// OffscreenCanvas each animation frame) and the least canvas page (bench/least_canvas_page.html:
// the bare page plus the memory any frame of the program's page must touch, its WebAssembly
// LEAST_PAGE_WASM, built from bench/least_page.cpp) in the same browser and the same rounds.
// Round after round, the bare page, the least page, then each build and each way it runs in
// turn, so they meet the same machine: load to the first frame with particles, and per
// animation frame the CPU of the main threads of the processes that run pages and of all of
// the browser's threads, with the download's sizes. Prints each round, the medians, and each
// run against the bare page: all threads as a multiple of the bare page's, the main thread as
// the bare page's plus a difference; then all threads round by round, each run against its
// round's bare page and each build against its round's least page. With THREADS=1, also each
// run's CPU per frame by thread (medians over the rounds) beside the bare page's, where either
// is 0.01 ms or more: which threads a run's difference from the bare page is in. WORKER_ONLY=1
// leaves out the runs on the page's thread (without OffscreenCanvas), halving a run that
// compares Worker builds.
// A build from before the page reported its first frame (to compare against) is timed at its
// second putImageData (it ran on the page's thread alone) and its frames counted by the
// counter it kept in Module; where the engine runs no script before the page's (WebKit), such
// a build is left out.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { engines, launch, measureFrames, serve } from "./browsers.mjs";

const [rounds, seconds, leastPageWasm, ...buildDirs] = process.argv.slice(2);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) => `${Math.min(...values).toFixed(2)}–${Math.max(...values).toFixed(2)}`;

// The two yardstick pages, each in a folder of its own under the names web/serve.py serves:
// the page as attractor.html, the part they share (bench/canvas_page.js) as attractor.js, and
// the least page's WebAssembly as attractor.wasm.
const benchFile = (name) => fileURLToPath(new URL(`../../bench/${name}`, import.meta.url));
const yardstickDir = (prefix, page, wasm) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.copyFileSync(benchFile(page), path.join(dir, "attractor.html"));
  fs.copyFileSync(benchFile("canvas_page.js"), path.join(dir, "attractor.js"));
  if (wasm) fs.copyFileSync(wasm, path.join(dir, "attractor.wasm"));
  return dir;
};
if (!leastPageWasm || !fs.existsSync(leastPageWasm)) throw new Error(`no least page WebAssembly at "${leastPageWasm}"`);
const bareDir = yardstickDir("attractor-bare-page-", "bare_canvas_page.html");
const leastDir = yardstickDir("attractor-least-page-", "least_canvas_page.html", leastPageWasm);
const servers = [await serve(bareDir), await serve(leastDir)];
const sources = [{ label: "bare canvas page", url: servers[0].url, bare: true, yardstick: true, ways: [false], reportsFirstFrame: true },
                 { label: "least canvas page", url: servers[1].url, least: true, yardstick: true, ways: [false], reportsFirstFrame: true }];
for (const dir of buildDirs) {
  const server = await serve(dir);
  servers.push(server);
  const kb = (file) => (fs.statSync(path.join(dir, file)).size / 1000).toFixed(1);
  console.log(`${dir}: attractor.wasm ${kb("attractor.wasm")} KB, attractor.js ${kb("attractor.js")} KB, ` +
              `attractor.html ${kb("attractor.html")} KB`);
  const html = fs.readFileSync(path.join(dir, "attractor.html"), "utf8");
  // An earlier build that only ever ran on the page's thread is measured once a round, as is
  // each build with WORKER_ONLY=1.
  const ways = html.includes("transferControlToOffscreen") && process.env.WORKER_ONLY !== "1" ? [false, true] : [false];
  sources.push({ label: dir, url: server.url, ways, reportsFirstFrame: html.includes("firstFrameMs") });
}

const results = [];
for (const engine of engines) {
  const browser = await launch(engine);
  if (browser.skip) {
    console.log(`SKIP ${engine}: ${browser.skip}`);
    continue;
  }
  console.log(`== ${browser.version}, ${os.cpus().length} cores`);
  const probe = await browser.newPage();
  const runs = [];
  for (const source of sources) {
    if (!source.reportsFirstFrame && !probe.beforeLoad) continue;
    for (const withoutOffscreenCanvas of source.ways) {
      if (withoutOffscreenCanvas && !probe.beforeLoad) continue;
      runs.push({ ...source, withoutOffscreenCanvas, name: source.label, figures: [] });
    }
  }
  await probe.close();
  for (let round = 1; round <= Number(rounds); round++) {
    for (const run of runs) {
      const page = await browser.newPage();
      await page.setViewport({ width: 1000, height: 700 });
      if (page.beforeLoad) {
        await page.beforeLoad((withoutOffscreenCanvas) => {
          if (withoutOffscreenCanvas) {
            delete window.OffscreenCanvas;
            delete HTMLCanvasElement.prototype.transferControlToOffscreen;
          }
          const put = CanvasRenderingContext2D.prototype.putImageData;
          let calls = 0;
          CanvasRenderingContext2D.prototype.putImageData = function (...args) {
            put.apply(this, args);
            if (++calls === 2) window.secondPutImageDataMs = performance.now();
          };
        }, run.withoutOffscreenCanvas);
      }
      await page.goto(run.url);
      await page.waitUntil(() => window.attractor ? attractor.firstFrameMs !== null : window.secondPutImageDataMs !== undefined,
                           20000);
      const where = await page.evaluate(() => ({ where: window.attractor?.where ?? "main thread",
                                                 load: window.attractor?.firstFrameMs ?? window.secondPutImageDataMs }));
      run.name = run.yardstick ? run.label : `${run.label} (${where.where})`;
      await sleep(1000);
      const framesShown = () => page.evaluate(() => window.attractor ? attractor.framesShown() : Module.attractorFramesShown);
      const frames = await measureFrames(browser, Number(seconds), framesShown);
      run.figures.push({ load: where.load, ...frames });
      console.log(`round ${round} ${browser.name} ${run.name}: load ${where.load.toFixed(1)} ms, main thread ` +
                  `${frames.mainThreadMs.toFixed(2)} ms, all threads ${frames.allThreadsMs.toFixed(2)} ms per frame, ` +
                  `${frames.frames} frames`);
      await page.close();
    }
  }
  await browser.close();
  results.push({ browser, runs });
}

console.log("medians (ranges) over the rounds:");
for (const { browser, runs } of results) {
  const of = (run, key) => run.figures.map((f) => f[key]);
  const bare = runs.find((run) => run.bare);
  for (const run of runs) {
    const all = median(of(run, "allThreadsMs"));
    const main = median(of(run, "mainThreadMs"));
    const against = run.bare ? "" : `; against the bare page: all threads ${(all / median(of(bare, "allThreadsMs"))).toFixed(2)}×, ` +
      `main thread ${main - median(of(bare, "mainThreadMs")) >= 0 ? "+" : "−"}${Math.abs(main - median(of(bare, "mainThreadMs"))).toFixed(2)} ms`;
    console.log(`${browser.name} ${run.name}: load to first frame ${median(of(run, "load")).toFixed(1)} ms ` +
                `(${range(of(run, "load"))}); per frame: main thread ${main.toFixed(2)} ms (${range(of(run, "mainThreadMs"))}), ` +
                `all browser threads ${all.toFixed(2)} ms (${range(of(run, "allThreadsMs"))})${against}`);
  }
}
console.log("all threads per frame round by round: each run over its round's bare page, each build over its round's least page:");
for (const { browser, runs } of results) {
  const bare = runs.find((run) => run.bare);
  const least = runs.find((run) => run.least);
  const over = (run, yardstick) => run.figures.map((f, k) => f.allThreadsMs / yardstick.figures[k].allThreadsMs);
  const times = (ratios) => `${range(ratios)}× (median ${median(ratios).toFixed(2)}×)`;
  for (const run of runs.filter((r) => !r.bare)) {
    console.log(`${browser.name} ${run.name}: ${times(over(run, bare))} the bare page` +
                (run.least ? "" : `, ${times(over(run, least))} the least page`));
  }
}
if (process.env.THREADS === "1") {
  console.log("by thread, medians over the rounds, ms per frame (the bare page's in brackets):");
  for (const { browser, runs } of results) {
    const bare = runs.find((run) => run.bare);
    const byThread = (run, key) => median(run.figures.map((f) => f.threadsMs.get(key) ?? 0));
    const keys = new Set(runs.flatMap((run) => run.figures.flatMap((f) => [...f.threadsMs.keys()])));
    for (const run of runs.filter((r) => !r.bare)) {
      const rows = [...keys].map((key) => [key, byThread(run, key), byThread(bare, key)])
        .filter(([, ms, bareMs]) => ms >= 0.01 || bareMs >= 0.01).sort((a, b) => b[1] - a[1]);
      console.log(`${browser.name} ${run.name}: ` +
                  rows.map(([key, ms, bareMs]) => `${key} ${ms.toFixed(3)} (${bareMs.toFixed(3)})`).join("; "));
    }
  }
}
for (const server of servers) server.close();
for (const dir of [bareDir, leastDir]) fs.rmSync(dir, { recursive: true, force: true });
