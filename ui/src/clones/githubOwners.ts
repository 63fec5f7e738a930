// What gh answers about the signed-in user's organisations and an owner's repositories.

/** One organisation of the signed-in user. */
export interface GhOrg {
  login: string;
  name: string;
  avatarUrl: string;
}

/** One repository of an owner. */
export interface GhRepoSummary {
  name: string;
  nameWithOwner: string;
  url: string;
  description: string;
  visibility: string;
  isArchived: boolean;
}
