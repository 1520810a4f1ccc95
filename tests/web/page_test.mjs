// page_test.mjs WEB_BUILD_DIR FRAME_MATCH: the web build in the three engines Debian ships,
// headless: Chromium, Firefox ESR and WebKitGTK (tests/web/browsers.mjs), the same checks on each.
// Serves the build with web/serve.py (asked for a port another server holds: it must take the
// next) and runs attractor.html in a Worker on an OffscreenCanvas, and, where the engine can
// run a script before the page's (not WebKit's WebDriver), also on the page's thread, as in a
// browser without OffscreenCanvas (the test deletes it before the page loads). Each time it
// checks: the page title, a canvas that equals a model frame pixel for pixel (read back and
// matched by the native frame_match), frames shown at the browser's animation-frame rate
// (see pacingFault), where the canvas is placed as the page's size and pixel ratio change, that
// what the page shows (a screenshot in device pixels) is a model frame at a whole scale at
// every pixel ratio laptops use, in a small and a large page (Chromium and Firefox, each started
// at each ratio as a screen of that scale starts it), no focus ring or anything else around the
// canvas, lone modifiers that do not end the run, a key that does (the canvas turns black and
// stays, and so does the whole page), and a console without errors (where the engine shows
// it); it prints the figures: load to the first frame with particles and CPU per frame. Frames
// are paced against the display periods of the program's own thread and of the page (WebKit's
// worker keeps a clock of its own: there the page's are printed, not compared). Then
// the pages that cannot run: from file://, with the engine's WebAssembly turned off, and given
// a module that does not compile; each must say why in the page, in words that name no one
// browser.
// WebKit's web process now and then crashes, on any page, and under heavy load its WebDriver
// was seen to stop answering: the test then starts WebKit again and runs its checks again, at
// most twice, and says so. Nothing else is tried twice.
// Exits 1 on any failure; else 77, with the reasons, where an engine cannot be found or started.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describeFrames, engines, launch, measureFrames, serve, webKitFailed } from "./browsers.mjs";
import { decodePng } from "./png.mjs";

const [buildDir, frameMatch] = process.argv.slice(2);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "attractor-page-test-"));

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exitCode = 1;
}

// frame_match on R, G, B bytes of 800k x 600k: its report on one line, or a failure.
function matchFrame(label, rgb, width, height) {
  const shot = path.join(scratch, "shot.ppm");
  fs.writeFileSync(shot, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), rgb]));
  try {
    return execFileSync(frameMatch, [shot, "20000"], { encoding: "utf8" }).trim().split("\n").join(", ");
  } catch (error) {
    fail(`${label}: not an exact frame: ${error.stdout.trim().split("\n").join(", ")}`);
    return null;
  }
}

// The canvas's RGB bytes, as the program last gave them to it.
async function canvasRgb(page) {
  return Buffer.from(await page.evaluate(async () => {
    const data = await attractor.pixels();
    let out = "";
    for (let k = 0; k < data.length; k += 4) out += String.fromCharCode(data[k], data[k + 1], data[k + 2]);
    return btoa(out);
  }), "base64");
}

// What the page shows, in device pixels, against where the canvas should be: the largest
// whole number k of device pixels per canvas pixel that fits, the box at whole device pixels in
// the middle (within a device pixel: a browser's page may be a pixel wider than its screenshot
// at a fractional ratio). Resolves to { lit pixels outside the box, the box's bytes, k, box,
// how far off the middle }, or to { small } on a page too small for k = 1.
async function screenshotAgainstFit(page) {
  // Firefox's first screenshot after it starts takes seconds and may show the worker's canvas
  // black, without the frames it shows meanwhile. Wait for one with something lit (at least
  // three tries, and ten seconds), and say so.
  let shot = null;
  let tries = 0;
  for (const deadline = performance.now() + 10000; ;) {
    shot = decodePng(await page.screenshot());
    tries++;
    if (shot.rgb.some((v) => v !== 0) || (performance.now() > deadline && tries >= 3)) break;
    await sleep(50);
  }
  if (tries > 1) console.log(`  (${tries} screenshots until the canvas showed a frame)`);
  const k = Math.min(Math.floor(shot.width / 800), Math.floor(shot.height / 600));
  if (k < 1) return { small: true, shot };
  const at = await page.evaluate(() => {
    const box = document.getElementById("canvas").getBoundingClientRect();
    return [Math.round(box.left * devicePixelRatio), Math.round(box.top * devicePixelRatio)];
  });
  const box = { left: at[0], top: at[1], width: 800 * k, height: 600 * k };
  const offMiddle = Math.max(Math.abs(box.left - (shot.width - box.width) / 2), Math.abs(box.top - (shot.height - box.height) / 2));
  const inside = Buffer.alloc(box.width * box.height * 3);
  let litOutside = 0;
  for (let y = 0; y < shot.height; y++) {
    for (let x = 0; x < shot.width; x++) {
      const from = 3 * (y * shot.width + x);
      if (x >= box.left && x < box.left + box.width && y >= box.top && y < box.top + box.height) {
        shot.rgb.copy(inside, 3 * ((y - box.top) * box.width + x - box.left), from, from + 3);
      } else if (shot.rgb[from] | shot.rgb[from + 1] | shot.rgb[from + 2]) {
        litOutside++;
      }
    }
  }
  return { litOutside, inside, k, box, offMiddle, shot };
}

async function litOnScreen(page) {
  const shot = decodePng(await page.screenshot());
  let lit = 0;
  for (let k = 0; k < shot.rgb.length; k += 3) lit += shot.rgb[k] | shot.rgb[k + 1] | shot.rgb[k + 2] ? 1 : 0;
  return lit;
}

// The page's fit() has run for the present size and ratio once the canvas's box is the one it
// computes; two frames of the program later the compositor shows it.
async function settle(page) {
  await page.waitUntil(() => {
    const box = document.getElementById("canvas").getBoundingClientRect();
    const across = Math.floor(innerWidth * devicePixelRatio);
    const down = Math.floor(innerHeight * devicePixelRatio);
    const k = Math.min(Math.floor(across / 800), Math.floor(down / 600));
    return k < 1 || Math.abs(box.width * devicePixelRatio - 800 * k) < 0.5;
  }, 5000);
  const shown = await page.evaluate(() => attractor.framesShown());
  await page.waitUntil(async (shown) => attractor.ended || await attractor.framesShown() >= shown + 2, 5000, shown);
}

// Where the canvas is shown as the page changes size or pixel ratio, in device pixels: a whole
// number of them per canvas pixel, the most that fits, at whole device pixels in the middle;
// on a page smaller than the canvas, the largest 4:3 box that fits, centred. Each a new size:
// Chromium's emulation of a new pixel ratio for the same size tells the page nothing.
const fits = [
  { width: 1000, height: 700, scale: 1, box: { left: 100, top: 50, width: 800, height: 600 } },
  { width: 1001, height: 700, scale: 1.5, box: { left: 350, top: 225, width: 800, height: 600 } },
  { width: 1000, height: 700, scale: 2, box: { left: 200, top: 100, width: 1600, height: 1200 } },
  { width: 1701, height: 1300, scale: 1, box: { left: 50, top: 50, width: 1600, height: 1200 } },
  { width: 2500, height: 1700, scale: 1, box: { left: 450, top: 250, width: 1600, height: 1200 } },
  { width: 1000, height: 1900, scale: 1, box: { left: 100, top: 650, width: 800, height: 600 } },
  { width: 1001, height: 601, scale: 1.25, box: { left: 225, top: 75, width: 800, height: 600 } },
  { width: 799, height: 700, scale: 1, box: { left: 0, top: 50.375, width: 799, height: 599.25 } },
  { width: 600, height: 500, scale: 1, box: { left: 0, top: 25, width: 600, height: 450 } },
];

async function checkFits(browser, page, name) {
  for (const fit of fits.filter((f) => browser.engine !== "webkit" || f.scale === 1)) {
    await page.setViewport(fit);
    await settle(page);
    const got = await page.evaluate(() => {
      const box = document.getElementById("canvas").getBoundingClientRect();
      const device = (v) => Math.round(v * devicePixelRatio * 1000) / 1000;
      return { left: device(box.left), top: device(box.top), width: device(box.width), height: device(box.height) };
    });
    if (Object.keys(fit.box).some((key) => Math.abs(got[key] - fit.box[key]) > 0.01)) {
      fail(`${name}: page ${fit.width} x ${fit.height} at ${fit.scale} device pixels a pixel: canvas at ` +
           `${JSON.stringify(got)} device pixels, expected ${JSON.stringify(fit.box)}`);
    }
  }
}

// The pixel ratios laptops and phones use, each as a screen of that ratio gives it (the browser
// started so), in a small page (the canvas at 1, 1, 1, 2, 2 and 3 device pixels a pixel) and a
// large one, whose odd size puts the centre between CSS pixels. Not WebKit, which MiniBrowser
// starts at 1 here.
const ratios = [1, 1.25, 1.5, 1.75, 2, 3];
const viewports = [{ width: 1000, height: 700 }, { width: 1537, height: 1023 }];

async function checkCrisp(engine, url) {
  const report = [];
  for (const pixelRatio of ratios) {
    const browser = await launch(engine, { pixelRatio });
    if (browser.skip) {
      fail(`${engine} at pixel ratio ${pixelRatio}: ${browser.skip}`);
      continue;
    }
    try {
      const page = await browser.newPage();
      await page.setViewport(viewports[0]);
      await page.goto(url);
      await page.waitUntil(async () => window.attractor !== undefined && await attractor.framesShown() >= 10, 20000);
      for (const viewport of viewports) {
        await page.setViewport(viewport);
        await settle(page);
        const ratio = await page.evaluate(() => devicePixelRatio);
        const label = `${browser.name}: page ${viewport.width} x ${viewport.height} at pixel ratio ${ratio}`;
        const got = await screenshotAgainstFit(page);
        if (got.small) {
          fail(`${label}: a screenshot of ${got.shot.width} x ${got.shot.height} has no room for the canvas`);
          continue;
        }
        if (got.litOutside !== 0) fail(`${label}: ${got.litOutside} pixels lit outside ${JSON.stringify(got.box)}`);
        if (got.offMiddle > 1) {
          fail(`${label}: the canvas at ${JSON.stringify(got.box)}, ${got.offMiddle} device pixels off the middle of ` +
               `${got.shot.width} x ${got.shot.height}`);
        }
        const match = matchFrame(label, got.inside, got.box.width, got.box.height);
        if (match === null) {
          const lit = got.shot.rgb.reduce((n, v) => n + (v !== 0), 0);
          console.log(`  the screenshot: ${got.shot.width} x ${got.shot.height}, ${lit} bytes not 0, canvas box ${JSON.stringify(got.box)}`);
        }
        if (match !== null) report.push(`${viewport.width}x${viewport.height}@${ratio}: ${got.k}x, ${match.match(/frame \d+/)?.[0]}`);
      }
      if (page.errors.length > 0) fail(`${browser.name} at pixel ratio ${pixelRatio}: console errors: ${page.errors.join(" | ")}`);
    } finally {
      await browser.close();
    }
  }
  console.log(`${engine}: what the page shows is a model frame at whole device pixels at ${report.join("; ")}`);
}

// Waits until the program has shown two frames more than it has now; false where it has not
// within 5 s (it ended or stalled). It takes keys after each frame it shows, and in a Worker
// the count is asked after any key was forwarded, so by then it has taken them.
function twoFramesMore(page) {
  return page.evaluate(() => attractor.framesShown())
    .then((now) => page.waitUntil(async (now) => await attractor.framesShown() >= now + 2, 5000, now))
    .then(() => true, () => false);
}

// Resolves after `count` of the page's animation frames.
function animationFrames(page, count) {
  return page.evaluate((count) => new Promise((resolve) => {
    const tick = () => (--count <= 0 ? resolve() : requestAnimationFrame(tick));
    requestAnimationFrame(tick);
  }), count);
}

// Pacing. A program paced by the browser's animation frames shows at most one frame a
// display period: the periods over two seconds are counted by animation frames' timestamps
// (which name the refresh, so a frame the counting thread missed still counts), and the
// program's count, read a message away at either end, may be one more each end. More is a
// pacing fault whatever the load, which only ever drops frames: a 16 ms timer shows 125 in
// 120 periods, a frame drawn twice 240. Load drops whole animation frames of the program's
// thread, for the program and the counting alike (118 of 122 periods on a loaded two-core
// machine, 83 of 134 beside six other test suites), so the fewest frames are judged against
// the animation frames that thread ran, `ticks`: a program that misses every other one, as
// one paced by a timer of two periods does, shows half of them: it must show at least three
// quarters. (A program too slow for one period slows its thread's animation frames too: that
// is for the benchmark's CPU per frame to show.) The periods come from the median interval,
// which undercounts where an engine's intervals are uneven (Firefox: 121 animation frames run
// in what counted as 117 periods), and the program draws once an animation frame of its
// thread: so the most is one frame for each period or each of those animation frames, which
// the timer's 125 and the doubled 240 still exceed.
// Sets pace.periods; returns what is wrong, or null.
function pacingFault(pace, ticks) {
  const intervals = pace.stamps.slice(1).map((t, k) => t - pace.stamps[k]).sort((a, b) => a - b);
  const period = intervals[Math.floor(intervals.length / 2)];
  pace.periods = Math.round((pace.stamps.at(-1) - pace.stamps[0]) / period);
  const shown = `${pace.shown} frames shown in ${pace.periods} display periods`;
  if (pace.shown > Math.max(pace.periods, ticks) + 2) return `${shown}, ${ticks} animation frames run: more than one a period`;
  if (pace.shown < 0.75 * ticks) return `${shown}, ${ticks} animation frames run: fewer than three quarters of those`;
  return null;
}

// The page open and showing frames.
async function openRunning(engine, state, url, path) {
  const page = await state.browser.newPage();
  if (path.withoutOffscreenCanvas) {
    await page.beforeLoad(() => {
      delete window.OffscreenCanvas;
      delete HTMLCanvasElement.prototype.transferControlToOffscreen;
    });
  }
  await page.setViewport({ width: 1000, height: 700 });
  await page.goto(url);
  await page.waitUntil(async () => window.attractor !== undefined &&
                                   (attractor.problem !== null || await attractor.framesShown() >= 10), 20000);
  return page;
}

async function runsAndEnds(engine, state, url, path) {
  const name = `${state.browser.name} ${path.name}`;
  const page = await openRunning(engine, state, url, path);
  const browser = state.browser;
  const run = await page.evaluate(() => ({ where: attractor.where, problem: attractor.problem, load: attractor.firstFrameMs }));
  if (run.problem !== null) {
    fail(`${name}: the page reports "${run.problem}"`);
    await page.close();
    return;
  }
  if (run.where !== path.name) fail(`${name}: the program runs on the ${run.where}, expected the ${path.name}`);
  const title = await page.title();
  if (title !== "attractor") fail(`${name}: page title "${title}"`);

  const match = matchFrame(`${name}: the canvas`, await canvasRgb(page), 800, 600);
  if (match !== null) console.log(`${name}: canvas ${match}`);

  // Frames shown against the display periods of the program's own thread and of the page, over
  // the same two seconds (see pacingFault). WebKit's worker runs its animation frames on a clock
  // of its own, slower than the page's: there the page's periods are printed, not compared.
  const [own, pageStamps] = await page.evaluate(async () => {
    const pageStamps = new Promise((resolve) => {
      const stamps = [];
      const count = (now) => {
        stamps.push(now);
        if (now - stamps[0] < 2000) requestAnimationFrame(count);
        else resolve(stamps);
      };
      requestAnimationFrame(count);
    });
    return [await attractor.pace(2000), await pageStamps];
  });
  // The program's thread ran as many animation frames as the counting there saw.
  const ticks = own.stamps.length;
  const ownFault = pacingFault(own, ticks);
  if (ownFault !== null) fail(`${name}: against the ${path.name}'s animation frames, ${ownFault}`);
  const onPage = { stamps: pageStamps, shown: own.shown };
  const pageFault = pacingFault(onPage, ticks);
  if (pageFault !== null && browser.engine !== "webkit") fail(`${name}: against the page's animation frames, ${pageFault}`);
  const pace = `${own.shown} frames shown in ${own.periods} display periods of the ${path.name} (${ticks} animation frames run), ${onPage.periods} of the page`;
  // What the frames cost, with nothing else running in the page.
  const frames = await measureFrames(browser, 3, () => page.evaluate(() => attractor.framesShown()));
  console.log(`${name}: load to first frame with particles ${run.load.toFixed(1)} ms; ${pace}; ${describeFrames(frames)}`);

  await checkFits(browser, page, name);
  await page.setViewport({ width: 1000, height: 700 });
  await settle(page);

  if (browser.engine === "webkit") {
    // What the page shows while it runs, as checkCrisp checks it in the others at every ratio:
    // the model frame 1:1 and nothing lit around it (a focus ring, a border).
    const got = await screenshotAgainstFit(page);
    if (got.litOutside !== 0) fail(`${name}: ${got.litOutside} pixels lit around the canvas while it runs (a focus ring?)`);
    const match = matchFrame(`${name}: what the page shows`, got.inside, got.box.width, got.box.height);
    if (match !== null) console.log(`${name}: what the page shows is ${match.match(/frame \d+/)?.[0]} at ${got.k}x`);
  }
  for (const lone of page.keys) {
    await page.press(lone);
    if (!await twoFramesMore(page) || await page.evaluate(() => attractor.ended)) {
      fail(`${name}: a lone ${lone} ended the run`);
    }
  }
  await page.press("a");
  await page.waitUntil(() => attractor.ended, 5000).catch(() => fail(`${name}: a key did not end the run`));
  const shownAtEnd = await page.evaluate(() => attractor.framesShown());
  await animationFrames(page, 20);  // as many as the program would have shown meanwhile
  const after = await page.evaluate(async () => {
    const data = await attractor.pixels();
    let lit = 0;
    for (let k = 0; k < data.length; k += 4) lit += data[k] | data[k + 1] | data[k + 2] ? 1 : 0;
    return { lit, shown: await attractor.framesShown() };
  });
  if (after.lit !== 0) fail(`${name}: ${after.lit} pixels still lit after the key`);
  if (after.shown !== shownAtEnd) fail(`${name}: frames kept coming after the key`);
  // MiniBrowser's screenshot of a page at rest was seen never to come under load (the suite's
  // other tests beside it); there the page was checked on screen while it ran, above.
  if (browser.engine !== "webkit") {
    const litAtEnd = await litOnScreen(page);
    if (litAtEnd !== 0) fail(`${name}: ${litAtEnd} pixels of the page lit after the run ended (a focus ring?)`);
  }
  console.log(`${name}: key: ended, canvas${browser.engine !== "webkit" ? " and page" : ""} black, ${shownAtEnd} frames shown in all`);

  if (page.errors?.length > 0) fail(`${name}: console errors: ${page.errors.join(" | ")}`);
  await page.close();
}

// A page that cannot run shows a message saying why, in place of the canvas.
async function explains(engine, state, trouble) {
  const name = `${state.browser.name} ${trouble.name}`;
  const page = await state.browser.newPage();
  await page.goto(trouble.url);
  await page.waitUntil(() => window.attractor !== undefined && attractor.problem !== null, 10000).catch(() => {});
  const shown = await page.evaluate(() => {
    const message = document.getElementById("message");
    return { text: message.innerText, canvasShown: document.getElementById("canvas").offsetHeight > 0 };
  });
  if (!trouble.says.test(shown.text)) fail(`${name}: the page says "${shown.text}", expected ${trouble.says}`);
  else console.log(`${name}: "${shown.text}"`);
  // The same words are shown in every browser, so they must hold in every one.
  const named = shown.text.match(/Chrom(e|ium)|Firefox|Safari|WebKit|Edge|Opera/);
  if (named) fail(`${name}: the page's words name one browser, ${named[0]}: "${shown.text}"`);
  if (shown.canvasShown) fail(`${name}: the canvas is still shown`);
  if (page.errors?.length > 0) fail(`${name}: console errors: ${page.errors.join(" | ")}`);
  await page.close();
}

const server = await serve(buildDir);
if (server.port === server.askedPort) fail(`web/serve.py took port ${server.port}, which another server holds`);
console.log(`web/serve.py: port ${server.askedPort} taken, served on ${server.port}`);
// What a browser without WebAssembly's SIMD meets, or a download cut short: a module that does
// not compile, served beside the same page.
const broken = path.join(scratch, "broken");
fs.mkdirSync(broken);
for (const file of ["attractor.html", "attractor.js", "attractor.svg"]) fs.copyFileSync(path.join(buildDir, file), path.join(broken, file));
fs.writeFileSync(path.join(broken, "attractor.wasm"), Buffer.from([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0xff]));
const brokenServer = await serve(broken);
const troubles = [
  { name: "from file://", url: `file://${path.resolve(buildDir)}/attractor.html`, says: /opened as a file.*script\/web/s },
  { name: "with WebAssembly it cannot compile", url: brokenServer.url, says: /cannot run it .*SIMD/s },
  { name: "without WebAssembly", withoutWasm: true, url: server.url, says: /no WebAssembly.*Turn it on/s },
];

const skipped = [];
try {
  for (const engine of engines) {
    const state = { browser: await launch(engine) };
    if (state.browser.skip) {
      skipped.push(state.browser.skip);
      continue;
    }
    console.log(`== ${state.browser.version}`);
    const engineStart = performance.now();
    // Where WebKit's web process crashes or its WebDriver stops answering, WebKit is started
    // again and its checks run again, at most twice, and the test says so; a fault of the page
    // is never retried (its failures stand, whatever comes after).
    for (let restarts = 0; ; restarts++) {
      try {
        for (const where of [{ name: "worker" }, { name: "main thread", withoutOffscreenCanvas: true }]) {
          if (where.withoutOffscreenCanvas && !(await state.browser.newPage()).beforeLoad) {
            console.log(`${state.browser.name} main thread: not run, its WebDriver runs no script before the page's`);
            continue;
          }
          await runsAndEnds(engine, state, server.url, where);
        }
        for (const trouble of troubles.filter((t) => !t.withoutWasm)) await explains(engine, state, trouble);
        if (engine !== "webkit") await checkCrisp(engine, server.url);
        await state.browser.close();
        break;
      } catch (error) {
        const log = state.browser.log ? state.browser.log().trim().slice(-600) : "";
        await state.browser.close().catch(() => {});
        if (webKitFailed(state.browser, error) && restarts < 2) {
          console.log(`${state.browser.name}: ${error.message.split("\n")[0]} ${log}; started again (${restarts + 1} of at most 2)`);
          state.browser = await launch(engine);
          if (!state.browser.skip) continue;
          error = new Error(state.browser.skip);
        }
        fail(`${engine}: ${error.stack}${log ? `\n  its log: ${log}` : ""}`);
        break;
      }
    }
    for (const trouble of troubles.filter((t) => t.withoutWasm)) {
      const other = { browser: await launch(engine, { withoutWasm: true }) };
      if (other.browser.skip) {
        fail(`${trouble.name}: ${other.browser.skip}`);
        continue;
      }
      try {
        await explains(engine, other, trouble);
      } catch (error) {
        fail(`${other.browser.name} ${trouble.name}: ${error.stack}`);
      } finally {
        await other.browser.close();
      }
    }
    console.log(`-- ${state.browser.name}: ${Math.round((performance.now() - engineStart) / 1000)} s`);
  }
} finally {
  server.close();
  brokenServer.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
if (process.exitCode) process.exit(1);
if (skipped.length > 0) {
  console.log(`SKIP: ${skipped.join("; ")}`);
  process.exit(77);
}
console.log("PASS");
