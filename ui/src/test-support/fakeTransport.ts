import { vi } from "vitest";

/// A stand-in for the transport the window shell injects: `invoke` is a mock and `receivers`
/// holds the channels the page registered, so a test can deliver what the back end would send.
export function fakeTransport() {
  const receivers = new Map<number, (v: unknown) => void>();
  let next = 1;
  return {
    receivers,
    invoke: vi.fn<(cmd: string, args: Record<string, unknown>) => Promise<unknown>>(),
    registerChannel: (cb: (v: unknown) => void) => {
      const id = next++;
      receivers.set(id, cb);
      return id;
    },
    unregisterChannel: (id: number) => {
      receivers.delete(id);
    },
  };
}

export type FakeTransport = ReturnType<typeof fakeTransport>;

/// Puts a fresh fake transport where the shell's would be.
export function installFakeTransport(): FakeTransport {
  const t = fakeTransport();
  window.__TOLVANE_IPC__ = t;
  return t;
}

export function removeFakeTransport() {
  delete window.__TOLVANE_IPC__;
}
