import { repo, setup } from "./editorPersistence.fixture";

vi.mock("@/shell/store", () => ({ loadStore: vi.fn() }));

describe("draftsSummary", () => {
  it("counts drafts per branch and per branch and project of one repository", async () => {
    const d = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`de::c:k${i}`, "x"]));
    const { persistence } = await setup({
      editorDrafts: {
        [`${repo}::main::app`]: d(2),
        [`${repo}::main::admin`]: d(3),
        [`${repo}::dev::app`]: d(1),
        [`${repo}::empty::app`]: {},
        [`${repo}::::app`]: d(4),
        [`${repo}-other::main::app`]: d(7),
        [`/elsewhere::main::app`]: d(9),
      },
    });
    expect(persistence.draftsSummary(repo)).toEqual({
      totalDrafts: 6,
      branchesWithDrafts: 2,
      perBranch: { main: 5, dev: 1 },
      perBranchProject: { "main::app": 2, "main::admin": 3, "dev::app": 1 },
    });
  });
});
