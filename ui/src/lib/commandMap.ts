// Every back-end command the interface calls: its name, its arguments and its result.
// Adding a command is one entry here, in its subsystem's group, in the order of the back end's table.
import type { FormatterConfigFile } from "@/lib/formatterConfig";
import type { LogLevel } from "./loggerTypes";
import type { DiscoveryResult } from "@/config/wizard/layoutInference";
import type { LocaleFile, LocaleFileId, LocalesFolderCheck } from "@/editor/model/types";
import type { Branch, CheckoutOutcome, KeptEntry, OriginState, SyncOutcome, WorkingTreeStatus } from "@/git/gitTypes";
import type { RemoteUrl, RepoInfo } from "@/git/repoIdentityTypes";
import type { PrInfo, PrSummary } from "@/prs/prTypes";
import type { GhOrg, GhRepoSummary } from "@/clones/githubOwners";
import type { CloneProgress, UnsavedWork } from "@/clones/cloneTypes";
import type { EnvironmentStatus } from "@/env-check/environmentTypes";
import type { CommitResult, CreateBranchResult, PushResult, UndoReport, WriteLocaleFile } from "@/save/saveTypes";
import type {
  BatchSuggestRequest,
  ChatRequest,
  ChatResponse,
  ChatStreamEvent,
  SuggestRequest,
} from "@/ai/aiTypes";
import type { Channel } from "@/shell/channel";
import type { ManagedCloneRecord } from "@/settings/schema";

/** A command taking `Args` and resolving with `Result`. */
export interface Command<Args, Result> {
  args: Args;
  result: Result;
}

/** The arguments of a command that takes none. */
export type NoArgs = Record<string, never>;

export interface CommandMap {
  log_event: Command<{ level: LogLevel; message: string; fields: unknown }, null>;
  /** Keeps the settings file beside it under a new name; resolves with that name's path. */
  set_aside_settings: Command<NoArgs, string>;

  // Translation project configuration.
  read_translations_config: Command<{ repoPath: string }, string>;
  /** Resolves with the path of the written file. */
  write_translations_config: Command<{ repoPath: string; contents: string; overwrite: boolean }, string>;
  read_local_translations_config: Command<{ repoPath: string }, string>;
  write_local_translations_config: Command<{ repoPath: string; raw: string }, null>;
  delete_local_translations_config: Command<{ repoPath: string }, null>;
  list_locale_layout_candidates: Command<{ repoPath: string; excludedNames: string[] }, DiscoveryResult>;
  list_project_languages: Command<{ repoPath: string; localesDir: string; configuredLanguages?: string[] }, string[]>;
  read_formatter_configs: Command<{ repoPath: string; localesDir: string }, FormatterConfigFile[]>;

  // Translation editor.
  read_locale_files: Command<{ repoPath: string; localesDir: string; sourceLanguage: string; configuredLanguages?: string[] }, LocaleFile[]>;
  check_locales_folder: Command<{ repoPath: string; localesDir: string; configuredLanguages?: string[] }, LocalesFolderCheck>;

  // Git workflow.
  list_branches: Command<{ repoPath: string }, Branch[]>;
  fetch_remote_refs: Command<{ repoPath: string }, null>;
  checkout_branch: Command<{ repoPath: string; branch: string }, CheckoutOutcome>;
  git_status: Command<{ repoPath: string }, WorkingTreeStatus>;
  git_fetch_ref: Command<{ repoPath: string; remote: string; refName: string }, null>;
  git_merge_base: Command<{ repoPath: string; refA: string; refB: string }, string>;
  git_rev_parse: Command<{ repoPath: string; refName: string }, string>;
  list_locale_files_at_ref: Command<{ repoPath: string; refName: string; localesDir: string; configuredLanguages?: string[] }, LocaleFileId[]>;
  read_locale_at_ref: Command<{ repoPath: string; localesDir: string; filePath: string; refName: string }, string | null>;
  read_locales_at_ref: Command<{ repoPath: string; localesDir: string; filePaths: string[]; refName: string }, (string | null)[]>;
  write_locale_files: Command<{ repoPath: string; files: WriteLocaleFile[] }, null>;
  git_commit: Command<{ repoPath: string; files: string[]; message: string }, CommitResult>;
  git_create_branch: Command<{ repoPath: string; branch: string; base?: string | null }, CreateBranchResult>;
  git_push: Command<{ repoPath: string; branch: string; setUpstream: boolean }, PushResult>;
  git_sync_branch: Command<{ repoPath: string; branch: string; setAside?: boolean; translationFolders?: string[] }, SyncOutcome>;
  git_unpushed_count: Command<{ repoPath: string }, number>;
  git_branch_on_origin: Command<{ repoPath: string; branch: string }, OriginState>;
  undo_save_writes: Command<{ repoPath: string }, UndoReport>;
  git_author: Command<{ repoPath: string }, string>;
  cancel_save: Command<{ repoPath: string }, null>;
  /** Every kept commit origin doesn't hold, read from the refs (those origin holds are let go first). */
  list_kept_commits: Command<{ repoPath: string }, KeptEntry[]>;
  /** Ends one kept commit's ref; one gone already is no error. */
  discard_kept_commit: Command<{ repoPath: string; ref: string }, null>;
  /** Ends the refs of kept commits origin now holds; the refs ended. */
  prune_kept_commits: Command<{ repoPath: string }, string[]>;

  // Repositories and GitHub.
  open_repo: Command<{ path: string }, RepoInfo>;
  git_remote_url: Command<{ repoPath: string }, RemoteUrl>;
  /** Resolves with "" when no default branch is known. */
  git_default_branch: Command<{ repoPath: string }, string>;
  check_environment: Command<NoArgs, EnvironmentStatus>;
  /** git's latest progress line goes to `onProgress` while the clone runs. */
  add_clone: Command<{ owner: string; name: string; sourceUrl: string; onProgress: Channel<CloneProgress> }, ManagedCloneRecord>;
  /** Stops the running clone of owner/name, whose add_clone then fails; nothing when none runs. */
  cancel_clone: Command<{ owner: string; name: string }, null>;
  list_managed_clones: Command<NoArgs, ManagedCloneRecord[]>;
  /** Bytes of the clone's folder on disk. */
  clone_size_bytes: Command<{ owner: string; name: string }, number>;
  remove_managed_clone: Command<{ owner: string; name: string }, null>;
  /** What exists only in the clone: commits origin's branches don't hold, uncommitted changes. */
  clone_unsaved_work: Command<{ owner: string; name: string }, UnsavedWork>;
  gh_pr_view: Command<{ url: string }, PrInfo>;
  list_user_orgs: Command<NoArgs, GhOrg[]>;
  /** Archived repositories only with `includeArchived`. */
  list_repos_for_owner: Command<{ owner: string; includeArchived: boolean; limit: number }, GhRepoSummary[]>;
  /** The open pull requests touching the projects' locale folders (every one with `showAll`). */
  list_open_prs_for_translations: Command<{ repoPath: string; projectLocaleDirs: [string, string][]; showAll: boolean }, PrSummary[]>;

  // AI assistance.
  has_ai_key: Command<{ provider: string }, boolean>;
  set_ai_key: Command<{ provider: string; key: string }, null>;
  clear_ai_key: Command<{ provider: string }, null>;
  ai_test_connection: Command<{ provider: string }, null>;
  ai_suggest: Command<{ req: SuggestRequest }, { text: string }>;
  ai_suggest_batch: Command<{ req: BatchSuggestRequest }, { texts: string[] }>;
  /** Streams the reply's events into `onEvent` while it runs. */
  ai_chat: Command<{ req: ChatRequest; onEvent: Channel<ChatStreamEvent> }, ChatResponse>;
  /** The stored text, or null when the scope has no thread. */
  read_chat_thread: Command<{ scopeKey: string }, string | null>;
  write_chat_thread: Command<{ scopeKey: string; contents: string }, null>;
  delete_chat_thread: Command<{ scopeKey: string }, null>;
  /** Deletes every chat thread of the repository at `repoPath`. */
  delete_repo_chat_threads: Command<{ repoPath: string }, null>;
  move_chat_threads: Command<{ moves: [string, string][] }, null>;
}

export type CommandName = keyof CommandMap;
export type CommandArgs<Name extends CommandName> = CommandMap[Name]["args"];
export type CommandResult<Name extends CommandName> = CommandMap[Name]["result"];
