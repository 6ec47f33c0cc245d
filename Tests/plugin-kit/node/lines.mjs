// Line-by-line reading of standard input for the peer scripts: the
// connection under test writes to our standard input.
import readline from "node:readline";

export function lineReader(onClose) {
  const queued = [];
  let waiting = null;
  const input = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
  input.on("line", (line) => {
    if (waiting) {
      const resolve = waiting;
      waiting = null;
      resolve(line);
    } else {
      queued.push(line);
    }
  });
  input.on("close", () => {
    if (waiting) waiting(null);
    if (onClose) onClose();
  });
  // The next line, or null when none came within ms.
  return function nextLine(ms = 10000) {
    if (queued.length) return Promise.resolve(queued.shift());
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        waiting = null;
        resolve(null);
      }, ms);
      waiting = (line) => {
        clearTimeout(timer);
        resolve(line);
      };
    });
  };
}

export function send(line) {
  process.stdout.write(line + "\n");
}
