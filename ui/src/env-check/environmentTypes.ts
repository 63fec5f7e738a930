// What the environment check answers; types only, so the command map can name it without a circle.

export interface EnvCheckError {
  tool: string;
  hint: string;
}

export interface EnvironmentStatus {
  git: boolean;
  git_identity: boolean;
  gh: boolean;
  gh_authed: boolean;
  gh_user: string | null;
  errors: EnvCheckError[];
}
