// What git answers about a clone's folder and origin; types only, so the command map can name them without a circle.

/** The origin's address split for web links; host, owner and repo are "" when not recognised. */
export interface RemoteUrl {
  host: string;
  owner: string;
  repo: string;
  raw: string;
}

/** A folder opened as a repository. */
export interface RepoInfo {
  canonicalPath: string;
  basename: string;
  gitDir: string;
}
