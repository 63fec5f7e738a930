import { createMemoryHistory } from "@tanstack/react-router";
import { installFreshListOnLeaving, leavesRepositoryForList, type FreshListDeps } from "./freshListOnLeaving";

const EDITOR = "/repo/L2hvbWUvbWU/branch/main/project/web";

describe("leavesRepositoryForList", () => {
  test.each([
    [EDITOR, "/repos", true],
    ["/repo/L2hvbWUvbWU/", "/repos/", true],
    ["/repo/L2hvbWUvbWU/config", "/repos", true],
    ["/settings", "/repos", false],
    ["/env-check", "/repos", false],
    ["/repos", "/repos", false],
    [EDITOR, "/repo/L2hvbWUvbWU/branch/beta/project/web", false],
    [EDITOR, "/settings", false],
    [EDITOR, "/repos/octo", false],
  ])("%s → %s: %s", (from, to, expected) => {
    expect(leavesRepositoryForList(from, to)).toBe(expected);
  });
});

describe("installFreshListOnLeaving", () => {
  function setup(start: string) {
    const history = createMemoryHistory({ initialEntries: [start] });
    const steps: string[] = [];
    let release = () => {};
    const deps: FreshListDeps = {
      prepare: () =>
        new Promise<void>((resolve) => {
          steps.push("prepare");
          release = () => {
            steps.push("prepared");
            resolve();
          };
        }),
      load: (href, replace) => steps.push(`load ${href}${replace ? " (replace)" : ""}`),
    };
    const remove = installFreshListOnLeaving(history, deps);
    return { history, steps, release: () => release(), remove };
  }
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  test.each([
    ["push", false],
    ["replace", true],
  ] as const)("a %s from a repository to the list loads the list once what was typed is kept, and the route stays", async (how, replace) => {
    const { history, steps, release } = setup(EDITOR);
    history[how]("/repos?from=header");
    await settle();
    expect(steps).toEqual(["prepare"]);
    release();
    await settle();
    expect(steps).toEqual(["prepare", "prepared", `load /repos?from=header${replace ? " (replace)" : ""}`]);
    expect(history.location.pathname).toBe(EDITOR);
  });

  test.each([
    ["/settings", "/repos"],
    [EDITOR, "/repo/L2hvbWUvbWU/branch/beta/project/web"],
    [EDITOR, "/settings"],
  ])("%s → %s changes the route in place", async (from, to) => {
    const { history, steps } = setup(from);
    history.push(to);
    await settle();
    expect(steps).toEqual([]);
    expect(history.location.pathname).toBe(to);
  });

  test("when what was typed cannot be kept, leaving changes the route in place", async () => {
    const history = createMemoryHistory({ initialEntries: [EDITOR] });
    const load = vi.fn();
    installFreshListOnLeaving(history, { prepare: () => Promise.reject(new Error("store unavailable")), load });
    history.push("/repos");
    await settle();
    await settle();
    expect(load).not.toHaveBeenCalled();
    expect(history.location.pathname).toBe("/repos");
  });

  test("once removed, leaving changes the route in place", async () => {
    const { history, steps, remove } = setup(EDITOR);
    remove();
    history.push("/repos");
    await settle();
    expect(steps).toEqual([]);
    expect(history.location.pathname).toBe("/repos");
  });
});
