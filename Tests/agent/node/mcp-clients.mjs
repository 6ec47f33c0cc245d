// The official MCP SDK clients against `sorvenix-cli mcp`: both protocol
// generations, every tool, and search results compared with the tree itself.
//
//   node mcp-clients.mjs CLI SOCKET ROOT
//
// CLI is sorvenix-cli, SOCKET the agent socket of a sorvenixd serving
// ROOT. Exits 0 when every check holds; otherwise prints what failed.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { Client as Client1 } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport as Stdio1 } from "@modelcontextprotocol/sdk/client/stdio.js";
import { EmptyResultSchema } from "@modelcontextprotocol/sdk/types.js";
import { Client as Client2 } from "@modelcontextprotocol/client";
import { StdioClientTransport as Stdio2 } from "@modelcontextprotocol/client/stdio";
import { walk } from "./tree-walk.mjs";

const [cli, socket, root] = process.argv.slice(2);
const server = { command: cli, args: ["mcp", "--socket", socket] };

function textOf(result) {
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
}

async function checkTools(client) {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ["search_files", "recent_files", "file_text"]);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.additionalProperties, false);
    assert.deepEqual(tool.annotations, { readOnlyHint: true, openWorldHint: false });
  }

  const search = await client.callTool({ name: "search_files", arguments: { query: "alpha", limit: 500 } });
  assert.equal(search.isError, false, textOf(search));
  const expected = walk(root, "alpha").sort();
  assert.deepEqual(search.structuredContent.items.map((i) => i.path).sort(), expected);
  assert.equal(search.structuredContent.total, expected.length);
  assert.match(textOf(search), new RegExp(`^${expected.length} matches:`));

  const page = await client.callTool({ name: "search_files", arguments: { query: "alpha", limit: 2, offset: 1 } });
  assert.equal(page.structuredContent.items.length, 2);
  assert.match(textOf(page), /matches, showing 2–3:/);
  assert.match(textOf(page), /More: offset 3\.$/);

  const recent = await client.callTool({ name: "recent_files", arguments: {} });
  assert.equal(recent.isError, false, textOf(recent));
  assert.equal(textOf(recent), "No matches.");

  const file = path.join(root, "docs", "alpha-notes.txt");
  const text = await client.callTool({ name: "file_text", arguments: { path: file } });
  assert.equal(text.isError, false, textOf(text));
  assert.equal(textOf(text), fs.readFileSync(file, "utf8"));
  assert.deepEqual(text.structuredContent, { text: fs.readFileSync(file, "utf8"), truncated: false });

  const missing = await client.callTool({ name: "file_text", arguments: { path: path.join(root, "nope.txt") } });
  assert.equal(missing.isError, true);
  assert.match(textOf(missing), /isn't available to agents/);

  const noQuery = await client.callTool({ name: "search_files", arguments: {} });
  assert.equal(noQuery.isError, true);
  assert.equal(textOf(noQuery), "query is required");
}

// The 2025 generation: initialize first.
{
  const client = new Client1({ name: "sorvenix-test", version: "1.0.0" });
  await client.connect(new Stdio1(server));
  assert.equal(client.getServerVersion().name, "sorvenix");
  assert.ok(client.getInstructions().includes("search_files"));
  await client.ping();
  await checkTools(client);
  // An unsupported version named in _meta: -32022 with the versions served.
  await assert.rejects(
    client.request({ method: "ping", params: { _meta: { "io.modelcontextprotocol/protocolVersion": "1999-01-01" } } },
      EmptyResultSchema),
    (error) => {
      assert.equal(error.code, -32022);
      assert.equal(error.data.requested, "1999-01-01");
      assert.deepEqual(error.data.supported, ["2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"]);
      return true;
    });
  await client.close();
}

// The 2026 generation: server/discover, the version in every request's _meta.
{
  const client = new Client2({ name: "sorvenix-test", version: "2.0.0" }, { versionNegotiation: { mode: "auto" } });
  await client.connect(new Stdio2(server));
  assert.equal(client.getNegotiatedProtocolVersion(), "2026-07-28");
  await checkTools(client);
  await client.close();
}

console.log("ok");
