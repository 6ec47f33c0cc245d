// A JSON-RPC 2.0 peer built on the json-rpc-2.0 package: serves requests and
// notifications from the connection under test and calls it back, with
// string ids. Reports its findings in a "done" notification; exits with 1
// when one of its checks failed, once its input ends.
import readline from "node:readline";
import {
  JSONRPCClient,
  JSONRPCErrorException,
  JSONRPCServer,
  JSONRPCServerAndClient,
} from "json-rpc-2.0";

let nextId = 0;
const peer = new JSONRPCServerAndClient(
  new JSONRPCServer(),
  new JSONRPCClient((payload) => {
    process.stdout.write(JSON.stringify(payload) + "\n");
  }, () => `s-${++nextId}`),
);

const notes = [];
peer.addMethod("sum", ({ a, b }) => ({ total: a + b }));
peer.addMethod("fail", () => {
  throw new JSONRPCErrorException("nope", -32003, { why: "x" });
});
peer.addMethod("note", (params) => {
  notes.push(params);
});
peer.addMethod("report", () => ({ notes }));

const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
}

async function expectError(method, params, code, messageStart) {
  try {
    const result = await peer.timeout(10000).request(method, params);
    failures.push(`${method}: answered ${JSON.stringify(result)} instead of error ${code}`);
  } catch (error) {
    check(error.code === code, `${method}: code ${error.code}, expected ${code}`);
    check(String(error.message).startsWith(messageStart), `${method}: message "${error.message}"`);
  }
}

async function run() {
  try {
    const joined = await peer.timeout(10000).request("concat", { parts: ["a", "/", "b", "é"] });
    check(joined && joined.joined === "a/bé", `concat answered ${JSON.stringify(joined)}`);
    await expectError("missing", { x: 1 }, -32601, "method not found: missing");
    await expectError("concat", { parts: 5 }, -32602, "invalid params: parts: expected an array");
    await expectError("concat", undefined, -32602, "invalid params: expected an object");
    peer.notify("hello", { n: 1 });
  } catch (error) {
    failures.push(`peer failed: ${error}`);
  }
  peer.notify("done", { failures });
}

const input = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
input.on("line", (line) => {
  peer.receiveAndSend(JSON.parse(line));
});
input.on("close", () => {
  peer.rejectAllPendingRequests("input ended");
  if (failures.length) process.stderr.write(failures.join("\n") + "\n");
  process.exit(failures.length ? 1 : 0);
});
run();
