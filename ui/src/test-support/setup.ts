// Runs before every test file.
import { notifyManager } from "@tanstack/react-query";

// The query cache tells components about changes on a later timer turn; in tests it tells them at
// the end of the current turn, so a state such as "Saving…" is on screen once the click's act ends.
notifyManager.setScheduler(queueMicrotask);
