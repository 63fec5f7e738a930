import { transport } from "./ipc";

/// A per-call stream from the back end: pass it among a command's arguments and the back end
/// sends values into it while the call runs. It serialises as "__CHANNEL__:<id>".
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (value: T) => void;

  constructor(onmessage?: (value: T) => void) {
    this.onmessage = onmessage ?? (() => {});
    this.id = transport().registerChannel((value) => this.onmessage(value as T));
  }

  /// Stops delivery; values the back end still sends are dropped.
  close(): void {
    transport().unregisterChannel(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
