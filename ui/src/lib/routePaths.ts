/// The editor's route, for code that navigates there without a route object at hand.
export const editorRoutePath = "/repo/$repoId/branch/$branchName/project/$projectName";
