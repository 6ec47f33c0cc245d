// What the scripts compare search results with: the tree itself.
import fs from "node:fs";
import path from "node:path";

// Every path below root whose name holds `word` (case-insensitive), by walking the tree.
export function walk(folder, word, found = []) {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.name.toLowerCase().includes(word)) found.push(full);
    if (entry.isDirectory()) walk(full, word, found);
  }
  return found;
}
