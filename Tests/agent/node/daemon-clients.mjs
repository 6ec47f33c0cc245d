// The official MCP SDK client as a new user registers Sorvenix: it runs
// `sorvenix-cli mcp` with no socket, on a session bus that starts sorvenixd
// by D-Bus activation.
//
//   node daemon-clients.mjs CLI ROOT LOCK BUNDLE
//
// ROOT is the tree sorvenixd indexes, LOCK its instance lock (which holds
// its process id), BUNDLE a plug-in bundle with the keyword "kw" to install
// while it runs ("-" for none). Exits 0 when every check holds.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { walk } from "./tree-walk.mjs";

const [cli, root, lockFile, bundle] = process.argv.slice(2);

function textOf(result) {
  return result.content[0].text;
}

// Calls the tool until `done` holds for its result (about 30 s at most):
// the index and the plug-ins come up in their own time. `args` may be a
// function of the attempt's number.
async function until(what, name, args, done) {
  let result;
  for (let attempt = 0; attempt < 150; ++attempt) {
    result = await client.callTool({ name, arguments: typeof args === "function" ? args(attempt) : args });
    if (!result.isError && done(result.structuredContent)) return result.structuredContent;
    await sleep(200);
  }
  assert.fail(`${what}: ${textOf(result)}`);
}

const daemonPid = () => Number(fs.readFileSync(lockFile, "utf8").trim());

const client = new Client({ name: "sorvenix-test", version: "1.0.0" });
// The whole environment: the bus address and the XDG folders.
await client.connect(new StdioClientTransport({ command: cli, args: ["mcp"], env: process.env, stderr: "inherit" }));

// The first call starts sorvenixd; its first scan may still be running.
const expected = walk(root, "alpha").sort();
const found = await until("the tree's matches", "search_files", { query: "alpha", limit: 500 },
  (r) => !(r.note ?? "").includes("still building"));
assert.deepEqual(found.items.map((i) => i.path).sort(), expected);
const firstPid = daemonPid();

// A built-in plug-in's keyword: the calendar answers with its events. It
// answers from what it has read so far, and the host keeps each answer for
// 60 s: each try asks in other letters.
const inLetters = (word, attempt) => [...word].map((c, i) => (attempt >> i) & 1 ? c.toUpperCase() : c).join("");
const events = await until("the calendar's events", "search_files",
  (n) => ({ query: "cal: " + inLetters("dentist", n) }), (r) => r.items.length > 0);
assert.equal(events.items.length, 1);
assert.match(events.items[0].path, /^item:\/\/com\.dravimo\.calendar\//);
assert.equal(events.items[0].kind, "event");
assert.equal(events.items[0].title, "Dentist appointment");

const file = path.join(root, "docs", "alpha-notes.txt");
const text = await client.callTool({ name: "file_text", arguments: { path: file } });
assert.equal(text.isError, false, textOf(text));
assert.equal(textOf(text), fs.readFileSync(file, "utf8"));

// A plug-in installed while sorvenixd runs answers its keyword at once.
if (bundle !== "-") {
  execFileSync(cli, ["plugin", "install", bundle, "--yes"], { env: process.env, stdio: "ignore" });
  const answers = await until("the installed plug-in's answers", "search_files", { query: "kw: tea" },
    (r) => r.items.length > 0);
  assert.match(answers.items[0].path, /^answer:\/\/org\.example\.kw\//);
}
assert.equal(daemonPid(), firstPid, "one copy all along");

// Killed without warning: the next call starts a new copy, which loads what
// the first saved.
process.kill(firstPid, "SIGKILL");
const again = await until("the tree after a restart", "search_files", { query: "alpha", limit: 500 },
  (r) => r.items.length === expected.length && !r.note);
assert.deepEqual(again.items.map((i) => i.path).sort(), expected);
assert.notEqual(daemonPid(), firstPid);

await client.close();
console.log("ok");
