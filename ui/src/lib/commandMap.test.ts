// @vitest-environment node
// The command map is the interface's copy of the back end's command table; a command or an
// argument that exists on one side only, or is spelt differently, fails at run time with
// "Command … not found" or a missing-argument error. This test reads both sides.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const TABLE = fileURLToPath(new URL("../../../src/bridge/command_table.cc", import.meta.url));
const SRC = fileURLToPath(new URL("..", import.meta.url));

/** Every source file's text that declares or extends the command map. */
function mapSources(): string {
  const files = readdirSync(SRC, { recursive: true, encoding: "utf8" }).filter((f) => /\.tsx?$/.test(f) && !/\.test\.tsx?$/.test(f));
  return files
    .map((f) => readFileSync(join(SRC, f), "utf8"))
    .filter((text) => text.includes("interface CommandMap"))
    .join("\n");
}

type Signatures = Map<string, string[]>;

/** Rows of the back end's table: the command, then its argument names in decoding order. */
function tableCommands(source: string): Signatures {
  const commands: Signatures = new Map();
  for (const line of source.split("\n")) {
    const row = /^\s*(?:on_main|on_task|off_gate|through_gate|prepared_gate)\(/.exec(line);
    if (!row) continue;
    const names = [...line.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
    const [name, ...args] = names;
    commands.set(name, args);
  }
  return commands;
}

/** Members of `interface CommandMap`: the command, then the names in its `Command<Args, …>`. */
function mapCommands(source: string): Signatures {
  const file = ts.createSourceFile("commandMap.ts", source, ts.ScriptTarget.Latest, true);
  const commands: Signatures = new Map();
  const argNames = (type: ts.TypeNode | undefined): string[] => {
    if (type && ts.isTypeLiteralNode(type)) {
      return type.members.map((m) => (m.name ? m.name.getText(file) : "?"));
    }
    if (type && ts.isTypeReferenceNode(type) && type.typeName.getText(file) === "NoArgs") return [];
    throw new Error(`unreadable arguments: ${type?.getText(file)}`);
  };
  const visit = (node: ts.Node): void => {
    // A module's own commands sit in a `declare module "@/lib/commandMap"` block.
    if (ts.isModuleDeclaration(node)) {
      node.body?.forEachChild(visit);
      return;
    }
    if (!ts.isInterfaceDeclaration(node) || node.name.text !== "CommandMap") return;
    for (const member of node.members) {
      if (!ts.isPropertySignature(member) || !member.type || !ts.isTypeReferenceNode(member.type)) {
        throw new Error(`unreadable member: ${member.getText(file)}`);
      }
      commands.set(member.name.getText(file), argNames(member.type.typeArguments?.[0]));
    }
  };
  file.forEachChild(visit);
  return commands;
}

/** What differs between the two sides, one line each; empty when they agree. */
function contractDifferences(table: Signatures, map: Signatures): string[] {
  const out: string[] = [];
  for (const [name, args] of table) {
    const mapped = map.get(name);
    if (!mapped) {
      out.push(`${name}: in the back end's table, not in the command map`);
      continue;
    }
    for (const arg of args) if (!mapped.includes(arg)) out.push(`${name}: argument ${arg} missing from the command map`);
    for (const arg of mapped) if (!args.includes(arg)) out.push(`${name}: argument ${arg} unknown to the back end`);
  }
  for (const name of map.keys()) {
    if (!table.has(name)) out.push(`${name}: in the command map, not in the back end's table`);
  }
  return out;
}

describe("command contract", () => {
  it("reads every row of the back end's table", () => {
    const table = tableCommands(readFileSync(TABLE, "utf8"));
    expect(table.size).toBe(61);
    expect(table.get("cancel_save")).toEqual(["repoPath"]);
    expect(table.get("read_locale_at_ref")).toEqual(["repoPath", "localesDir", "filePath", "refName"]);
    expect(table.get("check_environment")).toEqual([]);
  });

  it("the command map names every command and argument of the back end's table, and no other", () => {
    const table = tableCommands(readFileSync(TABLE, "utf8"));
    const map = mapCommands(mapSources());
    expect(contractDifferences(table, map)).toEqual([]);
  });

  it.each([
    {
      case: "a command missing from the map",
      table: `through_gate("git_status", std::tuple{text("repoPath")}, &git_status::git_status),`,
      map: "interface CommandMap {}",
      differences: ["git_status: in the back end's table, not in the command map"],
    },
    {
      case: "a command the back end lacks",
      table: "",
      map: "interface CommandMap { git_stat: Command<NoArgs, null>; }",
      differences: ["git_stat: in the command map, not in the back end's table"],
    },
    {
      case: "a misspelt argument",
      table: `through_gate("git_status", std::tuple{text("repoPath")}, &git_status::git_status),`,
      map: "interface CommandMap { git_status: Command<{ repo_path: string }, null>; }",
      differences: [
        "git_status: argument repoPath missing from the command map",
        "git_status: argument repo_path unknown to the back end",
      ],
    },
    {
      case: "a record argument and an optional one",
      table: `through_gate("w", std::tuple{text("repoPath"), record<std::vector<X>>("files", &parse), optional_text("base")}, &w),`,
      map: "interface CommandMap { w: Command<{ repoPath: string; files: X[]; base?: string | null }, null>; }",
      differences: [],
    },
  ])("$case", ({ table, map, differences }) => {
    expect(contractDifferences(tableCommands(table), mapCommands(map))).toEqual(differences);
  });
});
