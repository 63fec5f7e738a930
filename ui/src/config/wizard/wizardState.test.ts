import { describe, expect, it } from "vitest";
import { newDraftProject, type DraftInput } from "./configText";
import {
  controlStates,
  describeImportedPrompts,
  initialWizardState,
  listPromptLanguages,
  projectsComplete,
  toWizardError,
  wizardReducer,
  type RunningActions,
  type WizardEvent,
  type WizardState,
} from "./wizardState";

const complete = { name: "web", localesDir: "locales", sourceLanguage: "en" };
const drafts = (...inputs: DraftInput[]) => inputs.map((input) => newDraftProject(input));
const stateWith = (over: Partial<WizardState> = {}): WizardState => ({
  ...initialWizardState(drafts(complete), "", {}),
  ...over,
});
const run = (state: WizardState, ...events: WizardEvent[]) => events.reduce(wizardReducer, state);

describe("projectsComplete", () => {
  it.each<[string, DraftInput[], boolean]>([
    ["no cards", [], false],
    ["one complete card", [complete], true],
    ["a blank name", [complete, { ...complete, name: "  " }], false],
    ["a blank folder", [{ ...complete, localesDir: "\t" }], false],
    ["a blank source", [{ ...complete, sourceLanguage: " " }], false],
    ["padded values", [{ name: " w ", localesDir: " l ", sourceLanguage: " en " }], true],
  ])("%s → %j", (_label, inputs, expected) => {
    expect(projectsComplete(drafts(...inputs))).toBe(expected);
  });
});

describe("controlStates", () => {
  const long = (n: number, c = "x") => c.repeat(n);
  it.each<[string, Partial<WizardState & RunningActions>, [boolean, boolean, boolean, boolean]]>([
    // [import, export, save, overwrite]
    ["an idle complete form", {}, [true, true, true, true]],
    ["saving", { saving: true }, [false, false, false, true]],
    ["exporting", { exporting: true }, [false, false, false, false]],
    ["importing", { importing: true }, [false, false, false, true]],
    ["an overwrite pending", { pendingOverwrite: "{}" }, [false, false, true, true]],
    ["incomplete projects", { draftProjects: drafts({ ...complete, name: "" }) }, [true, false, false, true]],
    ["no projects", { draftProjects: [] }, [true, false, false, true]],
    ["two cards of one name", { draftProjects: drafts(complete, { ...complete, name: " web ", localesDir: "other" }) }, [true, false, false, true]],
    ["names that differ in case", { draftProjects: drafts(complete, { ...complete, name: "Web" }) }, [true, true, true, true]],
    ["a system prompt of exactly 2000", { systemPrompt: long(2000) }, [true, true, true, true]],
    ["a blank system prompt over 2000", { systemPrompt: long(2001, " ") }, [true, false, false, true]],
    ["a language prompt of exactly 1000", { languagePrompts: { de: long(1000) } }, [true, true, true, true]],
    ["a blank language prompt over 1000 without a row", { languagePrompts: { en: long(1001, " ") } }, [true, false, false, true]],
    ["code units, not characters, are counted", { systemPrompt: long(1001, "😀") }, [true, false, false, true]],
  ])("%s", (_label, over, [importEnabled, exportEnabled, saveEnabled, overwriteEnabled]) => {
    const { saving = false, exporting = false, importing = false, ...form } = over;
    expect(controlStates(stateWith(form), { saving, exporting, importing })).toEqual({
      importEnabled,
      exportEnabled,
      saveEnabled,
      overwriteEnabled,
    });
  });
});

describe("wizardReducer", () => {
  it("adds, patches and removes cards by id", () => {
    const start = stateWith({ draftProjects: drafts(complete, complete) });
    const [first, second] = start.draftProjects;
    const added = newDraftProject();
    const next = run(
      start,
      { type: "patchProject", id: second.id, patch: { name: "api" } },
      { type: "addProject", draft: added },
      { type: "removeProject", id: first.id },
    );
    expect(next.draftProjects.map((d) => [d.id, d.name])).toEqual([
      [second.id, "api"],
      [added.id, ""],
    ]);
    expect(start.draftProjects[1].name).toBe("web");
  });

  it("keeps the detected languages when the folder changes", () => {
    const start = stateWith({ draftProjects: drafts({ ...complete, languages: ["de", "en"] }) });
    const next = run(start, { type: "patchProject", id: start.draftProjects[0].id, patch: { localesDir: "other" } });
    expect(next.draftProjects[0].languages).toEqual(["de", "en"]);
  });

  it("appends a new tag entry and updates an existing one in place", () => {
    const start = stateWith({ draftProjects: drafts({ ...complete, languageBcp47: { ua: "uk", de: "de" } }) });
    const id = start.draftProjects[0].id;
    const next = run(
      start,
      { type: "setBcp47Input", id, folder: "zz", text: "x" },
      { type: "setBcp47Input", id, folder: "ua", text: "" },
    );
    expect(Object.entries(next.draftProjects[0].languageBcp47Inputs)).toEqual([
      ["ua", ""],
      ["de", "de"],
      ["zz", "x"],
    ]);
  });

  it("keeps a language prompt key once set, even when cleared", () => {
    const next = run(
      stateWith(),
      { type: "setLanguagePrompt", code: "de", text: "Sie" },
      { type: "setLanguagePrompt", code: "de", text: "" },
    );
    expect(next.languagePrompts).toEqual({ de: "" });
  });

  it("clears the rejected issues when Save, Export or Import starts", () => {
    const failed = stateWith({
      rejected: { action: "save", issues: [] },
      importFailure: { kind: "unreadable", detail: "d" },
    });
    expect(run(failed, { type: "saveStarted" })).toMatchObject({ rejected: null, importFailure: { kind: "unreadable" } });
    expect(run(failed, { type: "exportStarted" })).toMatchObject({ rejected: null });
    expect(run(failed, { type: "importStarted" })).toMatchObject({ rejected: null, importFailure: null });
  });

  it.each<[string, WizardEvent[], Partial<WizardState>]>([
    ["a refused export asks to overwrite", [{ type: "exportRefused", text: "T" }], { pendingOverwrite: "T" }],
    ["another export failure drops the question", [{ type: "exportRefused", text: "T" }, { type: "exportFailed" }], { pendingOverwrite: null }],
    ["a successful export drops the question", [{ type: "exportRefused", text: "T" }, { type: "exportSucceeded" }], { pendingOverwrite: null }],
    ["Save and Import leave the question", [{ type: "exportRefused", text: "T" }, { type: "saveStarted" }, { type: "importStarted" }], { pendingOverwrite: "T" }],
    ["Cancel drops it", [{ type: "exportRefused", text: "T" }, { type: "cancelOverwrite" }], { pendingOverwrite: null }],
  ])("%s", (_label, events, expected) => {
    expect(run(stateWith(), ...events)).toMatchObject(expected);
  });

  it("replaces the prompts whole on import and opens the per-language section", () => {
    const start = stateWith({ systemPrompt: "old", languagePrompts: { fr: "old fr" } });
    const next = run(start, { type: "importSucceeded", prompts: { systemPrompt: "", languagePrompts: { de: "Sie" } } });
    expect(next).toMatchObject({ systemPrompt: "", languagePrompts: { de: "Sie" }, promptsOpen: true });
  });
});

describe("listPromptLanguages", () => {
  it("lists targets and prompted languages, drops every source, sorts by code units", () => {
    const list = listPromptLanguages(
      drafts(
        { sourceLanguage: "en", languages: ["en", "fr", "de", "Zh"] },
        { sourceLanguage: " de ", languages: ["de", "it", "fr"] },
      ),
      { pt: "x", en: "source prompt", "": "empty" },
    );
    expect(list.map((l) => l.code)).toEqual(["Zh", "fr", "it", "pt"]);
  });

  it("names rows through the merged tag map, later cards winning, else by the code", () => {
    const list = listPromptLanguages(
      drafts(
        { sourceLanguage: "en", languages: ["ua", "de", "xx_1"], languageBcp47: { ua: "ru", de: "  " } },
        { sourceLanguage: "en", languages: ["ua"], languageBcp47: { ua: " uk " } },
      ),
      {},
    );
    expect(list).toEqual([
      { code: "de", name: "German" },
      { code: "ua", name: "Ukrainian" },
      { code: "xx_1" },
    ]);
  });
});

describe("describeImportedPrompts", () => {
  it.each<[string, Record<string, string>, string]>([
    ["Be formal", {}, "Loaded the system prompt from the repo. Save to keep them."],
    ["", { de: "Sie" }, "Loaded 1 language from the repo. Save to keep them."],
    ["Be formal", { de: "Sie", fr: "vous", it: "  " }, "Loaded the system prompt and 2 languages from the repo. Save to keep them."],
    ["   ", { de: "Sie", fr: "vous" }, "Loaded 2 languages from the repo. Save to keep them."],
  ])("%j with %j", (systemPrompt, languagePrompts, expected) => {
    expect(describeImportedPrompts({ systemPrompt, languagePrompts })).toBe(expected);
  });
});

describe("toWizardError", () => {
  it.each<[string, unknown, unknown]>([
    ["an AppError passes unchanged", { kind: "io", path: "p", message: "m" }, { kind: "io", path: "p", message: "m" }],
    ["an error object gives its message", new Error("boom"), { kind: "unexpected", message: "boom" }],
    ["a text is an unknown error", "boom", { kind: "unexpected", message: "Unknown error" }],
    ["an object of no known kind is an unknown error", { kind: "weird" }, { kind: "unexpected", message: "Unknown error" }],
  ])("%s", (_label, failure, expected) => {
    expect(toWizardError(failure)).toEqual(expected);
  });
});
