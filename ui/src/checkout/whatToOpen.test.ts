import type { ManagedCloneRecord } from "@/settings/schema";
import { branchToOpen, chooseProject, lastProjectOf } from "./whatToOpen";

const record = (owner: string, name: string, lastProject?: string): ManagedCloneRecord => ({
  owner,
  name,
  displayName: `${owner}/${name}`,
  sourceUrl: "",
  addedAt: "2024-01-01T00:00:00Z",
  lastOpenedAt: "2024-01-01T00:00:00Z",
  ...(lastProject ? { lastProject } : {}),
});

const folder = async (owner: string, name: string) => `/data/repos/${owner.toLowerCase()}/${name.toLowerCase()}`;

describe("the project the branch screen opens", () => {
  it("takes the last project of the first stored clone in that folder", async () => {
    const clones = [record("x", "other", "p0"), record("Acme", "Web", "api"), record("acme", "web", "web")];
    expect(await lastProjectOf("/data/repos/acme/web", clones, folder)).toBe("api");
    expect(await lastProjectOf("/elsewhere", clones, folder)).toBeUndefined();
  });

  it.each([
    [["web", "api"], "api", "api"],
    [["web", "api"], "gone", "web"],
    [["web", "api"], undefined, "web"],
    [[], "api", null],
  ] as const)("declared %j, remembered %s: %s", (declared, remembered, chosen) => {
    expect(chooseProject(declared, remembered)).toBe(chosen);
  });
});

describe("the branch a listed name opens", () => {
  it.each([
    ["origin/feature", "feature"],
    ["origin/a/b", "a/b"],
    ["feature", "feature"],
    ["upstream/x", "upstream/x"],
  ])("%s opens %s", (name, opened) => {
    expect(branchToOpen(name)).toBe(opened);
  });
});
