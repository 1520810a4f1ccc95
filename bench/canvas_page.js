// canvas_page.js - what the bare canvas page and the least canvas page share, served beside
// each as attractor.js and loaded last in its body: the black page and its style, the canvas
// shown 1:1 at whole device pixels in its middle as attractor.html shows it, a Worker drawing
// on it as an OffscreenCanvas, and the answers to the page benchmark's questions as
// attractor.html gives them (window.attractor).
// Each page holds its own part of the Worker's frame in <script id="frame" type="text/plain">:
// makeImage(base), the ImageData that is put each animation frame (base: the page's address),
// and beforePut(shown) and afterPut(shown), its work around the put.
"use strict";
{
  document.head.append(Object.assign(document.createElement("style"), { textContent: `
    html, body { margin: 0; height: 100%; background: #000; overflow: hidden; }
    canvas { position: fixed; display: block; image-rendering: pixelated; }` }));
  const canvas = document.body.appendChild(Object.assign(document.createElement("canvas"), { width: 800, height: 600 }));
  const ratio = devicePixelRatio;
  const across = Math.floor(innerWidth * ratio);
  const down = Math.floor(innerHeight * ratio);
  Object.assign(canvas.style, {
    width: `${800 / ratio}px`, height: `${600 / ratio}px`,
    left: `${Math.floor((across - 800) / 2) / ratio}px`, top: `${Math.floor((down - 600) / 2) / ratio}px`,
  });
  const source = `
    let context = null;
    let image = null;
    let shown = 0;
    ${document.getElementById("frame").textContent}
    const frame = () => {
      beforePut(shown);
      context.putImageData(image, 0, 0);
      afterPut(shown);
      if (++shown === 1) self.postMessage({ firstFrame: performance.timeOrigin + performance.now() });
      requestAnimationFrame(frame);
    };
    self.onmessage = async ({ data }) => {
      if (data.canvas) {
        context = data.canvas.getContext("2d", { alpha: false });
        image = await makeImage(data.base);
        requestAnimationFrame(frame);
      } else if (data.query) {
        self.postMessage({ answer: data.query, framesShown: shown });
      }
    };`;
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
  const answers = new Map();
  let queries = 0;
  const attractor = window.attractor = { where: "worker", ended: false, firstFrameMs: null, problem: null };
  worker.onmessage = ({ data }) => {
    if (data.answer) {
      answers.get(data.answer)(data.framesShown);
      answers.delete(data.answer);
    } else if (data.firstFrame) {
      attractor.firstFrameMs = data.firstFrame - performance.timeOrigin;
    }
  };
  worker.onerror = (event) => {
    attractor.problem = event.message;
  };
  attractor.framesShown = () => new Promise((resolve) => {
    answers.set(++queries, resolve);
    worker.postMessage({ query: queries });
  });
  const offscreen = canvas.transferControlToOffscreen();
  worker.postMessage({ canvas: offscreen, base: location.href }, [offscreen]);
}
