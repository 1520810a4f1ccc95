// chromium.mjs - what the page test and the page benchmark share: the build served on
// 127.0.0.1 by web/serve.py, Debian's Chromium started headless, and the figures of a running page.
//
// CPU is read from /proc/PID/task/*/schedstat (nanoseconds on a CPU, per thread) of the
// browser and every process below it, so nothing Chromium does off the main thread (its
// compositor, the GPU process, a worker) is left out. "Main thread" is the main thread of
// the renderer processes. Frames are the page's animation frames, which the test checks are
// also the frames the program shows.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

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
  if (!executablePath) return { skip: "no chromium on PATH (script/bootstrap test installs Debian's)" };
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

// The frames the program shows over `seconds` (framesShown: an async count of them so far)
// and what they cost: CPU of all of the browser's threads and of the renderers' main threads
// (schedstat), and the main thread's busy time as Chrome reports it (TaskDuration). Nothing
// runs in the page meanwhile, so the main thread's figure is the program's alone. Resolves to
// per-frame milliseconds.
export async function measureFrames(browser, page, seconds, framesShown) {
  const pid = browser.process().pid;
  const metricsBefore = await page.metrics();
  const shownBefore = await framesShown();
  const cpuBefore = browserCpu(pid);
  const start = performance.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const cpuAfter = browserCpu(pid);
  const shownAfter = await framesShown();
  const elapsed = (performance.now() - start) / 1000;
  const metricsAfter = await page.metrics();
  const frames = shownAfter - shownBefore;
  const perFrame = (ns) => ns / 1e6 / frames;
  return {
    frames,
    seconds: elapsed,
    allThreadsMs: perFrame(cpuAfter.all - cpuBefore.all),
    mainThreadMs: perFrame(cpuAfter.main - cpuBefore.main),
    taskDurationMs: (1000 * (metricsAfter.TaskDuration - metricsBefore.TaskDuration)) / frames,
  };
}

export function describeFrames(m) {
  return `${m.frames} frames shown in ${m.seconds.toFixed(2)} s; per frame: main thread ${m.mainThreadMs.toFixed(2)} ms ` +
         `(TaskDuration ${m.taskDurationMs.toFixed(2)} ms), all browser threads ${m.allThreadsMs.toFixed(2)} ms`;
}
