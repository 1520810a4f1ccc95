// program_glue.js - built in front of attractor.js (--pre-js): how the program meets the page.
//
// The program starts once it has a canvas (Module.canvas) and its compiled WebAssembly
// (Module.attractorStart resolves to both), and reads keys from Module.attractorKeys. On
// the page's thread the page sets these itself before loading attractor.js. In a Worker they
// come from the page's messages: first { canvas, wasm } (an OffscreenCanvas and a
// WebAssembly.Module), then { key } for each key the page forwards; the worker answers with
// { firstFrame } and { ended } once each and { error } for each line the program writes to
// stderr, nothing per frame. { query } asks for
// the frames shown so far and, with pixels, the canvas's bytes, or with pace (milliseconds),
// the worker's own animation frames over that time and the frames shown meanwhile: for tests
// and benchmarks.
if (typeof WorkerGlobalScope !== "undefined" && self instanceof WorkerGlobalScope) {
  Module.attractorKeys = [];
  Module.attractorStart = new Promise((resolve) => {
    self.onmessage = (event) => {
      const message = event.data;
      if (message.canvas) {
        resolve(message);
      } else if (message.key) {
        Module.attractorKeys.push(1);
      } else if (message.query && message.pace) {
        const stamps = [];
        const shownAtStart = Module.attractorFramesShown || 0;
        const count = (now) => {
          stamps.push(now);
          if (now - stamps[0] < message.pace) {
            requestAnimationFrame(count);
          } else {
            self.postMessage({ answer: message.query, stamps, shown: (Module.attractorFramesShown || 0) - shownAtStart });
          }
        };
        requestAnimationFrame(count);
      } else if (message.query) {
        const answer = { answer: message.query, framesShown: Module.attractorFramesShown || 0 };
        if (message.pixels && Module.attractorCanvas) {
          const canvas = Module.canvas;
          answer.pixels = Module.attractorCanvas.context.getImageData(0, 0, canvas.width, canvas.height).data.buffer;
        }
        self.postMessage(answer, answer.pixels ? [answer.pixels] : []);
      }
    };
  });
  Module.onAttractorFirstFrame = () => self.postMessage({ firstFrame: performance.timeOrigin + performance.now() });
  Module.onAttractorEnd = () => self.postMessage({ ended: true });
  Module.printErr = (text) => self.postMessage({ error: text });
}

Module.instantiateWasm = (imports, receiveInstance) => {
  Module.attractorStart
    .then(({ canvas, wasm }) => {
      Module.canvas = canvas;
      return WebAssembly.instantiate(wasm, imports);
    })
    .then((instance) => receiveInstance(instance), (error) => Module.printErr(`cannot start: ${error}`));
  return {};
};
