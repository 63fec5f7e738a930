// A clone's origin that takes every connection and never answers, as a network that hangs, and
// the application started with a short git low-speed time so such a transfer is given up soon.
import { chmodSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

import { git } from "./clones.mjs";
import { APP } from "./webdriver.mjs";

/**
 * Sends the fetches and pushes of `folder`'s origin to a loopback server that never answers;
 * `answer()` lets them through to the real origin again, `close()` also stops the server.
 * `connections` counts what reached the server.
 */
export async function stallOrigin(folder) {
  const sockets = new Set();
  let connections = 0;
  const server = createServer((socket) => {
    connections += 1;
    sockets.add(socket);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = git(folder, "remote", "get-url", "origin").trim();
  // Owner and name stay the last two parts of the address, so the clone's identity is kept.
  const ownerAndName = origin.split(/[/:]/).slice(-2).join("/");
  const rewrite = `url.http://127.0.0.1:${server.address().port}/${ownerAndName}.insteadOf`;
  git(folder, "config", rewrite, origin);
  let stalled = true;
  const answer = () => {
    if (stalled) git(folder, "config", "--unset", rewrite);
    stalled = false;
  };
  return {
    connections: () => connections,
    answer,
    close() {
      answer();
      for (const socket of sockets) socket.destroy();
      server.close();
    },
  };
}

/**
 * An executable that starts the application with the user's own git low-speed bound: 1 byte a
 * second over `seconds` (a user's limit or time alone would leave git's bound off, and the
 * application then adds none of its own); for Session.start's `binary`.
 */
export function appWithShortLowSpeedTime(seconds = 2) {
  const wrapper = join(process.env.TOLVANE_E2E_TMP, "tolvane-short-low-speed-time");
  writeFileSync(
    wrapper,
    `#!/bin/sh\nGIT_HTTP_LOW_SPEED_LIMIT=1 GIT_HTTP_LOW_SPEED_TIME=${seconds} exec ${JSON.stringify(APP)} "$@"\n`,
  );
  chmodSync(wrapper, 0o755);
  return wrapper;
}
