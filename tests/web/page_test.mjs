// page_test.mjs WEB_BUILD_DIR FRAME_MATCH: the web build in Debian's Chromium, headless.
// Serves the build on 127.0.0.1, loads attractor.html and checks: the page title, a canvas
// that equals a model frame pixel for pixel (read back and matched by the native
// frame_match), frames shown at the browser's animation-frame rate (within 2 %), a lone Shift
// that does not end it, a key that does (the canvas turns black and stays), and a console
// without errors. Exits 77, with the reason, only where Chromium cannot be found or started.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [buildDir, frameMatch] = process.argv.slice(2);
const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm", ".svg": "image/svg+xml" };

function findChromium() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("which", [name], { encoding: "utf8" }).trim();
    } catch {}
  }
  return null;
}

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exitCode = 1;
}

const server = http.createServer((request, response) => {
  const file = path.join(buildDir, path.basename(new URL(request.url, "http://x").pathname));
  if (!fs.existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/attractor.html`;

const executablePath = findChromium();
if (!executablePath) {
  console.log("SKIP: no chromium on PATH (script/bootstrap installs Debian's)");
  server.close();
  process.exit(77);
}
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "attractor-chromium-"));
const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
if (process.getuid?.() === 0) {
  args.push("--no-sandbox");  // Chromium will not start as root with its sandbox
}
let browser;
try {
  browser = await puppeteer.launch({ executablePath, headless: true, args });
} catch (error) {
  console.log(`SKIP: Chromium did not start: ${error.message.split("\n")[0]}`);
  server.close();
  process.exit(77);
}

try {
  const page = await browser.newPage();
  const errors = [];
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  page.on("pageerror", (error) => errors.push(error.message));
  await page.setViewport({ width: 1000, height: 700 });
  await page.goto(url);
  await page.waitForFunction(() => globalThis.Module?.attractorFramesShown >= 10, { timeout: 20000 });

  const title = await page.title();
  if (title !== "attractor") fail(`page title "${title}"`);

  // The canvas's pixels as a binary PPM for frame_match.
  const rgb = Buffer.from(await page.evaluate(() => {
    const canvas = document.getElementById("canvas");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let out = "";
    for (let k = 0; k < data.length; k += 4) out += String.fromCharCode(data[k], data[k + 1], data[k + 2]);
    return btoa(out);
  }), "base64");
  const shot = path.join(profile, "canvas.ppm");
  fs.writeFileSync(shot, Buffer.concat([Buffer.from("P6\n800 600\n255\n"), rgb]));
  try {
    const report = execFileSync(frameMatch, [shot, "20000"], { encoding: "utf8" });
    console.log(`canvas: ${report.trim().split("\n").join(", ")}`);
  } catch (error) {
    fail(`the canvas is not an exact frame: ${error.stdout}`);
  }

  // Frames shown against the browser's own animation frames over the same three seconds, and
  // the main thread's busy time per frame meanwhile.
  const before = await page.metrics();
  const pace = await page.evaluate(() => new Promise((resolve) => {
    let callbacks = 0;
    const startShown = Module.attractorFramesShown;
    const start = performance.now();
    const count = (now) => {
      callbacks++;
      if (now - start < 3000) {
        requestAnimationFrame(count);
      } else {
        resolve({ callbacks, shown: Module.attractorFramesShown - startShown, seconds: (now - start) / 1000 });
      }
    };
    requestAnimationFrame(count);
  }));
  const busy = (await page.metrics()).TaskDuration - before.TaskDuration;
  const ratio = pace.shown / pace.callbacks;
  console.log(`pace: ${pace.shown} frames shown, ${pace.callbacks} animation frames in ${pace.seconds.toFixed(2)} s; ` +
              `main thread ${(1000 * busy / pace.shown).toFixed(2)} ms per frame`);
  if (Math.abs(ratio - 1) > 0.02) fail(`frames shown are ${(100 * ratio).toFixed(1)} % of the animation frames`);

  await page.keyboard.press("Shift");
  await new Promise((resolve) => setTimeout(resolve, 300));
  if (await page.evaluate(() => Module.attractorEnded === true)) fail("a lone Shift ended the run");

  await page.keyboard.press("a");
  await page.waitForFunction(() => Module.attractorEnded === true, { timeout: 5000 }).catch(() => fail("a key did not end the run"));
  const shownAtEnd = await page.evaluate(() => Module.attractorFramesShown);
  await new Promise((resolve) => setTimeout(resolve, 300));
  const after = await page.evaluate(() => {
    const canvas = document.getElementById("canvas");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0;
    for (let k = 0; k < data.length; k += 4) lit += data[k] | data[k + 1] | data[k + 2] ? 1 : 0;
    return { lit, shown: Module.attractorFramesShown };
  });
  if (after.lit !== 0) fail(`${after.lit} pixels still lit after the key`);
  if (after.shown !== shownAtEnd) fail("frames kept coming after the key");
  console.log(`key: ended, canvas black, ${shownAtEnd} frames shown in all`);

  if (errors.length > 0) fail(`console errors: ${errors.join(" | ")}`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
if (!process.exitCode) console.log("PASS");
