import { Channel } from "./channel";
import { invoke } from "./ipc";

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

/// Calls `handler` for every `event` the back end emits until the returned function is called.
export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => Promise<void>> {
  const channel = new Channel<ShellEvent<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, handler: channel });
  } catch (e) {
    channel.close();
    throw e;
  }
  return async () => {
    channel.close();
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}
