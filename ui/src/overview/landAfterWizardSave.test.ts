import { encodeRepoId } from "@/lib/repoId";
import type { StartDestination } from "@/clones/cloneRegistry";
import { landAfterWizardSave, type LandingDeps } from "./landAfterWizardSave";

const PATH = "/data/repos/acme/app";
const callbacks = { clonePath: vi.fn(), gitStatus: vi.fn(), firstProject: vi.fn() };

function deps(clone: LandingDeps["findClone"], destination: LandingDeps["resolveStartDestination"]): LandingDeps {
  return { findClone: clone, resolveStartDestination: destination, callbacks };
}

const found = async () => ({ owner: "acme", name: "app" });
const answer = (d: StartDestination) => async () => d;
const fails = async (): Promise<never> => {
  throw { kind: "io", path: PATH, message: "gone" };
};

describe("landAfterWizardSave", () => {
  it.each<[string, LandingDeps, unknown]>([
    ["no managed clone at the path", deps(async () => null, answer({ kind: "repos" })), null],
    [
      "editor destination: its branch and project, no pull request",
      deps(found, answer({ kind: "editor", owner: "acme", name: "app", branch: "main", project: "web", pr: 12 })),
      {
        to: "/repo/$repoId/branch/$branchName/project/$projectName",
        params: { repoId: encodeRepoId(PATH), branchName: "main", projectName: "web" },
      },
    ],
    ["overview destination", deps(found, answer({ kind: "overview", owner: "acme", name: "app" })), null],
    ["repositories destination", deps(found, answer({ kind: "repos" })), null],
    ["finding the clone fails", deps(fails, answer({ kind: "repos" })), null],
    ["resolving the destination fails", deps(found, fails), null],
  ])("%s", async (_label, d, expected) => {
    expect(await landAfterWizardSave(PATH, d)).toStrictEqual(expected);
  });

  it("asks for the found clone with the given callbacks", async () => {
    const resolve = vi.fn(answer({ kind: "repos" }));
    const find = vi.fn(found);
    await landAfterWizardSave(PATH, deps(find, resolve));
    expect(find).toHaveBeenCalledWith(PATH);
    expect(resolve).toHaveBeenCalledWith("acme", "app", callbacks);
  });
});
