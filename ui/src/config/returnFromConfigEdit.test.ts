import type { ProjectConfig } from "@/lib/translationsConfig";
import { configEditReturnTarget, returnFromConfigEdit, type ConfigEditReturn } from "./returnFromConfigEdit";

const project = (name: string) => ({ name }) as ProjectConfig;
const config = { projects: [project("web"), project("docs"), project("Admin")] };
const repo = { to: "/repo/$repoId", params: { repoId: "cmVwbw" } };
const editor = (branchName: string, projectName: string) => ({
  to: "/repo/$repoId/branch/$branchName/project/$projectName",
  params: { repoId: "cmVwbw", branchName, projectName },
});

describe("configEditReturnTarget", () => {
  it.each<[string, Omit<ConfigEditReturn, "repoId">, { projects: ProjectConfig[] } | undefined, unknown]>([
    ["no return values", {}, config, repo],
    ["branch without project", { returnBranch: "main" }, config, repo],
    ["project without branch", { returnProject: "docs" }, config, repo],
    ["both, project exists", { returnBranch: "feature/x", returnProject: "docs" }, config, editor("feature/x", "docs")],
    ["both, project missing: first project", { returnBranch: "main", returnProject: "gone" }, config, editor("main", "web")],
    ["both, name differs only in case: first project", { returnBranch: "main", returnProject: "admin" }, config, editor("main", "web")],
    ["both, empty texts count as absent", { returnBranch: "", returnProject: "" }, config, repo],
    ["both, no configuration at hand", { returnBranch: "main", returnProject: "web" }, undefined, repo],
    ["both, configuration without projects", { returnBranch: "main", returnProject: "web" }, { projects: [] }, repo],
  ])("%s", (_label, values, cfg, expected) => {
    expect(configEditReturnTarget({ repoId: "cmVwbw", ...values }, cfg)).toStrictEqual(expected);
  });
});

it("returnFromConfigEdit pushes a new entry (no replace) to the target", () => {
  const navigate = vi.fn();
  returnFromConfigEdit(navigate, { repoId: "cmVwbw", returnBranch: "main", returnProject: "docs" }, config);
  expect(navigate).toHaveBeenCalledTimes(1);
  expect(navigate).toHaveBeenCalledWith(editor("main", "docs"));
});
