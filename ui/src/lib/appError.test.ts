import {
  APP_ERROR_KINDS,
  errorText,
  UNRECOGNISED_ERROR_MESSAGE,
  formatAppError,
  isAppError,
  toAppError,
  type AppError,
  type ConfigIssue,
} from "./appError";

const issue: ConfigIssue = { path: "projects.0.name", message: "Required", expected: "string", received: null };

const messages: Array<[string, AppError, string]> = [
  ["environment_missing", { kind: "environment_missing", tool: "gh" }, "Required tool is not installed: gh"],
  ["not_a_git_repo", { kind: "not_a_git_repo", path: "/tmp/x" }, "This folder is not a git repository: /tmp/x"],
  [
    "local_config_missing",
    { kind: "local_config_missing", repo_path: "/r" },
    "No saved configuration for this repository.",
  ],
  ["config_invalid, none", { kind: "config_invalid", issues: [] }, "Saved configuration has 0 validation issues"],
  ["config_invalid, one", { kind: "config_invalid", issues: [issue] }, "Saved configuration has 1 validation issue"],
  [
    "config_invalid, two",
    { kind: "config_invalid", issues: [issue, { ...issue, path: "projects.1" }] },
    "Saved configuration has 2 validation issues",
  ],
  [
    "config_already_exists",
    { kind: "config_already_exists", path: "/r/.translations.json" },
    "`.translations.json` already exists at /r/.translations.json.",
  ],
  [
    "io",
    { kind: "io", path: "/r/en/a.json", message: "Permission denied" },
    "File error at /r/en/a.json: Permission denied",
  ],
  [
    "process, no exit code",
    { kind: "process", command: "git push", exit_code: null, stderr_summary: "killed" },
    "Command `git push` failed: killed",
  ],
  [
    "process, exit 0",
    { kind: "process", command: "git status", exit_code: 0, stderr_summary: "odd output" },
    "Command `git status` failed (exit 0): odd output",
  ],
  [
    "process, exit 128",
    { kind: "process", command: "git fetch origin", exit_code: 128, stderr_summary: "fatal: no remote" },
    "Command `git fetch origin` failed (exit 128): fatal: no remote",
  ],
  [
    "process, negative exit",
    { kind: "process", command: "gh pr list", exit_code: -1, stderr_summary: "signal" },
    "Command `gh pr list` failed (exit -1): signal",
  ],
  ["git_fetch", { kind: "git_fetch", stderr: "fatal: bad ref" }, "Could not fetch from origin: fatal: bad ref"],
  [
    "git_identity_missing",
    { kind: "git_identity_missing" },
    "Git has no author identity, so it cannot create commits. " +
      'Run `git config --global user.name "Your Name"` and ' +
      '`git config --global user.email "you@example.com"` in your terminal, then try again.',
  ],
  ["unexpected", { kind: "unexpected", message: "boom" }, "Unexpected error: boom"],
  ["gh_cli", { kind: "gh_cli", stderr: "not logged in" }, "gh CLI failed: not logged in"],
  [
    "clone_already_exists",
    { kind: "clone_already_exists", owner: "acme", name: "site" },
    "Already added: acme/site.",
  ],
];

describe("formatAppError", () => {
  it.each(messages)("%s", (_label, error, expected) => {
    expect(formatAppError(error)).toBe(expected);
  });

  it("has a case above for every kind", () => {
    const covered = new Set(messages.map(([, error]) => error.kind));
    expect([...covered].sort()).toEqual([...APP_ERROR_KINDS].sort());
  });
});

describe("APP_ERROR_KINDS", () => {
  it("lists twelve distinct kinds", () => {
    expect(new Set(APP_ERROR_KINDS).size).toBe(12);
  });
});

describe("isAppError", () => {
  const rejected: Array<[string, unknown]> = [
    ["undefined", undefined],
    ["null", null],
    ["string", "io"],
    ["number", 3],
    ["array", ["io"]],
    ["object without kind", { message: "x" }],
    ["unknown kind", { kind: "fatal" }],
    ["kind in other case", { kind: "IO" }],
    ["non-string kind", { kind: 5 }],
    ["Error instance", new Error("io")],
  ];
  it.each(rejected)("rejects %s", (_label, value) => {
    expect(isAppError(value)).toBe(false);
  });

  it.each(APP_ERROR_KINDS.map((kind) => [kind]))("accepts kind %s without checking other members", (kind) => {
    expect(isAppError({ kind })).toBe(true);
  });
});

describe("toAppError", () => {
  it("returns a recognised error unchanged", () => {
    const error: AppError = { kind: "io", path: "/p", message: "m" };
    expect(toAppError(error)).toBe(error);
  });

  const converted: Array<[string, unknown, string]> = [
    ["Error", new Error("disk gone"), "disk gone"],
    ["Error subclass", new TypeError("bad type"), "bad type"],
    ["bridge text for unknown command", "Command nope not found", "Command nope not found"],
    ["empty text", "", ""],
    ["null", null, UNRECOGNISED_ERROR_MESSAGE],
    ["undefined", undefined, UNRECOGNISED_ERROR_MESSAGE],
    ["number", 42, UNRECOGNISED_ERROR_MESSAGE],
    ["object with unknown kind", { kind: "fatal", message: "x" }, UNRECOGNISED_ERROR_MESSAGE],
    ["object without kind", { message: "x" }, UNRECOGNISED_ERROR_MESSAGE],
  ];
  it.each(converted)("wraps %s as unexpected", (_label, reason, message) => {
    expect(toAppError(reason)).toEqual({ kind: "unexpected", message });
  });

  it("shows bridge text with the unexpected prefix", () => {
    expect(formatAppError(toAppError("Command nope not found"))).toBe("Unexpected error: Command nope not found");
  });

  it("uses a worded sentence for unrecognised reasons", () => {
    expect(UNRECOGNISED_ERROR_MESSAGE).toMatch(/^[A-Z].*\.$/);
  });
});

describe("errorText", () => {
  it.each([
    [{ kind: "io", path: "/x", message: "denied" }, "File error at /x: denied"],
    [new Error("boom"), "boom"],
    ["text", "Unexpected error."],
    [undefined, "Unexpected error."],
  ])("errorText(%j)", (error, text) => expect(errorText(error)).toBe(text));
});

describe("outside texts in error messages", () => {
  it.each<[string, unknown, string]>([
    ["a path", { kind: "io", path: "locales/com\u202Emon.json", message: "denied" }, "File error at locales/com\\u202Emon.json: denied"],
    ["git's output keeps its lines", { kind: "gh_cli", stderr: "no branch tr-\u202Eniam\nhint: \u2066x\u2069" }, "gh CLI failed: no branch tr-\\u202Eniam\nhint: \\u2066x\\u2069"],
    ["a thrown error's message", new Error("key ok\u202Eyek"), "key ok\\u202Eyek"],
  ])("%s", (_name, error, expected) => {
    expect(errorText(error)).toBe(expected);
  });
});
