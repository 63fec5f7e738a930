// Real pointer clicks and key presses on page elements through the driver's element commands, so
// tests go through the same events a user's input makes rather than setting values by script.

// The member that stands for an element in the driver's answers.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/** Ctrl+A then Backspace, as key presses: empties a focused text field the way a user would. */
export const SELECT_ALL_AND_DELETE = "\uE009a\uE009\uE003";

async function post(session, path, body) {
  const res = await fetch(session.driver + session.path(path), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  const parsed = await res.json().catch(() => ({}));
  if (!res.ok || parsed.value?.error) {
    throw new Error(`POST ${path}: ${parsed.value?.error ?? res.status}: ${parsed.value?.message ?? ""}`);
  }
  return parsed.value;
}

// Page-side look-ups: function bodies that return one element, or null, from `args`.
const LOOKUPS = {
  // A button (or link, or element in a button's role) whose text, trimmed, is exactly args[0], or
  // whose accessible name is.
  button: `return [...document.querySelectorAll('button, a, [role=button]')].find((b) =>
      b.textContent.trim() === args[0] || b.getAttribute('aria-label') === args[0]) ?? null;`,
  // A button inside an open dialog whose text, trimmed, is exactly args[0] (the page may hold
  // another button of the same name behind the dialog).
  dialogButton: `return [...document.querySelectorAll('[role=dialog] button, dialog[open] button')].find((b) =>
      b.textContent.trim() === args[0]) ?? null;`,
  // An entry of an open list box whose title (its label) is exactly args[0].
  option: `return [...document.querySelectorAll('[role=option]')].find((o) => o.title === args[0]) ?? null;`,
  // The row button of a list item whose first text reads exactly args[0] (a managed clone's name).
  row: `return [...document.querySelectorAll('li > button')].find((b) => b.querySelector('span')?.textContent === args[0]) ?? null;`,
  // The Undo button under the chat's args[0]-th answer (from 0).
  answerUndo: `return document.querySelectorAll('[data-testid=assistant-message]')[args[0]]
      ?.querySelector('[data-testid=answer-changes] button') ?? null;`,
  // A radio button whose <label> text starts with args[0].
  radio: `return [...document.querySelectorAll('input[type=radio]')].find((r) =>
      r.closest('label')?.textContent.trim().startsWith(args[0])) ?? null;`,
  // An input named args[0] by its aria-label or by the <label> wrapped around it.
  input: `return [...document.querySelectorAll('input')].find((i) =>
      i.getAttribute('aria-label') === args[0] || i.closest('label')?.textContent.trim() === args[0]) ?? null;`,
  // The control of the <label> that reads exactly args[0]: the first, or the args[1]-th from 0
  // (the same field of a later card).
  field: `const label = [...document.querySelectorAll('label')].filter((l) => l.textContent.trim() === args[0])[args[1] ?? 0];
    return label ? document.getElementById(label.htmlFor) : null;`,
  // The option of value args[1] in the <select> of the <label> that reads exactly args[0].
  fieldOption: `const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === args[0]);
    const select = label ? document.getElementById(label.htmlFor) : null;
    return select?.tagName === 'SELECT' ? [...select.options].find((o) => o.value === args[1]) ?? null : null;`,
  // The control of the <label> that starts with args[0] in code style (a language's row).
  codeField: `const label = [...document.querySelectorAll('label')].find((l) => l.querySelector('code')?.textContent === args[0]);
    return label ? document.getElementById(label.htmlFor) : null;`,
};

function lookup(kind, args, use = "el") {
  if (!LOOKUPS[kind]) throw new Error(`no look-up named ${kind}`);
  return `const args = ${JSON.stringify(args)}; const el = (() => { ${LOOKUPS[kind]} })(); return el && ${use};`;
}

/** Element handles on one session: look-ups that wait, and clicks and typing as the user does. */
export class Page {
  constructor(session) {
    this.session = session;
  }

  /** Waits until the look-up `kind` (a key of LOOKUPS) finds an element; its id. */
  async find(kind, ...args) {
    const found = await this.session.waitFor(lookup(kind, args), 10000);
    return found[ELEMENT];
  }

  /** A pointer click on the element that the look-up finds, once it is enabled (as a user waits). */
  async click(kind, ...args) {
    const found = await this.session.waitFor(lookup(kind, args, "!el.disabled && el"), 10000);
    await post(this.session, `/element/${found[ELEMENT]}/click`, {});
  }

  /** Types `text` into the element with this id, key by key (the driver focuses it first). */
  async type(id, text) {
    await post(this.session, `/element/${id}/value`, { text });
  }

  /** Empties the text field that the look-up finds and types `text` into it, as a user would. */
  async replaceText(kind, args, text) {
    const id = await this.find(kind, ...args);
    await post(this.session, `/element/${id}/click`, {});
    await this.type(id, SELECT_ALL_AND_DELETE + text);
  }

  /** Closes every toast with its close button and waits until none is left. */
  async dismissToasts() {
    const close = "return document.querySelector('[data-sonner-toast] button[aria-label=\"Close toast\"]');";
    // Bounded: a toast that is leaving may still be found for a moment.
    for (let i = 0; i < 20; i++) {
      const found = await this.session.execute(close);
      if (!found) break;
      await post(this.session, `/element/${found[ELEMENT]}/click`, {}).catch(() => {});
      await new Promise((r) => setTimeout(r, 100));
    }
    await this.session.waitFor("return !document.querySelector('[data-sonner-toast]');");
  }

  /** In a review, once the overlay is gone: the grid's rows (not the removed section's), row id → edge tint. */
  reviewRows() {
    return this.session.waitFor(
      `if (document.querySelector('output[data-phase]') || !document.querySelector('[data-testid="counts-line"]')) return null;
       const rows = [...document.querySelectorAll('[data-row-id]')].filter((r) => !r.closest('[aria-label="Removed in PR"]'));
       return rows.length === 0 ? null : Object.fromEntries(rows.map((r) => [r.getAttribute('data-row-id'),
         ['emerald', 'amber', 'rose'].find((c) => r.className.includes('border-l-' + c + '-500')) ?? 'none']));`,
      20000,
    );
  }

  /** The row ids of a review's "Removed in PR" section. */
  removedInPrRows() {
    return this.session.execute(`return [...document.querySelectorAll('[aria-label="Removed in PR"] li[data-row-id]')].map((r) => r.getAttribute('data-row-id'));`);
  }

  /** Evaluates `use` (an expression of `el`) on the element that the look-up finds. */
  async read(kind, args, use) {
    await this.find(kind, ...args);
    return this.session.execute(lookup(kind, args, use));
  }
}
