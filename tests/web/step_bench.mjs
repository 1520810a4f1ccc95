// step_bench.mjs ROUNDS STEP_TIMING_DIR...: bench/step_timing in a page of each engine
// (tests/web/browsers.mjs), where the page's WebAssembly runs: each directory holds a
// step_timing.js and .wasm linked for a page (script/bench-web-step builds them). Node's V8 is
// not the browser's, and the same WebAssembly step ran about 1.5 times as long in Chromium's
// as under Node 20 on one machine, so a change to the step for the page is measured here.
// Round after round each build in turn, in a new page of the same browser. step_timing steps
// the plain reading of the rules beside each path, frame for frame, so each path's multiple of
// the plain reading ("x plain", higher is faster) is printed too: the load of a shared machine
// moves it less than the milliseconds.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { engines, launch } from "./browsers.mjs";

const [rounds, ...dirs] = process.argv.slice(2);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) => `${Math.min(...values).toFixed(3)}–${Math.max(...values).toFixed(3)}`;

// Each directory's two files at /BUILD/step_timing.{js,wasm}, and a page that runs one and
// keeps what it prints; nothing else is served, on loopback only.
const types = { "step_timing.js": "text/javascript", "step_timing.wasm": "application/wasm" };
const server = http.createServer((request, response) => {
  const [, build, file] = new URL(request.url, "http://127.0.0.1").pathname.split("/");
  const dir = dirs[Number(build)];
  if (dir !== undefined && file === "page.html") {
    response.setHeader("content-type", "text/html; charset=utf-8");
    response.end(`<!doctype html><title>step timing</title><script>
      window.printed = [];
      window.Module = { print: (line) => printed.push(line), printErr: (line) => printed.push("error: " + line),
                        onExit: (code) => printed.push("exit " + code) };
      </script><script src="step_timing.js"></script>`);
  } else if (dir !== undefined && types[file]) {
    response.setHeader("content-type", types[file]);
    response.end(fs.readFileSync(path.join(dir, file)));
  } else {
    response.statusCode = 404;
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const base = `http://127.0.0.1:${server.address().port}`;

for (const engine of engines) {
  const browser = await launch(engine);
  if (browser.skip) {
    console.log(`SKIP ${engine}: ${browser.skip}`);
    continue;
  }
  console.log(`== ${browser.version}`);
  const figures = dirs.map(() => new Map());  // path name -> [{ ms, timesPlain }]
  for (let round = 1; round <= Number(rounds); round++) {
    for (const [k, dir] of dirs.entries()) {
      const page = await browser.newPage();
      await page.goto(`${base}/${k}/page.html`);
      await page.waitUntil(() => printed.some((line) => line.startsWith("exit") || line.startsWith("error")), 120000);
      const printed = await page.evaluate(() => printed);
      await page.close();
      if (!printed.includes("exit 0")) throw new Error(`${dir}: ${printed.join("\n")}`);
      const rows = printed.map((line) => line.match(/^(\S+)\s+([\d.]+) ms\s+([\d.]+) x plain/)).filter(Boolean);
      console.log(`round ${round} ${browser.name} ${dir}: ` + rows.map(([, name, ms, times]) => `${name} ${ms} ms (${times} x plain)`).join(", "));
      for (const [, name, ms, times] of rows) {
        if (!figures[k].has(name)) figures[k].set(name, []);
        figures[k].get(name).push({ ms: Number(ms), timesPlain: Number(times) });
      }
    }
  }
  await browser.close();
  console.log(`medians (ranges) over ${rounds} rounds, ${browser.name}:`);
  for (const [k, dir] of dirs.entries()) {
    for (const [name, runs] of figures[k]) {
      const ms = runs.map((r) => r.ms);
      const times = runs.map((r) => r.timesPlain);
      console.log(`${browser.name} ${dir} ${name}: ${median(ms).toFixed(4)} ms (${range(ms)}), ` +
                  `${median(times).toFixed(2)} x plain (${Math.min(...times).toFixed(2)}–${Math.max(...times).toFixed(2)})`);
    }
  }
}
server.close();
