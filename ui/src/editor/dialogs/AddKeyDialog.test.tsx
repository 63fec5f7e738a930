import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildLocaleModel } from "@/locale/localeModel";
import { AddKeyDialogSlot } from "@/editor/screen/editorPieces";
import { localeFile } from "@/test-support/localeFiles";
import { AddKeyDialog, type AddKeyDialogProps } from "./AddKeyDialog";

afterEach(cleanup);

function setup(overrides: Partial<AddKeyDialogProps> = {}) {
  const props: AddKeyDialogProps = {
    open: true,
    namespaces: ["common", "menu"],
    sourceLanguage: "en",
    separator: ".",
    existingRowIds: new Set(["common:hero.title"]),
    pendingRowIds: new Set(["common:draft.only"]),
    onAdd: vi.fn(),
    onClose: vi.fn(),
    ...overrides,
  };
  const view = render(<AddKeyDialog {...props} />);
  return { props, view };
}

const key = () => screen.getByLabelText("Key") as HTMLInputElement;
const value = () => screen.getByLabelText("Source (en)") as HTMLTextAreaElement;
const add = () => screen.getByRole("button", { name: "Add" }) as HTMLButtonElement;

describe("AddKeyDialog", () => {
  it("opens on the default namespace with the key field focused", () => {
    setup({ defaultNamespace: "menu" });
    expect((screen.getByLabelText("Namespace") as HTMLSelectElement).value).toBe("menu");
    expect(document.activeElement).toBe(key());
    expect(key().placeholder).toBe("e.g. hero.title");
    expect(value().placeholder).toBe("value");
  });

  it.each([
    { defaultNamespace: undefined, namespaces: ["common", "menu"], chosen: "common" },
    // A filter remembered from another branch, whose namespace this one lacks.
    { defaultNamespace: "admin", namespaces: ["common", "menu"], chosen: "common" },
    { defaultNamespace: "admin", namespaces: [], chosen: "" },
  ])("falls back from $defaultNamespace to the first namespace, or none", ({ defaultNamespace, namespaces, chosen }) => {
    const { props } = setup({ defaultNamespace, namespaces });
    expect((screen.getByLabelText("Namespace") as HTMLSelectElement).value).toBe(chosen);
    // The list shows its first entry whatever the form holds: what Add hands on is what counts.
    fireEvent.change(key(), { target: { value: "fresh" } });
    fireEvent.change(value(), { target: { value: "x" } });
    fireEvent.submit(key().form!);
    if (chosen === "") expect(props.onAdd).not.toHaveBeenCalled();
    else expect(props.onAdd).toHaveBeenCalledWith({ namespace: chosen, keyPath: "fresh", value: "x" });
  });

  const messages: { typed: string; message: string | null }[] = [
    { typed: "", message: null },
    { typed: "   ", message: null },
    { typed: "menu.", message: 'Key can\'t start or end with ".".' },
    { typed: ".menu", message: 'Key can\'t start or end with ".".' },
    { typed: "a..b", message: 'Key can\'t contain an empty segment ("..").' },
    { typed: " hero.title ", message: "That key already exists." },
    { typed: "draft.only", message: "That key already exists." },
  ];
  it.each(messages)("'$typed' shows $message", ({ typed, message }) => {
    setup();
    fireEvent.change(key(), { target: { value: typed } });
    fireEvent.change(value(), { target: { value: "x" } });
    const shown = screen.queryByText(/^(Key can't|That key)/);
    expect(shown?.textContent ?? null).toBe(message);
    expect(add().disabled).toBe(true);
  });

  it("adds the trimmed key with the value as typed, then closes", () => {
    const { props } = setup();
    fireEvent.change(key(), { target: { value: "  hero.subtitle " } });
    expect(add().disabled).toBe(true);
    fireEvent.change(value(), { target: { value: "  Welcome " } });
    expect(add().disabled).toBe(false);
    fireEvent.submit(key().form!);
    expect(props.onAdd).toHaveBeenCalledWith({ namespace: "common", keyPath: "hero.subtitle", value: "  Welcome " });
    expect(props.onClose).toHaveBeenCalled();
  });

  it("a blank value keeps Add disabled", () => {
    setup();
    fireEvent.change(key(), { target: { value: "x" } });
    fireEvent.change(value(), { target: { value: " \n " } });
    expect(add().disabled).toBe(true);
  });

  it("Escape, Cancel and the layer outside close it; each opening starts empty", () => {
    const { props, view } = setup();
    fireEvent.change(key(), { target: { value: "typed" } });
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    // A press on the backdrop lands on the dialog element itself.
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(props.onClose).toHaveBeenCalledTimes(3);
    view.rerender(<AddKeyDialog {...props} open={false} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    view.rerender(<AddKeyDialog {...props} open />);
    expect(key().value).toBe("");
  });

  // Fed from a real model the way the editor feeds it: a plural group's base holds no text, unless
  // the source file also has a plain key of that name.
  it.each([
    { typed: "item.x", plainItem: false, message: null },
    { typed: "item.x", plainItem: true, message: '"item" already holds a text, so it can\'t have keys below it.' },
    { typed: "item.x.y", plainItem: true, message: '"item" already holds a text, so it can\'t have keys below it.' },
    { typed: "item", plainItem: false, message: "That key already exists." },
    { typed: "item_other", plainItem: false, message: "That key already exists." },
    { typed: "title.x", plainItem: false, message: '"title" already holds a text, so it can\'t have keys below it.' },
  ])("next to a plural group (plain item: $plainItem), '$typed' shows $message", ({ typed, plainItem, message }) => {
    const project = { sourceLanguage: "en", format: { nested: true, keySeparator: "." }, plurals: { enabled: true, suffixes: ["_one", "_other"] } };
    const plain: Record<string, string> = plainItem ? { item: "Item" } : {};
    // A German plain "item" alone does not count: the new key goes to the source file.
    const files = [localeFile("en", { ...plain, item_one: "One item", item_other: "{{count}} items", title: "Title" }), localeFile("de", { item: "Ding" })];
    const model = buildLocaleModel(files, project);
    const onAdd = vi.fn();
    render(
      <AddKeyDialogSlot open onClose={() => {}} onAdd={onAdd} model={model} project={project} localeFiles={files} namespaces={["common"]} pendingRowIds={new Set()} />,
    );
    fireEvent.change(key(), { target: { value: typed } });
    fireEvent.change(value(), { target: { value: "x" } });
    expect(screen.queryByText(/^(Key can't|That key|")/)?.textContent ?? null).toBe(message);
    expect(add().disabled).toBe(message !== null);
    fireEvent.click(add());
    expect(onAdd).toHaveBeenCalledTimes(message === null ? 1 : 0);
    if (message === null) expect(onAdd).toHaveBeenCalledWith("common", typed, "x");
  });
});
