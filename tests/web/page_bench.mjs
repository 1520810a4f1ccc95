// page_bench.mjs ROUNDS SECONDS WEB_BUILD_DIR...: the figures of the web page in headless
// Chromium, round after round, each build and each way it runs in turn in the same browser so
// they meet the same machine: load to the first frame with particles, and per animation frame
// the CPU of the renderers' main threads and of all of the browser's threads
// (tests/web/chromium.mjs), with the download's sizes. Prints each round and the medians.
// A build from before the page reported its first frame (to compare against) is timed at its
// second putImageData (it ran on the page's thread alone) and its frames counted by the
// counter it kept in Module.
import fs from "node:fs";
import path from "node:path";
import { launch, measureFrames, serve } from "./chromium.mjs";

const [rounds, seconds, ...buildDirs] = process.argv.slice(2);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) => `${Math.min(...values).toFixed(2)}–${Math.max(...values).toFixed(2)}`;

const chromium = await launch();
if (chromium.skip) {
  console.log(`SKIP: ${chromium.skip}`);
  process.exit(77);
}
const runs = [];
const servers = [];
for (const dir of buildDirs) {
  const server = await serve(dir);
  servers.push(server);
  const kb = (file) => (fs.statSync(path.join(dir, file)).size / 1000).toFixed(1);
  console.log(`${dir}: attractor.wasm ${kb("attractor.wasm")} KB, attractor.js ${kb("attractor.js")} KB, ` +
              `attractor.html ${kb("attractor.html")} KB`);
  // An earlier build that only ever ran on the page's thread is measured once a round.
  const hasWorker = fs.readFileSync(path.join(dir, "attractor.html"), "utf8").includes("transferControlToOffscreen");
  for (const withoutOffscreenCanvas of hasWorker ? [false, true] : [false]) {
    runs.push({ dir, url: server.url, withoutOffscreenCanvas, label: dir, figures: [] });
  }
}

for (let round = 1; round <= Number(rounds); round++) {
  for (const run of runs) {
    const page = await chromium.browser.newPage();
    await page.setViewport({ width: 1000, height: 700 });
    await page.evaluateOnNewDocument((withoutOffscreenCanvas) => {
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
    await page.goto(run.url);
    await page.waitForFunction(() => window.attractor ? attractor.firstFrameMs !== null : window.secondPutImageDataMs !== undefined,
                               { timeout: 20000 });
    const where = await page.evaluate(() => ({ where: window.attractor?.where ?? "main thread",
                                               load: window.attractor?.firstFrameMs ?? window.secondPutImageDataMs }));
    run.label = `${run.dir} (${where.where})`;
    await sleep(1000);
    const framesShown = () => page.evaluate(() => window.attractor ? attractor.framesShown() : Module.attractorFramesShown);
    const frames = await measureFrames(chromium.browser, page, Number(seconds), framesShown);
    run.figures.push({ load: where.load, ...frames });
    console.log(`round ${round} ${run.label}: load ${where.load.toFixed(1)} ms, main thread ${frames.mainThreadMs.toFixed(2)} ms ` +
                `(TaskDuration ${frames.taskDurationMs.toFixed(2)}), all threads ${frames.allThreadsMs.toFixed(2)} ms per frame, ` +
                `${frames.frames} frames`);
    await page.close();
  }
}
console.log("medians (ranges) over the rounds:");
for (const run of runs) {
  const of = (key) => run.figures.map((f) => f[key]);
  console.log(`${run.label}: load to first frame ${median(of("load")).toFixed(1)} ms (${range(of("load"))}); per frame: ` +
              `main thread ${median(of("mainThreadMs")).toFixed(2)} ms (${range(of("mainThreadMs"))}), TaskDuration ` +
              `${median(of("taskDurationMs")).toFixed(2)} ms, all browser threads ${median(of("allThreadsMs")).toFixed(2)} ms ` +
              `(${range(of("allThreadsMs"))})`);
}
await chromium.close();
for (const server of servers) server.close();
