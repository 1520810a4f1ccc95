// chromium.mjs - what the page test and the page benchmark share: the build served on
// 127.0.0.1, Debian's Chromium started headless, and the figures of a running page.
//
// CPU is read from /proc/PID/task/*/schedstat (nanoseconds on a CPU, per thread) of the
// browser and every process below it, so nothing Chromium does off the main thread (its
// compositor, the GPU process, a worker) is left out. "Main thread" is the main thread of
// the renderer processes. Frames are the page's animation frames, which the test checks are
// also the frames the program shows.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm", ".svg": "image/svg+xml" };

export async function serve(dir) {
  const server = http.createServer((request, response) => {
    const file = path.join(dir, path.basename(new URL(request.url, "http://x").pathname));
    if (!fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/attractor.html` };
}

function findChromium() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("which", [name], { encoding: "utf8" }).trim();
    } catch {}
  }
  return null;
}

// Resolves to { browser, close } or to { skip: reason } where Chromium is missing or will not start.
export async function launch(extraArgs = []) {
  const executablePath = findChromium();
  if (!executablePath) return { skip: "no chromium on PATH (script/bootstrap installs Debian's)" };
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "attractor-chromium-"));
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, ...extraArgs];
  if (process.getuid?.() === 0) {
    args.push("--no-sandbox");  // Chromium will not start as root with its sandbox
  }
  try {
    const browser = await puppeteer.launch({ executablePath, headless: true, args });
    const close = async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    };
    return { browser, profile, close };
  } catch (error) {
    fs.rmSync(profile, { recursive: true, force: true });
    return { skip: `Chromium did not start: ${error.message.split("\n")[0]}` };
  }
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

// Nanoseconds on a CPU so far: all threads of the browser's processes, and the renderers' main threads.
export function browserCpu(browserPid) {
  let all = 0;
  let main = 0;
  for (const pid of processTree(browserPid)) {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {}
    for (const tid of tasks) all += runNs(`/proc/${pid}/task/${tid}/schedstat`);
    let cmdline = "";
    try {
      cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
    } catch {}
    if (cmdline.includes("--type=renderer")) main += runNs(`/proc/${pid}/task/${pid}/schedstat`);
  }
  return { all, main };
}

// Counts the page's animation frames over `seconds` and what they cost: CPU of all of the
// browser's threads and of the renderers' main threads (schedstat), and the main thread's busy
// time as Chrome reports it (TaskDuration). Resolves to per-frame milliseconds.
export async function measureFrames(browser, page, seconds) {
  const pid = browser.process().pid;
  const metricsBefore = await page.metrics();
  const cpuBefore = browserCpu(pid);
  const pace = await page.evaluate((ms) => new Promise((resolve) => {
    let callbacks = 0;
    const start = performance.now();
    const count = (now) => {
      callbacks++;
      if (now - start < ms) {
        requestAnimationFrame(count);
      } else {
        resolve({ callbacks, seconds: (now - start) / 1000 });
      }
    };
    requestAnimationFrame(count);
  }), seconds * 1000);
  const cpuAfter = browserCpu(pid);
  const metricsAfter = await page.metrics();
  const perFrame = (ns) => ns / 1e6 / pace.callbacks;
  return {
    frames: pace.callbacks,
    seconds: pace.seconds,
    allThreadsMs: perFrame(cpuAfter.all - cpuBefore.all),
    mainThreadMs: perFrame(cpuAfter.main - cpuBefore.main),
    taskDurationMs: (1000 * (metricsAfter.TaskDuration - metricsBefore.TaskDuration)) / pace.callbacks,
  };
}

export function describeFrames(m) {
  return `${m.frames} animation frames in ${m.seconds.toFixed(2)} s; per frame: main thread ${m.mainThreadMs.toFixed(2)} ms ` +
         `(TaskDuration ${m.taskDurationMs.toFixed(2)} ms), all browser threads ${m.allThreadsMs.toFixed(2)} ms`;
}
