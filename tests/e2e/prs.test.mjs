// Open pull requests in the editor's context switcher, through the real window: the Pull requests
// tab lists what the fake gh's listing answers, a pasted pull-request link opens its head branch
// in pull-request mode, which Exit leaves, and the compare chooser left while a pull request
// resolves drops the late answer; a comparison whose fetch hangs, and details gh never sends, end
// with a way on.
import assert from "node:assert/strict";
import { mkdirSync, realpathSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe } from "node:test";

import { REPOS, cloneRecord, git, gitClone, repoIdOf, seedRepository, settingsRoot, waitForSettings, writeSettings } from "./lib/clones.mjs";
import { Page } from "./lib/elements.mjs";
import { appWithShortLowSpeedTime, stallOrigin } from "./lib/stalled-origin.mjs";
import { GH_ANSWERS, Session, ghCalls, ownSessionPerCase, useGhScenario } from "./lib/webdriver.mjs";

const ORIGINS = join(process.env.TOLVANE_E2E_TMP, "git-origins");
const OWNER = "acme";
const NAME = "widgets";
const HEAD = "i18n/de";
const J = JSON.stringify;

const LOCALES = {
  "locales/en/common.json": J({ hello: "Hello", bye: "Goodbye" }, null, 2) + "\n",
  "locales/de/common.json": J({ hello: "Hallo", bye: "" }, null, 2) + "\n",
};
const config = { projects: [{ name: "web", localesDir: "locales", sourceLanguage: "en" }] };
// What the back end asks `gh pr view` for; the fake's answers for one address sit below it.
const VIEW_FIELDS = "baseRefName,headRefName,state,mergedAt,headRepository,headRepositoryOwner,url";
const RESOLVE_SECONDS = 2;

let session;
let page;
const test = ownSessionPerCase(() => session, () => (session = page = undefined));

/** One pull request node of the listing's reply. */
function prNode(number, title, head, paths, { headRepo = `${OWNER}/${NAME}`, reviews = [] } = {}) {
  return {
    number,
    title,
    headRefName: head,
    baseRefName: "main",
    isDraft: false,
    author: { login: "ana" },
    updatedAt: "2024-05-01T10:00:00Z",
    headRepository: { nameWithOwner: headRepo },
    changedFiles: paths.length,
    files: { nodes: paths.map((path) => ({ path })), pageInfo: { hasNextPage: false, endCursor: "MQ==" } },
    latestReviews: { nodes: reviews },
  };
}

function answer(relative, stdout) {
  const dir = join(GH_ANSWERS, ...relative);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "stdout"), stdout);
}

/**
 * The managed clone of acme/widgets on "main", its origin (served by the fake ssh) holding "main"
 * and the pull request's head branch, and the fake gh answering the listing and `pr view`.
 */
function seed() {
  rmSync(REPOS, { recursive: true, force: true });
  const folder = realpathSync(seedRepository({ owner: OWNER, name: NAME, files: LOCALES }));
  const origin = join(ORIGINS, OWNER, `${NAME}.git`);
  rmSync(origin, { recursive: true, force: true });
  mkdirSync(origin, { recursive: true });
  git(origin, "init", "--quiet", "--bare", "--initial-branch=main");
  git(folder, "push", "--quiet", origin, "main");
  git(folder, "checkout", "--quiet", "-b", HEAD);
  writeFileSync(join(folder, "locales/de/common.json"), J({ hello: "Hallo", bye: "Tschüss" }, null, 2) + "\n");
  git(folder, "commit", "--quiet", "-am", "German goodbye");
  git(folder, "push", "--quiet", origin, HEAD);
  git(folder, "checkout", "--quiet", "main");
  git(folder, "branch", "--quiet", "-D", HEAD);
  git(folder, "remote", "add", "origin", `git@github.com:${OWNER}/${NAME}.git`);
  git(folder, "fetch", "--quiet", "origin");

  writeSettings(settingsRoot([cloneRecord(OWNER, NAME)]), { translationsConfigs: { [folder]: config } });
  useGhScenario("signed-in");
  const nodes = [
    prNode(12, "German goodbye", HEAD, ["locales/de/common.json"], { reviews: [{ author: { login: "bo" }, state: "APPROVED" }] }),
    prNode(13, "Fix the readme", "docs", ["README.md"]),
    prNode(14, "French from a fork", "fr", ["locales/fr/common.json"], { headRepo: `forker/${NAME}` }),
  ];
  answer(["graphql", "list"], J({ data: { repository: { pullRequests: { nodes } } } }));
  answer(
    ["pr", "view", "--json"],
    J({
      baseRefName: "main",
      headRefName: HEAD,
      state: "OPEN",
      mergedAt: null,
      headRepository: { name: NAME },
      headRepositoryOwner: { login: OWNER },
      url: `https://github.com/${OWNER}/${NAME}/pull/12`,
    }),
  );
  return folder;
}

function writeFiles(folder, files) {
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, path)), { recursive: true });
    writeFileSync(join(folder, path), text);
  }
}

/**
 * Others move the pull request's base on, working in their clone `folder`: main gains a namespace
 * "shop", then another pull request drops one of its keys and adds one on origin's main, and the
 * head branch merges that.
 */
function mergeAnotherPullRequest(folder) {
  const shop = (de, en) => ({ "locales/de/shop.json": J(de, null, 2) + "\n", "locales/en/shop.json": J(en, null, 2) + "\n" });
  writeFiles(folder, shop({ cart: "Warenkorb", old: "Alt" }, { cart: "Cart", old: "Old" }));
  git(folder, "add", "--all");
  git(folder, "commit", "--quiet", "-m", "Shop");
  git(folder, "push", "--quiet", "origin", "main");
  git(folder, "checkout", "--quiet", "-b", "other");
  writeFiles(folder, shop({ cart: "Warenkorb", pay: "Bezahlen" }, { cart: "Cart", pay: "Pay" }));
  git(folder, "commit", "--quiet", "-am", "Other pull request");
  git(folder, "push", "--quiet", "origin", "other:main");
  git(folder, "checkout", "--quiet", "-b", HEAD, `origin/${HEAD}`);
  git(folder, "merge", "--quiet", "--no-edit", "other");
  git(folder, "push", "--quiet", "origin", HEAD);
  git(folder, "checkout", "--quiet", "main");
  git(folder, "branch", "--quiet", "-D", "other", HEAD);
}

async function openEditor(folder, search = "") {
  session = await Session.start();
  page = new Page(session);
  await session.waitPastStart();
  await session.navigate(`app://localhost/repo/${repoIdOf(folder)}/branch/main/project/web${search}`);
  await session.waitFor(`return !document.querySelector('output[data-phase]') && !!document.querySelector('[data-testid="counts-line"]');`, 20000);
}

async function openPullRequestsTab() {
  await page.click("button", "Switch context");
  await page.click("button", "Pull requests");
}

const itemText = (number) => session.execute(`return document.querySelector('[data-testid="pr-item-${number}"]')?.textContent ?? null;`);
const location = () => session.execute("return { path: decodeURIComponent(location.pathname), search: location.search };");

describe("pull-request mode over a hung network", () => {
  test("a comparison whose base fetch stalls ends with git's reason, and Try again compares once origin answers", async () => {
    const folder = seed();
    // The pull request merges into a branch only origin has, so the comparison fetches it.
    git(join(ORIGINS, OWNER, `${NAME}.git`), "branch", "release", "main");
    git(folder, "checkout", "--quiet", "-b", HEAD, `origin/${HEAD}`);
    const view = ["pr", "view", "--json", VIEW_FIELDS, ...`https://github.com/${OWNER}/${NAME}/pull/12`.split("/")];
    answer(view, J({ baseRefName: "release", headRefName: HEAD, state: "OPEN", mergedAt: null, headRepository: { name: NAME }, headRepositoryOwner: { login: OWNER }, url: `https://github.com/${OWNER}/${NAME}/pull/12` }));
    const origin = await stallOrigin(folder);
    try {
      session = await Session.start([], { binary: appWithShortLowSpeedTime() });
      page = new Page(session);
      await session.waitPastStart();
      await session.navigate(`app://localhost/repo/${repoIdOf(folder)}/branch/${encodeURIComponent(HEAD)}/project/web?pr=12`);
      const failed = await session.waitFor(
        `const banner = document.querySelector('[data-testid="pr-mode-banner"]');
         return !document.querySelector('output[data-phase]') && banner?.innerText.includes('Try again') && banner.innerText;`,
        30000,
      );
      assert.match(failed, /Operation too slow/);
      assert.ok(origin.connections() > 0, "git reached the stalled origin");

      origin.answer();
      await page.click("button", "Try again");
      const title = await session.waitFor(`return document.querySelector('[data-testid="pr-banner-title"]')?.textContent;`, 30000);
      assert.match(title, /^Viewing PR #12 against release \(head: i18n\/de @ [0-9a-f]{7}\)$/);
      const status = await session.waitFor(`return document.querySelector('[data-testid="pr-status-line"]')?.textContent.match(/^[0-9a-f]{7} · fetched/)?.[0];`, 30000);
      assert.ok(status);
    } finally {
      origin.close();
    }
  });

  test("details that gh never sends end the overlay after its time limit, and the chooser resolves once gh answers", async () => {
    const folder = seed();
    git(folder, "checkout", "--quiet", "-b", HEAD, `origin/${HEAD}`);
    const view = join(GH_ANSWERS, "pr", "view", "--json", VIEW_FIELDS, ...`https://github.com/${OWNER}/${NAME}/pull/12`.split("/"));
    mkdirSync(view, { recursive: true });
    writeFileSync(join(view, "stdout"), J({ baseRefName: "main", headRefName: HEAD, state: "OPEN", mergedAt: null, headRepository: { name: NAME }, headRepositoryOwner: { login: OWNER }, url: `https://github.com/${OWNER}/${NAME}/pull/12` }));
    writeFileSync(join(view, "delay"), "3600");
    session = await Session.start();
    page = new Page(session);
    await session.waitPastStart();
    await session.navigate(`app://localhost/repo/${repoIdOf(folder)}/branch/${encodeURIComponent(HEAD)}/project/web?pr=12`);
    // gh is stopped after 30 s, and the details query tries once more.
    await session.waitFor("return document.querySelector('output[data-phase=\"pr-info\"]');", 20000);
    await session.waitFor("return !document.querySelector('output[data-phase]') && !!document.querySelector('[data-testid=\"counts-line\"]');", 90000);
    assert.equal(ghCalls().filter((c) => c[0] === "pr" && c[1] === "view").length, 2);

    rmSync(join(view, "delay"));
    await page.click("button", "Pick a base…");
    await page.replaceText("input", ["PR URL or number"], "12\uE007");
    const banner = await session.waitFor(
      `const banner = document.querySelector('[data-testid="pr-mode-banner"]');
       return /vs main/.test(banner?.innerText ?? '') && /^[0-9a-f]{7}/.test(document.querySelector('[data-testid="pr-status-line"]')?.textContent ?? '') && banner.innerText;`,
      30000,
    );
    assert.doesNotMatch(banner, /Pick a base/);
  });
});

describe("open pull requests in the editor", () => {
  test("the Pull requests tab lists the ones touching translations", async () => {
    const folder = seed();
    await openEditor(folder);
    await openPullRequestsTab();
    await session.waitFor(`return !!document.querySelector('[data-testid="pr-item-12"]');`, 20000);

    const twelve = await itemText(12);
    assert.match(twelve, /#12/);
    assert.match(twelve, /German goodbye/);
    assert.match(twelve, /main ← i18n\/de/);
    assert.equal(
      await session.execute(`return document.querySelector('[data-testid="pr-item-12"] [title="de"]')?.textContent ?? null;`),
      "de",
      "its language",
    );
    assert.equal(await session.execute(`return document.querySelector('[title="approved by bo"]')?.textContent ?? null;`), "1");
    assert.equal(await itemText(13), null, "the one touching no project is left out");
    assert.equal(
      await session.execute(`return document.querySelector('[data-testid="pr-item-14"]').disabled;`),
      true,
      "a fork's pull request is there but cannot be picked",
    );
    const listing = ghCalls().filter((c) => c[0] === "api" && c[1] === "graphql");
    assert.ok(listing.length >= 1);
    assert.deepEqual(listing[0].slice(0, 6), ["api", "graphql", "-f", `owner=${OWNER}`, "-f", `repo=${NAME}`]);

    await page.click("input", "Show PRs without translation changes");
    await session.waitFor(`return !!document.querySelector('[data-testid="pr-item-13"]');`, 20000);
    await waitForSettings((s) => s.root?.lastUsedHeaderTabByRepo?.[folder] === "prs");
  });

  test("a pull request still resolving when the compare chooser is left changes nothing; asked again, it is taken", async () => {
    const folder = seed();
    // #99 cannot be had, so the banner offers a base; #12 (the general answer) takes a while.
    const unknown = join(GH_ANSWERS, "pr", "view", "--json", VIEW_FIELDS, ...`https://github.com/${OWNER}/${NAME}/pull/99`.split("/"));
    mkdirSync(unknown, { recursive: true });
    writeFileSync(join(unknown, "stderr"), "GraphQL: Could not resolve to a PullRequest with the number of 99.\n");
    writeFileSync(join(unknown, "code"), "1");
    writeFileSync(join(GH_ANSWERS, "pr", "view", "--json", "delay"), String(RESOLVE_SECONDS));
    await openEditor(folder, "?pr=99");
    const asked = () => ghCalls().filter((c) => c[0] === "pr" && c.includes(`https://github.com/${OWNER}/${NAME}/pull/12`)).length;
    const submitTwelve = async () => {
      await page.click("button", "Pick a base…");
      await page.replaceText("input", ["PR URL or number"], "12\uE007");
      await page.find("dialogButton", "Resolving…");
    };

    const ways = {
      Escape: async () => page.type(await page.find("input", "PR URL or number"), "\uE00C"),
      Cancel: () => page.click("dialogButton", "Cancel"),
    };
    for (const [way, leave] of Object.entries(ways)) {
      const before = asked();
      await submitTwelve();
      await leave();
      await session.waitFor("return !document.querySelector('dialog[open]');");
      // Past the answer's arrival: still no View PR dialog, and the banner still offers a base.
      await new Promise((r) => setTimeout(r, RESOLVE_SECONDS * 1000 + 1500));
      assert.equal(asked(), before + 1, way);
      assert.equal(await session.execute("return !!document.querySelector('dialog[open]');"), false, way);
      await page.find("button", "Pick a base…");
    }

    await submitTwelve();
    const title = `View PR ${HEAD}?`;
    await session.waitFor(`return [...document.querySelectorAll('dialog[open] h2')].some((h) => h.textContent === ${J(title)});`, 20000);
    await page.click("dialogButton", "Cancel");
    await session.waitFor("return !document.querySelector('dialog[open]');");
  });

  /**
   * The managed clone made again by `git clone`; then others merge another pull request into
   * origin's main from a clone of their own, so the managed clone's origin/main is behind origin
   * (or, with `originMain` "unknown", missing). Returns origin's main now and the clone's.
   */
  function clonedBehindOrigin(folder, originMain) {
    gitClone(OWNER, NAME, folder);
    const known = git(folder, "rev-parse", "origin/main").trim();
    const others = join(process.env.TOLVANE_E2E_TMP, `${NAME}-others`);
    gitClone(OWNER, NAME, others);
    mergeAnotherPullRequest(others);
    if (originMain === "unknown") git(folder, "update-ref", "-d", "refs/remotes/origin/main");
    return { originTip: git(join(ORIGINS, OWNER, `${NAME}.git`), "rev-parse", "main").trim(), known };
  }
  const statusLine = (pattern) =>
    session.waitFor(`return document.querySelector('[data-testid="pr-status-line"]')?.textContent.match(${pattern})?.[0];`, 30000);

  for (const originMain of ["behind", "unknown"]) {
    test(`a pull request is compared with its base as origin has it now, not the local one (origin/main ${originMain})`, async () => {
      const folder = seed();
      const { originTip } = clonedBehindOrigin(folder, originMain);
      const localMain = git(folder, "rev-parse", "main").trim();
      await openEditor(folder);
      await openPullRequestsTab();
      await page.replaceText("input", ["Filter PRs or paste a PR URL"], `https://github.com/${OWNER}/${NAME}/pull/12\uE007`);
      await session.waitFor(`return location.search.includes('pr=12') && !!document.querySelector('[data-testid="pr-banner-title"]');`, 30000);

      // Only the pull request's own change: the other one's added and dropped keys are main's.
      assert.deepEqual(Object.keys(await page.reviewRows()), ["common:bye"]);
      assert.deepEqual(await page.removedInPrRows(), []);
      assert.equal(await statusLine("/[0-9a-f]{7} · \\w+/"), `${originTip.slice(0, 7)} · fetched`);
      assert.equal(git(folder, "rev-parse", "origin/main").trim(), originTip);
      assert.equal(git(folder, "rev-parse", "main").trim(), localMain, "the local main is left as it was");
    });
  }

  test("a base that cannot be fetched is compared as last fetched, the status line says so, and Try again fetches it", async () => {
    const folder = seed();
    const { originTip, known } = clonedBehindOrigin(folder, "behind");
    git(folder, "checkout", "--quiet", "-b", HEAD, `origin/${HEAD}`);
    const origin = join(ORIGINS, OWNER, `${NAME}.git`);
    renameSync(origin, `${origin}.away`);
    try {
      session = await Session.start();
      page = new Page(session);
      await session.waitPastStart();
      await session.navigate(`app://localhost/repo/${repoIdOf(folder)}/branch/${encodeURIComponent(HEAD)}/project/web?pr=12`);
      const fallback = await statusLine("/^[0-9a-f]{7} · origin · .*/");
      const knownBase = git(folder, "merge-base", known, HEAD).trim();
      assert.equal(fallback, `${knownBase.slice(0, 7)} · origin · couldn't fetch the base, compared with origin's copy as last fetched`);
    } finally {
      renameSync(`${origin}.away`, origin);
    }
    await session.waitFor("return !document.querySelector('output[data-phase]');", 20000);
    await page.click("button", "Try again");
    const fetched = await statusLine("/^[0-9a-f]{7} · fetched/");
    assert.equal(git(folder, "rev-parse", "origin/main").trim(), originTip, "origin's main was fetched");
    assert.equal(fetched, `${git(folder, "merge-base", originTip, HEAD).trim().slice(0, 7)} · fetched`);
    assert.equal(await session.execute(`return document.querySelector('[data-testid="pr-status-line"]').textContent.includes("couldn't fetch");`), false);
  });

  test("a pasted link opens its head branch in pull-request mode, and Exit leaves it", async () => {
    const folder = seed();
    await openEditor(folder);
    await openPullRequestsTab();
    await page.replaceText("input", ["Filter PRs or paste a PR URL"], `https://github.com/${OWNER}/${NAME}/pull/12\uE007`);

    await session.waitFor(`return decodeURIComponent(location.pathname).includes('/branch/${HEAD}/') && location.search.includes('pr=12');`, 30000);
    const banner = await session.waitFor(`return document.querySelector('[data-testid="pr-banner-title"]')?.textContent;`, 30000);
    assert.match(banner, /^Viewing PR #12 against main \(head: i18n\/de @ [0-9a-f]{7}\)$/);
    assert.equal(await session.waitFor(`return document.querySelector('[data-testid="context-trigger-label"]')?.textContent;`), "#12 · i18n/de");
    assert.equal(git(folder, "symbolic-ref", "--short", "HEAD").trim(), HEAD);
    assert.ok(ghCalls().some((c) => c[0] === "pr" && c[1] === "view" && c.includes(`https://github.com/${OWNER}/${NAME}/pull/12`)));

    await page.dismissToasts();
    await session.waitFor("return !document.querySelector('output[data-phase]');", 20000);
    await page.click("button", "Exit");
    await session.waitFor("return !location.search.includes('pr=');", 20000);
    const at = await location();
    assert.equal(at.path, `/repo/${repoIdOf(folder)}/branch/${HEAD}/project/web`);
    await session.waitFor(`return !document.querySelector('[data-testid="pr-mode-banner"]');`);
  });
});
