// Every screen piece that shows names from outside, rendered with hostile names: nothing in the
// page may hold a bidi override or isolate raw, in its texts or in the attributes read out or
// shown on hover; the names appear written out inside an isolating element.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactElement } from "react";
import { ChatMarkdown } from "@/ai/chat/ChatMarkdown";
import { ToolCallTrace } from "@/ai/chat/ToolCallTrace";
import { SearchableDropdown } from "@/components/SearchableDropdown";
import { KeptCommitsPanel } from "@/git/KeptCommitsPanel";
import { notOnOriginTitle } from "@/git/gitCommands";
import { formatAppError } from "@/lib/appError";
import { EditorLoadFrame } from "@/editor/screen/editorPieces";
import { nodeText } from "@/test-support/nodeText";
import { renderInRouter } from "@/test-support/renderInRouter";
import { OutsideName, withOutsideName } from "./OutsideName";

const FILE = "locales/de/com\u202Emon.json";
const BRANCH = "tr-\u202Eniam";
const KEY = "ok\u202Eyek";
const PROJECT = "we\u202Ebb";
const FOLDER = "/home/u/cl\u202Eones/x";
const RAW = /[\u202A-\u202E\u2066-\u2069]/;
const ATTRIBUTES = ["title", "aria-label", "placeholder", "alt"];

/** Raw controls in the page's texts and its read-out attributes. */
function rawControls(): string[] {
  const found: string[] = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    const text = (walker.currentNode as Text).data;
    if (RAW.test(text)) found.push(text);
  }
  for (const el of document.querySelectorAll("*")) {
    for (const name of ATTRIBUTES) {
      const value = el.getAttribute(name);
      if (value && RAW.test(value)) found.push(`${name}=${value}`);
    }
  }
  return found;
}

const written = (name: string) => name.replace("\u202E", "\\u202E");
const isolated = (name: string) => [...document.querySelectorAll("bdi")].some((b) => b.textContent?.includes(written(name)));

afterEach(cleanup);

describe("names from outside on every screen piece", () => {
  it.each<{ piece: string; names: string[]; show: () => Promise<unknown> | void }>([
    {
      piece: "a chat answer quoting a key, a file and a branch",
      names: [],
      show: () => void render(<ChatMarkdown text={`The key \`${KEY}\` of ${FILE} on **${BRANCH}** is empty.`} />),
    },
    {
      piece: "a chat tool call's summary and details",
      names: [KEY],
      show: () => {
        render(<ToolCallTrace part={{ toolName: "get_cell", args: { key: KEY }, result: { error: `No key ${KEY}` } }} />);
        fireEvent.click(screen.getByRole("button"));
      },
    },
    {
      piece: "the kept-commits notice: branch, ref, author and commit subject",
      names: [BRANCH, `refs/tolvane/kept/${BRANCH}/abcdef1234`, `Translate ${KEY}`, "NOTES\u202E.md"],
      show: async () => {
        const entry = {
          ref: `refs/tolvane/kept/${BRANCH}/abcdef1234`,
          branch: BRANCH,
          sha: "abcdef1234",
          author: "Eve",
          authorEmail: "eve@example.com",
          date: "2024-01-02T03:04:05+00:00",
          subject: `Translate ${KEY}`,
          files: [FILE, "NOTES\u202E.md"],
          mine: false,
        };
        const projects = [{ name: "web", localesDir: "locales", sourceLanguage: "en", format: { nested: false, keySeparator: "." }, plurals: { enabled: false, suffixes: [] } }];
        render(
          <QueryClientProvider client={new QueryClient()}>
            <KeptCommitsPanel repoPath="/r" entries={[entry]} projects={projects} place={async () => {}} />
          </QueryClientProvider>,
        );
        await screen.findByRole("region", { name: "Kept commits" });
      },
    },
    {
      piece: "a drop-down of namespaces, open",
      names: ["com\u202Emon"],
      show: () => {
        render(<SearchableDropdown options={[{ value: "com\u202Emon", label: "com\u202Emon", count: 1 }]} value="com\u202Emon" onChange={() => {}} triggerIcon={null} allLabel="All namespaces" ariaLabel="Namespace" />);
        fireEvent.click(screen.getByRole("button", { name: "Namespace" }));
      },
    },
    {
      piece: "toasts naming a branch",
      names: [BRANCH],
      show: () => void render(<p>{withOutsideName("Switched to ", BRANCH)} {notOnOriginTitle(BRANCH)}</p>),
    },
    {
      piece: "the editor's top line while it loads: branch, project and clone folder",
      names: [BRANCH, PROJECT, FOLDER],
      show: async () => {
        await renderInRouter(<EditorLoadFrame repoId="octo/x" branchName={BRANCH} projectName={PROJECT} repoPath={FOLDER} />);
      },
    },
    {
      piece: "an error text naming a file",
      names: [FILE],
      show: () => void render(<OutsideName name={formatAppError({ kind: "io", path: FILE, message: "denied" })} lines />),
    },
  ])("$piece", async ({ names, show }) => {
    await show();
    expect(rawControls()).toEqual([]);
    for (const name of names) expect(isolated(name), name).toBe(true);
  });

  it("finds a raw name when one is left", () => {
    render(<p title={BRANCH}>{(<span>{KEY}</span>) as ReactElement}</p>);
    expect(rawControls()).toEqual([KEY, `title=${BRANCH}`]);
    expect(nodeText(withOutsideName("Switched to ", BRANCH))).toBe(`Switched to ${written(BRANCH)}`);
  });
});
