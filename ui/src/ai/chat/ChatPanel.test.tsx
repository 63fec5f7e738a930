import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatRequest, ChatResponse, ChatStreamEvent, ChatToolCall } from "@/ai/aiTypes";
import { fixtureContext } from "@/ai/tools/chatContext.fixture";
import { createSettingsStore, type SettingsStoreFile } from "@/settings/settingsStore";
import { freshDefaultSettings } from "@/settings/schema";
import { renderInRouter } from "@/test-support/renderInRouter";
import { ChatPanel } from "./ChatPanel";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));

class MemoryFile implements SettingsStoreFile {
  data = new Map<string, unknown>();
  async get(key: string) {
    return this.data.get(key);
  }
  async set(key: string, value: unknown) {
    this.data.set(key, value);
  }
  async delete(key: string) {
    return this.data.delete(key);
  }
  async save() {}
}

// The runtime's module loads when a panel first opens; loading it once here keeps the first
// test's waits about the panel, not about transforming the chat kit.
beforeAll(async () => {
  await import("./ChatRuntime");
});

const invoke = vi.fn<(cmd: string, args: Record<string, unknown>) => Promise<unknown>>();
const threads = new Map<string, string>();

beforeEach(() => {
  threads.clear();
  invoke.mockReset();
  invoke.mockImplementation(async (cmd, args) => {
    if (cmd === "has_ai_key") return true;
    if (cmd === "read_chat_thread") return threads.get(args.scopeKey as string) ?? null;
    if (cmd === "write_chat_thread") {
      threads.set(args.scopeKey as string, args.contents as string);
      return null;
    }
    if (cmd === "delete_chat_thread") {
      threads.delete(args.scopeKey as string);
      return null;
    }
    throw new Error(`unexpected command ${cmd}`);
  });
  window.__TOLVANE_IPC__ = { invoke, registerChannel: () => 1, unregisterChannel: () => {} };
});
afterEach(() => {
  delete window.__TOLVANE_IPC__;
});

type Reply = { text?: string; toolCalls?: ChatToolCall[]; fail?: unknown };

function scriptedChat(replies: Reply[]) {
  const requests: ChatRequest[] = [];
  const chat = (request: ChatRequest) => {
    requests.push(structuredClone(request));
    const reply = replies.shift() ?? { text: "(no more)" };
    async function* events(): AsyncGenerator<ChatStreamEvent> {
      if (reply.text) yield { kind: "textDelta", text: reply.text };
      yield { kind: "done" };
    }
    const response =
      reply.fail !== undefined ? Promise.reject(reply.fail) : Promise.resolve<ChatResponse>({ text: reply.text ?? null, toolCalls: reply.toolCalls ?? [] });
    return { events: events(), response };
  };
  return { chat, requests };
}

async function renderPanel(replies: Reply[], width: unknown = 380) {
  const file = new MemoryFile();
  file.data.set("root", { ...freshDefaultSettings(), aiChatWidth: width });
  const store = createSettingsStore(async () => file);
  await store.ready();
  const { ctx, log } = fixtureContext();
  const { chat, requests } = scriptedChat(replies);
  const viewportRowIdsRef = { current: null };
  await renderInRouter(
    <ChatPanel context={ctx} viewportRowIdsRef={viewportRowIdsRef} repoPath="/repos/octo/hello" open onClose={() => {}} store={store} chat={chat} />,
  );
  return { store, file, log, requests };
}

// The panel with the editor's "Chat" toggle around it, closed at first.
async function renderClosedPanel() {
  const file = new MemoryFile();
  file.data.set("root", freshDefaultSettings());
  const store = createSettingsStore(async () => file);
  await store.ready();
  const { ctx } = fixtureContext();
  const { chat } = scriptedChat([]);
  function Host() {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen((o) => !o)}>
          Toggle chat
        </button>
        <ChatPanel context={ctx} viewportRowIdsRef={{ current: null }} repoPath="/repos/octo/hello" open={open} onClose={() => setOpen(false)} store={store} chat={chat} />
      </>
    );
  }
  await renderInRouter(<Host />);
}

const threadReads = () => invoke.mock.calls.filter(([cmd]) => cmd === "read_chat_thread").length;

describe("ChatPanel", () => {
  it("mounts the conversation only once first opened, and keeps it through closing and reopening", async () => {
    await renderClosedPanel();
    const panel = document.querySelector<HTMLElement>('aside[aria-label="AI chat"]')!;
    expect(panel.hidden).toBe(true);
    // Give a mounted runtime every chance to read its thread: a closed panel must not.
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(within(panel).queryByLabelText("Message")).toBeNull();
    expect(threadReads()).toBe(0);

    fireEvent.click(screen.getByRole("button", { name: "Toggle chat" }));
    const input = await screen.findByLabelText("Message");
    await waitFor(() => expect(threadReads()).toBe(1));
    fireEvent.change(input, { target: { value: "Which keys are missing?" } });

    fireEvent.click(screen.getByRole("button", { name: "Toggle chat" }));
    expect(panel.hidden).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Toggle chat" }));
    expect(panel.hidden).toBe(false);
    expect((screen.getByLabelText("Message") as HTMLTextAreaElement).value).toBe("Which keys are missing?");
    expect(threadReads()).toBe(1);
  });

  it("shows the opening line and suggestions, runs a turn with a tool and its check, and stores the thread", async () => {
    const { requests, log } = await renderPanel([
      { toolCalls: [{ id: "c1", name: "set_translations", args: { items: [{ key: "common:greeting", language: "de", value: "Hallo" }] } }] },
      { text: "Wrote **one** draft." },
      { text: "Wrote one draft." },
    ]);
    expect((await screen.findByTestId("chat-opening-line")).textContent).toContain(
      "You have all 5 keys in front of you, in de. Ask about them, or tell me what to change — anything I write lands as a draft you review before saving.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Translate the 3 keys missing in de" }));
    await waitFor(() => expect(screen.getByTestId("assistant-message").textContent).toContain("Wrote one draft."));
    await waitFor(() => expect(screen.queryByText("Working…")).toBeNull());
    expect(requests).toHaveLength(3);
    expect(requests[0].messages).toEqual([{ role: "user", text: "Translate the 3 keys missing in de" }]);
    expect(requests[0].tools?.map((t) => t.name)).toContain("set_translations");
    expect(requests[0].systemPrompt).toContain("- Project: web");
    expect(log.calls).toEqual([["setDraft", { language: "de", rowId: "common:greeting", value: "Hallo", baseline: "" }]]);
    expect(within(screen.getByTestId("tool-call-trace")).getByText("1 written")).toBeTruthy();
    await waitFor(() => {
      const stored = JSON.parse(threads.get("/repos/octo/hello::main::web") ?? "{}");
      expect(stored.messages?.map((m: { role: string }) => m.role)).toEqual(["user", "assistant"]);
    });
  });

  it("keeps the draft answer on screen and in the thread when the check adds nothing", async () => {
    const { requests } = await renderPanel([
      { toolCalls: [{ id: "c1", name: "search_keys", args: { query: "greeting" } }] },
      { text: "Nothing is missing in **de**." },
      { text: "" },
    ]);
    fireEvent.change(await screen.findByLabelText("Message"), { target: { value: "Anything missing?" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    await waitFor(() => expect(requests).toHaveLength(3));
    await waitFor(() => expect(screen.queryByText("Working…")).toBeNull());
    expect(screen.getByTestId("assistant-message").textContent).toContain("Nothing is missing in de.");
    await waitFor(() => {
      const stored = JSON.parse(threads.get("/repos/octo/hello::main::web") ?? "{}");
      expect(JSON.stringify(stored.messages?.at(-1))).toContain("Nothing is missing in **de**.");
    });
  });

  it("shows the question card after ask_user and sends an option's text", async () => {
    const { requests } = await renderPanel([
      { toolCalls: [{ id: "q", name: "ask_user", args: { question: "Which language?", options: [{ label: "German", value: "de", detail: "4 untranslated" }, { label: "French" }] } }] },
      { text: "OK, German." },
    ]);
    const input = await screen.findByLabelText("Message");
    fireEvent.change(input, { target: { value: "Translate them" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    const card = await screen.findByTestId("ask-user-card");
    expect(card.textContent).toContain("Which language?");
    expect(within(card).getByText("Answer in your own words")).toBeTruthy();
    expect(requests).toHaveLength(1);
    fireEvent.click(within(card).getByText("German"));
    await waitFor(() => expect(requests).toHaveLength(2));
    expect(requests[1].messages.at(-1)).toEqual({ role: "user", text: "de" });
  });

  it("keeps raw HTML, images and non-web links out of the rendered answer", async () => {
    await renderPanel([{ text: 'Hi <b id="raw">bold</b> ![pic](https://img.example/x.png) [bad](javascript:alert(1)) [good](https://example.com/)' }]);
    fireEvent.change(await screen.findByLabelText("Message"), { target: { value: "x" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    const message = await screen.findByTestId("assistant-message");
    await waitFor(() => expect(message.textContent).toContain("good"));
    expect(message.querySelector("#raw")).toBeNull();
    expect(message.querySelector("img")).toBeNull();
    expect(message.textContent).toContain("pic");
    const links = [...message.querySelectorAll("a")].map((a) => a.getAttribute("href"));
    expect(links).toEqual(["https://example.com/"]);
  });

  it("shows a failed call's worded error on the message", async () => {
    await renderPanel([{ fail: { kind: "unexpected", message: "Invalid API key. Update it in Settings." } }]);
    fireEvent.change(await screen.findByLabelText("Message"), { target: { value: "hi" } });
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Unexpected error: Invalid API key. Update it in Settings.");
  });

  it("offers the next suggestion in the empty composer and takes it on Tab", async () => {
    await renderPanel([{ text: "Fine." }]);
    const input = (await screen.findByLabelText("Message")) as HTMLTextAreaElement;
    fireEvent.click(screen.getByRole("button", { name: "Translate the 3 keys missing in de" }));
    await waitFor(() => expect(screen.getByTestId("assistant-message").textContent).toContain("Fine."));
    await waitFor(() => expect(input.placeholder).toBe("Which keys are still untranslated in de?"));
    fireEvent.keyDown(input, { key: "Tab" });
    expect(input.value).toBe("Which keys are still untranslated in de?");
  });

  it.each([
    [1200, 900],
    ["wide", 380],
    [299.6, 300],
  ])("shows a stored width of %s as %s", async (stored, shown) => {
    await renderPanel([], stored);
    expect(screen.getByRole("slider", { name: "Resize AI chat" }).getAttribute("aria-valuenow")).toBe(String(shown));
  });

  it("resizes with the arrow keys within the bounds and stores the width", async () => {
    const { store } = await renderPanel([], 300);
    const handle = screen.getByRole("slider", { name: "Resize AI chat" });
    await act(async () => void fireEvent.keyDown(handle, { key: "ArrowRight" }));
    expect(handle.getAttribute("aria-valuenow")).toBe("300");
    await act(async () => void fireEvent.keyDown(handle, { key: "ArrowLeft" }));
    expect(handle.getAttribute("aria-valuenow")).toBe("324");
    await waitFor(() => expect(store.getSettings().aiChatWidth).toBe(324));
  });
});
