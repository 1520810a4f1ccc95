// page_test.mjs WEB_BUILD_DIR FRAME_MATCH: the web build in Debian's Chromium, headless.
// Serves the build with web/serve.py (asked for a port another server holds: it must take
// the next) and runs attractor.html twice: in a Worker on an
// OffscreenCanvas (what Chromium does), and on the page's thread, as in a browser without
// OffscreenCanvas (the test deletes it before the page loads). Each time it checks: the page
// title, a canvas that equals a model frame pixel for pixel (read back and matched by the
// native frame_match), frames shown at the browser's animation-frame rate (see pacing), no
// focus ring or anything else around the canvas, a lone Shift that does not end the run, a
// key that does (the canvas turns black and stays, and so does the whole page), and a console
// without errors; it prints the figures: load to the first frame with particles and CPU per
// frame (tests/web/chromium.mjs). Then the pages that cannot run: from file://, in a Chromium
// without WebAssembly (--jitless), and given a module that does not compile; each must say
// why in the page.
// Exits 77, with the reason, only where Chromium cannot be found or started.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describeFrames, launch, measureFrames, serve } from "./chromium.mjs";

const [buildDir, frameMatch] = process.argv.slice(2);

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exitCode = 1;
}

function watchConsole(page) {
  const errors = [];
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  page.on("pageerror", (error) => errors.push(error.message));
  return errors;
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

// Pixels of what the page shows (a screenshot) that are not black, outside the canvas's box
// or everywhere: a focus ring, a border or a message would be some.
async function litOnScreen(page, outsideCanvasOnly) {
  const png = await page.screenshot({ encoding: "base64" });
  return page.evaluate(async (png, outsideCanvasOnly) => {
    const image = new Image();
    image.src = `data:image/png;base64,${png}`;
    await image.decode();
    const scratch = document.createElement("canvas");
    scratch.width = image.width;
    scratch.height = image.height;
    const context = scratch.getContext("2d");
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, 0, image.width, image.height).data;
    const box = document.getElementById("canvas").getBoundingClientRect();
    const scale = image.width / innerWidth;
    let lit = 0;
    for (let y = 0; y < image.height; y++) {
      for (let x = 0; x < image.width; x++) {
        const inside = x >= Math.floor(box.left * scale) && x < Math.ceil(box.right * scale) &&
                       y >= Math.floor(box.top * scale) && y < Math.ceil(box.bottom * scale);
        const k = 4 * (y * image.width + x);
        if ((!outsideCanvasOnly || !inside) && (data[k] | data[k + 1] | data[k + 2])) lit++;
      }
    }
    return lit;
  }, png, outsideCanvasOnly);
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

// The canvas's box in device pixels (run in the page).
const canvasBox = () => {
  const rect = document.getElementById("canvas").getBoundingClientRect();
  const device = (v) => Math.round(v * devicePixelRatio * 1000) / 1000;
  return { left: device(rect.left), top: device(rect.top), width: device(rect.width), height: device(rect.height) };
};
const sameBox = (got, box) => Object.keys(box).every((key) => Math.abs(got[key] - box[key]) <= 0.01);

async function checkFits(page, name) {
  // The last one again: the page as the rest of the test has it.
  for (const fit of [...fits, fits[0]]) {
    await page.setViewport({ width: fit.width, height: fit.height, deviceScaleFactor: fit.scale });
    // The page lays the canvas out on the resize event: an animation frame or a few later.
    const deadline = Date.now() + 5000;
    let got = await page.evaluate(canvasBox);
    while (!sameBox(got, fit.box) && Date.now() < deadline) {
      await animationFrames(page, 1);
      got = await page.evaluate(canvasBox);
    }
    if (!sameBox(got, fit.box)) {
      fail(`${name}: page ${fit.width} x ${fit.height} at ${fit.scale} device pixels a pixel: canvas at ` +
           `${JSON.stringify(got)} device pixels, expected ${JSON.stringify(fit.box)}`);
    }
  }
}

// Waits until the program has shown two frames more than it has now; false where it has not
// within 5 s (it ended or stalled). It takes keys after each frame it shows, and in a Worker
// the count is asked after any key was forwarded, so by then it has taken them.
async function twoFramesMore(page) {
  const now = await page.evaluate(() => attractor.framesShown());
  return page.waitForFunction(async (now) => await attractor.framesShown() >= now + 2, { timeout: 5000 }, now)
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
// display period: the page counts the periods over two seconds by its own animation frames'
// timestamps (which name the refresh, so a frame its own thread missed still counts), and the
// program's count, read a message away at either end, may be one more each end. More is a
// pacing fault whatever the load, which only ever drops frames: a 16 ms timer shows 125 in
// 120 periods, a frame drawn twice 240. Frames dropped under load are lost whole and here and
// there, a few percent (118 in 122 periods seen on a loaded two-core machine); a program that
// misses every other period, as one paced by a timer of two periods or too slow for one
// does, shows half: it must show at least three quarters.
// Sets pace.periods; returns what is wrong, or null.
function pacingFault(pace) {
  const intervals = pace.stamps.slice(1).map((t, k) => t - pace.stamps[k]).sort((a, b) => a - b);
  const period = intervals[Math.floor(intervals.length / 2)];
  pace.periods = Math.round((pace.stamps.at(-1) - pace.stamps[0]) / period);
  const shown = `${pace.shown} frames shown in ${pace.periods} display periods`;
  if (pace.shown > pace.periods + 2) return `${shown}: more than one a period`;
  if (pace.shown < 0.75 * pace.periods) return `${shown}: fewer than three quarters`;
  return null;
}

async function runsAndEnds(browser, url, path) {
  const page = await browser.newPage();
  const errors = watchConsole(page);
  if (path.withoutOffscreenCanvas) {
    await page.evaluateOnNewDocument(() => {
      delete window.OffscreenCanvas;
      delete HTMLCanvasElement.prototype.transferControlToOffscreen;
    });
  }
  await page.setViewport({ width: 1000, height: 700 });
  await page.goto(url);
  await page.waitForFunction(async () => attractor.problem !== null || await attractor.framesShown?.() >= 10,
                             { timeout: 20000 });
  const state = await page.evaluate(() => ({ where: attractor.where, problem: attractor.problem, load: attractor.firstFrameMs }));
  if (state.problem !== null) {
    fail(`${path.name}: the page reports "${state.problem}"`);
    await page.close();
    return;
  }
  if (state.where !== path.name) fail(`the program runs on the ${state.where}, expected the ${path.name}`);
  const title = await page.title();
  if (title !== "attractor") fail(`${path.name}: page title "${title}"`);

  const shot = path.shot;
  fs.writeFileSync(shot, Buffer.concat([Buffer.from("P6\n800 600\n255\n"), await canvasRgb(page)]));
  try {
    const report = execFileSync(frameMatch, [shot, "20000"], { encoding: "utf8" });
    console.log(`${path.name}: canvas ${report.trim().split("\n").join(", ")}`);
  } catch (error) {
    fail(`${path.name}: the canvas is not an exact frame: ${error.stdout}`);
  }

  // Frames shown against the display's periods over the same two seconds (see pacingFault).
  const pace = await page.evaluate(() => new Promise((resolve) => {
    const stamps = [];
    attractor.framesShown().then((shownAtStart) => {
      const count = (now) => {
        stamps.push(now);
        if (now - stamps[0] < 2000) {
          requestAnimationFrame(count);
        } else {
          attractor.framesShown().then((shown) => resolve({ stamps, shown: shown - shownAtStart }));
        }
      };
      requestAnimationFrame(count);
    });
  }));
  const fault = pacingFault(pace);
  if (fault !== null) fail(`${path.name}: ${fault}`);
  // What the frames cost, with nothing else running in the page.
  const frames = await measureFrames(browser, page, 3, () => page.evaluate(() => attractor.framesShown()));
  console.log(`${path.name}: load to first frame with particles ${state.load.toFixed(1)} ms; ${pace.shown} frames shown in ` +
              `${pace.periods} display periods (${pace.stamps.length} animation frames of the page's); ${describeFrames(frames)}`);

  await checkFits(page, path.name);
  const litAround = await litOnScreen(page, true);
  if (litAround !== 0) fail(`${path.name}: ${litAround} pixels lit around the canvas while it runs (a focus ring?)`);

  for (const lone of ["Shift", "Control", "Alt", "Meta", "CapsLock"]) {
    await page.keyboard.press(lone);
    if (!await twoFramesMore(page) || await page.evaluate(() => attractor.ended)) {
      fail(`${path.name}: a lone ${lone} ended the run`);
    }
  }

  await page.keyboard.press("a");
  await page.waitForFunction(() => attractor.ended, { timeout: 5000 }).catch(() => fail(`${path.name}: a key did not end the run`));
  const shownAtEnd = await page.evaluate(() => attractor.framesShown());
  await animationFrames(page, 20);  // as many as the program would have shown meanwhile
  const after = await page.evaluate(async () => {
    const data = await attractor.pixels();
    let lit = 0;
    for (let k = 0; k < data.length; k += 4) lit += data[k] | data[k + 1] | data[k + 2] ? 1 : 0;
    return { lit, shown: await attractor.framesShown() };
  });
  if (after.lit !== 0) fail(`${path.name}: ${after.lit} pixels still lit after the key`);
  if (after.shown !== shownAtEnd) fail(`${path.name}: frames kept coming after the key`);
  const litAtEnd = await litOnScreen(page, false);
  if (litAtEnd !== 0) fail(`${path.name}: ${litAtEnd} pixels of the page lit after the run ended (a focus ring?)`);
  console.log(`${path.name}: key: ended, canvas and page black, ${shownAtEnd} frames shown in all`);

  if (errors.length > 0) fail(`${path.name}: console errors: ${errors.join(" | ")}`);
  await page.close();
}

// A page that cannot run shows a message saying why, in place of the canvas.
async function explains(browser, url, trouble) {
  const page = await browser.newPage();
  const errors = watchConsole(page);
  if (trouble.wasm) {
    await page.setRequestInterception(true);
    page.on("request", (request) => request.url().endsWith("/attractor.wasm")
      ? request.respond({ status: 200, contentType: "application/wasm", body: trouble.wasm })
      : request.continue());
  }
  await page.goto(url);
  await page.waitForFunction(() => attractor.problem !== null, { timeout: 10000 }).catch(() => {});
  const shown = await page.evaluate(() => {
    const message = document.getElementById("message");
    return { text: message.innerText, canvasShown: document.getElementById("canvas").offsetHeight > 0 };
  });
  if (!trouble.says.test(shown.text)) fail(`${trouble.name}: the page says "${shown.text}", expected ${trouble.says}`);
  else console.log(`${trouble.name}: "${shown.text}"`);
  // The same words are shown in every browser, so they must hold in every one.
  const named = shown.text.match(/Chrom(e|ium)|Firefox|Safari|WebKit|Edge|Opera/);
  if (named) fail(`${trouble.name}: the page's words name one browser, ${named[0]}: "${shown.text}"`);
  if (shown.canvasShown) fail(`${trouble.name}: the canvas is still shown`);
  if (errors.length > 0) fail(`${trouble.name}: console errors: ${errors.join(" | ")}`);
  await page.close();
}

const server = await serve(buildDir);
const url = server.url;
if (server.port === server.askedPort) fail(`web/serve.py took port ${server.port}, which another server holds`);
console.log(`web/serve.py: port ${server.askedPort} taken, served on ${server.port}`);
const chromium = await launch();
if (chromium.skip) {
  console.log(`SKIP: ${chromium.skip}`);
  server.close();
  process.exit(77);
}
const troubles = [
  { name: "from file://", args: [], url: `file://${path.resolve(buildDir)}/attractor.html`, says: /opened as a file.*script\/web/s },
  { name: "without WebAssembly", args: ["--js-flags=--jitless"], url, says: /no WebAssembly.*Turn it on/s },
  // What a browser without WebAssembly's SIMD meets, or a download cut short: a module that does not compile.
  { name: "with WebAssembly it cannot compile", args: [], url, says: /cannot run it .*SIMD/s,
    wasm: Buffer.from([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0xff]) },
];
try {
  for (const where of [{ name: "worker" }, { name: "main thread", withoutOffscreenCanvas: true }]) {
    await runsAndEnds(chromium.browser, url, { ...where, shot: path.join(chromium.profile, "canvas.ppm") });
  }
  for (const trouble of troubles) {
    if (trouble.args.length === 0) {
      await explains(chromium.browser, trouble.url, trouble);
      continue;
    }
    const other = await launch(trouble.args);
    if (other.skip) {
      fail(`${trouble.name}: ${other.skip}`);
      continue;
    }
    try {
      await explains(other.browser, trouble.url, trouble);
    } finally {
      await other.close();
    }
  }
} finally {
  await chromium.close();
  server.close();
}
if (!process.exitCode) console.log("PASS");
