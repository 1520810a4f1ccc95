// browsers.mjs - what the page test and the page benchmark share: the build served on
// 127.0.0.1 by web/serve.py; the three engines Debian ships, each started headless behind one
// small page interface (Chromium over the DevTools protocol and Firefox ESR over WebDriver
// BiDi, both by puppeteer-core; WebKitGTK's MiniBrowser by its WebKitWebDriver, in an Xvfb of
// its own, by selenium-webdriver); and the figures of a running page.
//
// CPU is read from /proc/PID/task/*/schedstat (nanoseconds on a CPU, per thread) of the
// browser and every process below it, so nothing a browser does off the main thread (its
// compositor, GPU or network process, a worker) is left out. "Main thread" is the main thread
// of the processes that run pages (Chromium's renderers, Firefox's content processes,
// WebKit's web processes). Frames are the page's animation frames, which the test checks are
// also the frames the program shows.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";
import { Builder, Capabilities, Key } from "selenium-webdriver";
const serveScript = fileURLToPath(new URL("../../web/serve.py", import.meta.url));

// The build served by web/serve.py, as script/web serves it, asked for a port that another
// server holds: it must go on to a free one. Resolves to { url, port, askedPort, close }.
export async function serve(dir) {
  const holder = net.createServer();
  await new Promise((resolve) => holder.listen(0, "127.0.0.1", resolve));
  const askedPort = holder.address().port;
  const server = spawn("python3", [serveScript, dir, String(askedPort)], { stdio: ["ignore", "pipe", "ignore"] });
  const line = await new Promise((resolve, reject) => {
    let out = "";
    server.stdout.on("data", (data) => {
      out += data;
      if (out.includes("\n")) resolve(out.split("\n")[0]);
    });
    server.on("exit", (code) => reject(new Error(`web/serve.py exited ${code} before serving: "${out.trim()}"`)));
  });
  const url = line.match(/http:\/\/127\.0\.0\.1:\d+\/attractor\.html/)?.[0];
  if (!url) throw new Error(`web/serve.py printed "${line}", not an address`);
  const close = () => {
    server.kill();
    holder.close();
  };
  return { url, port: Number(new URL(url).port), askedPort, close };
}

// ENGINES (a comma-separated list of these) narrows a run to some, as when one engine is being worked on.
const allEngines = ["chromium", "firefox", "webkit"];
export const engines = process.env.ENGINES ? process.env.ENGINES.split(",") : allEngines;
for (const engine of engines) {
  if (!allEngines.includes(engine)) throw new Error(`ENGINES: no engine "${engine}" (${allEngines.join(", ")})`);
}

function which(...names) {
  for (const name of names) {
    try {
      return execFileSync("which", [name], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
    } catch {}
  }
  return null;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A free port on 127.0.0.1 for a driver to listen on.
async function freePort() {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, "127.0.0.1", resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// Polls test(...args), an async function of the page, until it returns true or `ms` pass.
async function waitUntil(page, test, ms, args) {
  const deadline = performance.now() + ms;
  for (;;) {
    if (await page.evaluate(test, ...args)) return;
    if (performance.now() > deadline) throw new Error(`not within ${ms} ms: ${test}`);
    await sleep(50);
  }
}

// Chromium and Firefox through puppeteer-core: the page is puppeteer's own, with the few
// calls the tests make.
function puppeteerPage(page, firefox) {
  const errors = [];
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  page.on("pageerror", (error) => errors.push(error.message));
  return {
    errors,
    keys: firefox ? ["Shift", "Control", "Alt", "Meta"] : ["Shift", "Control", "Alt", "Meta", "CapsLock"],  // BiDi has no Caps Lock
    beforeLoad: (fn, arg) => page.evaluateOnNewDocument(fn, arg),
    goto: (url) => page.goto(url),
    evaluate: (fn, ...args) => page.evaluate(fn, ...args),
    waitUntil(test, ms, ...args) {
      return waitUntil(this, test, ms, args);
    },
    title: () => page.title(),
    // scale: a pixel ratio emulated; without it, the browser's own (0 asks Chromium for that).
    setViewport: ({ width, height, scale }) => page.setViewport({ width, height, deviceScaleFactor: scale ?? (firefox ? undefined : 0) }),
    screenshot: async () => Buffer.from(await page.screenshot()),
    press: (key) => page.keyboard.press(key),
    close: () => page.close(),
  };
}

async function launchPuppeteer(engine, { withoutWasm = false, pixelRatio = null, args: extraArgs = [] }) {
  const name = engine === "chromium" ? "Chromium" : "Firefox ESR";
  const executablePath = engine === "chromium" ? which("chromium", "chromium-browser") : which("firefox-esr", "firefox");
  if (!executablePath) return { skip: `no ${name} on PATH (script/bootstrap test installs Debian's)` };
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `attractor-${engine}-`));
  const options = { executablePath, headless: true, defaultViewport: null };
  if (engine === "chromium") {
    options.args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, ...extraArgs];
    if (withoutWasm) options.args.push("--js-flags=--jitless");
    if (pixelRatio !== null) options.args.push(`--force-device-scale-factor=${pixelRatio}`);
    if (process.getuid?.() === 0) {
      options.args.push("--no-sandbox");  // Chromium will not start as root with its sandbox
    }
  } else {
    // puppeteer's profile already turns off updates, safe browsing, telemetry and remote
    // settings; the machine may have no network, so the connectivity probes go too.
    options.browser = "firefox";
    options.userDataDir = profile;
    options.args = extraArgs;
    options.extraPrefsFirefox = {
      "network.captive-portal-service.enabled": false,
      "network.connectivity-service.enabled": false,
      "network.dns.disablePrefetch": true,
      "network.prefetch-next": false,
      ...(withoutWasm ? { "javascript.options.wasm": false } : {}),
      ...(pixelRatio !== null ? { "layout.css.devPixelsPerPx": String(pixelRatio) } : {}),
    };
  }
  try {
    const browser = await puppeteer.launch(options);
    const version = await browser.version();
    return {
      engine, name, version, profile, restarts: [],
      pid: browser.process().pid,
      runsPages: (cmdline) => engine === "chromium" ? cmdline.includes("--type=renderer") : cmdline.includes("-isForBrowser"),
      newPage: async () => puppeteerPage(await browser.newPage(), engine === "firefox"),
      close: async () => {
        await browser.close();
        fs.rmSync(profile, { recursive: true, force: true });
      },
    };
  } catch (error) {
    fs.rmSync(profile, { recursive: true, force: true });
    return { skip: `${name} did not start: ${error.message.split("\n")[0]}` };
  }
}

// An Xvfb of its own for MiniBrowser, which needs an X display even with nothing to show, as
// large as the largest page the test asks for; the server picks its display number itself.
async function startXvfb() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "2600x2000x24", "-nolisten", "tcp", "-noreset"],
                     { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const display = await new Promise((resolve, reject) => {
    let out = "";
    xvfb.stdio[3].on("data", (data) => {
      out += data;
      if (out.includes("\n")) resolve(`:${out.trim()}`);
    });
    xvfb.on("error", reject);
    xvfb.on("exit", (code) => reject(new Error(`Xvfb exited ${code}`)));
  });
  return { display, close: () => xvfb.kill() };
}

// WebKit's web process crashes now and then, on any page, a bare canvas page's too (the
// engine's fault): the session is then gone, and MiniBrowser says so on stderr. Under heavy
// load its WebDriver was also seen to stop answering a command for minutes: each command is
// given a minute, then taken for the same.
export function webKitFailed(browser, error) {
  return browser.engine === "webkit" &&
         (/crash/i.test(error?.message ?? "") || error?.webKitSilent === true || browser.log().includes("WebProcess CRASHED"));
}

function answeredWithin(promise, what) {
  let timer;
  const silent = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(Object.assign(new Error(`WebKitWebDriver did not answer ${what} within 60 s`),
                                                  { webKitSilent: true })), 60000);
  });
  return Promise.race([promise, silent]).finally(() => clearTimeout(timer));
}

// WebKitGTK's MiniBrowser through WebKitWebDriver. One session, one page: a new page is the
// same window navigated anew. The WebDriver has no way to run a script before the page's
// own, nor to read the console, nor to emulate a pixel ratio.
async function launchWebKit({ withoutWasm = false, pixelRatio = null }) {
  const name = "WebKitGTK";
  if (pixelRatio !== null) throw new Error("MiniBrowser is not started at another pixel ratio here");
  const driverPath = which("WebKitWebDriver");
  const miniBrowser = ["/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"]
    .map((dir) => `${dir}/webkit2gtk-4.1/MiniBrowser`).find((file) => fs.existsSync(file));
  if (!driverPath || !miniBrowser) return { skip: `no WebKitWebDriver and MiniBrowser (script/bootstrap test installs Debian's)` };
  if (!which("Xvfb")) return { skip: "no Xvfb for MiniBrowser (script/bootstrap test installs it)" };
  const xvfb = await startXvfb();
  const port = await freePort();
  // Without a GPU, WebKitGTK's DMA-BUF renderer composites through llvmpipe's GL: 4-5 times the
  // CPU of its other renderer, and its web process then crashes in about 1 run in 3, a bare
  // canvas page's too.
  const env = { ...process.env, DISPLAY: xvfb.display, WEBKIT_DISABLE_DMABUF_RENDERER: "1" };
  if (withoutWasm) env.JSC_useWasm = "false";  // JavaScriptCore's own switch
  const driverProcess = spawn(driverPath, [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  driverProcess.stdout.on("data", (data) => log += data);
  driverProcess.stderr.on("data", (data) => log += data);
  const stop = () => {
    driverProcess.kill();
    xvfb.close();
  };
  const capabilities = new Capabilities({
    browserName: "MiniBrowser",
    "webkitgtk:browserOptions": { binary: miniBrowser, args: ["--automation"] },
  });
  let driver = null;
  for (const deadline = performance.now() + 20000; driver === null;) {
    try {
      driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
    } catch (error) {
      // The driver may not listen yet.
      if (performance.now() > deadline || driverProcess.exitCode !== null) {
        stop();
        return { skip: `${name} did not start: ${error.message.split("\n")[0]} ${log.trim()}` };
      }
      await sleep(100);
    }
  }
  await driver.manage().setTimeouts({ script: 20000 });  // a script that never answers fails, not hangs
  const version = await driver.getCapabilities().then((c) => `${c.get("browserName")} ${c.get("browserVersion")}`);
  const keys = { Shift: Key.SHIFT, Control: Key.CONTROL, Alt: Key.ALT };
  // A function of the page with JSON arguments, run as the page's own script; its promise's value returned.
  const evaluate = (fn, ...args) => answeredWithin(driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
       .then((value) => done({ value }), (error) => done({ error: String(error) }));`, ...args), "a script")
    .then((result) => {
      if (result.error !== undefined) throw new Error(result.error);
      return result.value;
    });
  let frame = null;  // the window's frame around the page, in CSS pixels
  const page = {
    errors: null,
    keys: Object.keys(keys),  // WebDriver has no Caps Lock, and MiniBrowser never answers a Meta press
    beforeLoad: null,
    goto: (url) => answeredWithin(driver.get(url), "a navigation"),
    evaluate,
    waitUntil(test, ms, ...args) {
      return waitUntil(this, test, ms, args);
    },
    title: () => answeredWithin(driver.getTitle(), "the title"),
    // The window's outer size set so that its inside is the size asked for: the window's frame
    // around the page is measured once, when the inside has settled (the page reads its new
    // size a moment after the window has it, later under load).
    async setViewport({ width, height, scale = 1 }) {
      if (scale !== 1) throw new Error("WebKitWebDriver cannot emulate a pixel ratio");
      const window = driver.manage().window();
      const inside = (w, h) => waitUntil(page, (w, h) => innerWidth === w && innerHeight === h, 10000, [w, h]);
      if (frame === null) {
        await answeredWithin(window.setRect({ x: 0, y: 0, width, height }), "a window size");
        const rect = await answeredWithin(window.getRect(), "the window's size");
        let inner = await evaluate(() => [innerWidth, innerHeight]);
        for (const deadline = performance.now() + 10000; performance.now() < deadline;) {
          await sleep(100);
          const again = await evaluate(() => [innerWidth, innerHeight]);
          if (again[0] === inner[0] && again[1] === inner[1]) break;
          inner = again;
        }
        frame = { width: rect.width - inner[0], height: rect.height - inner[1] };
      }
      await answeredWithin(window.setRect({ x: 0, y: 0, width: width + frame.width, height: height + frame.height }),
                           "a window size");
      await inside(width, height);
    },
    // MiniBrowser's screenshot waits for the page's next rendering update, which a page at rest
    // never has: a change of colour of the body, which has no text of its own, makes one.
    async screenshot() {
      await evaluate(() => {
        document.body.style.color = document.body.style.color === "red" ? "blue" : "red";
      });
      return Buffer.from(await answeredWithin(driver.takeScreenshot(), "a screenshot"), "base64");
    },
    press: (key) => answeredWithin(driver.actions().keyDown(keys[key] ?? key).keyUp(keys[key] ?? key).perform(), "a key"),
    close: () => answeredWithin(driver.get("about:blank"), "a navigation"),
  };
  return {
    engine: "webkit", name, version, restarts: [],
    pid: driverProcess.pid,
    runsPages: (cmdline) => cmdline.includes("WebKitWebProcess"),
    log: () => log,
    newPage: async () => page,
    close: async () => {
      await answeredWithin(driver.quit(), "quit").catch(() => {});  // a session a crash ended is gone already
      stop();
    },
  };
}

// Resolves to { engine, name, version, pid, runsPages, newPage, close } or to { skip: reason }
// where the engine is missing or will not start. options: withoutWasm (the engine's own switch
// for WebAssembly off), pixelRatio (the device pixel ratio of a screen, as a desktop's scale
// sets it: not for WebKit), args (Chromium's or Firefox's command line).
export function launch(engine, options = {}) {
  return engine === "webkit" ? launchWebKit(options) : launchPuppeteer(engine, options);
}

function processTree(root) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}  // the process ended meanwhile
  }
  const all = [];
  for (const queue = [root]; queue.length > 0;) {
    const pid = queue.pop();
    all.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return all;
}

function runNs(file) {
  try {
    return Number(fs.readFileSync(file, "utf8").split(" ")[0]);
  } catch {
    return 0;  // the thread ended meanwhile
  }
}

// Nanoseconds on a CPU so far: all threads of the browser's processes, and the main threads
// of those that run pages; and by thread, keyed by the process's kind (the processes that run
// pages, Chromium's --type, else the executable's name) and the thread's name, summed over
// the threads that share both.
export function browserCpu(browser) {
  let all = 0;
  let main = 0;
  const threads = new Map();
  const read = (file) => {
    try {
      return fs.readFileSync(file, "utf8");
    } catch {
      return "";  // the process or thread ended meanwhile
    }
  };
  for (const pid of processTree(browser.pid)) {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {}
    const cmdline = read(`/proc/${pid}/cmdline`);
    const kind = browser.runsPages(cmdline) ? "page process" : cmdline.match(/--type=([\w-]+)/)?.[1] ?? read(`/proc/${pid}/comm`).trim();
    for (const tid of tasks) {
      const ns = runNs(`/proc/${pid}/task/${tid}/schedstat`);
      all += ns;
      const key = `${kind}: ${read(`/proc/${pid}/task/${tid}/comm`).trim()}`;
      threads.set(key, (threads.get(key) ?? 0) + ns);
    }
    if (browser.runsPages(cmdline)) main += runNs(`/proc/${pid}/task/${pid}/schedstat`);
  }
  return { all, main, threads };
}

// The frames the program shows over `seconds` (framesShown: an async count of them so far)
// and what they cost: CPU of all of the browser's threads and of the main threads of the
// processes that run pages (schedstat). Nothing runs in the page meanwhile, so the main
// thread's figure is the program's alone. Resolves to per-frame milliseconds.
export async function measureFrames(browser, seconds, framesShown) {
  const shownBefore = await framesShown();
  const cpuBefore = browserCpu(browser);
  const start = performance.now();
  await sleep(seconds * 1000);
  const cpuAfter = browserCpu(browser);
  const shownAfter = await framesShown();
  const elapsed = (performance.now() - start) / 1000;
  const frames = shownAfter - shownBefore;
  const perFrame = (ns) => ns / 1e6 / frames;
  const threadsMs = new Map();
  for (const [key, ns] of cpuAfter.threads) threadsMs.set(key, perFrame(ns - (cpuBefore.threads.get(key) ?? 0)));
  return {
    frames,
    seconds: elapsed,
    allThreadsMs: perFrame(cpuAfter.all - cpuBefore.all),
    mainThreadMs: perFrame(cpuAfter.main - cpuBefore.main),
    threadsMs,
  };
}

export function describeFrames(m) {
  return `${m.frames} frames shown in ${m.seconds.toFixed(2)} s; per frame: main thread ${m.mainThreadMs.toFixed(2)} ms, ` +
         `all browser threads ${m.allThreadsMs.toFixed(2)} ms`;
}
