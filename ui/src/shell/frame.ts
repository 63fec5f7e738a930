// The bulk path's binary frame: a 4-byte little-endian index length, the JSON index
// {texts: [field names], items: [objects]}, then the texts' raw UTF-8 bytes. In each item a text
// field holds the [start, end] byte range of its text, or null for no text; decoding puts the
// text in its place.

interface FrameIndex {
  texts: string[];
  items: Record<string, unknown>[];
}

export function malformed(why: string): Error {
  return new Error(`malformed bulk reply: ${why}`);
}

function parseIndex(text: string): FrameIndex {
  let index: unknown;
  try {
    index = JSON.parse(text);
  } catch {
    throw malformed("the index is not JSON");
  }
  const { texts, items } = (index ?? {}) as Partial<FrameIndex>;
  const ok =
    Array.isArray(texts) &&
    texts.every((t) => typeof t === "string") &&
    Array.isArray(items) &&
    items.every((i) => typeof i === "object" && i !== null && !Array.isArray(i));
  if (!ok) throw malformed("the index is not {texts, items}");
  return { texts, items };
}

/** A frame taken apart: its items with each text field still a [start, end] range of `text`. */
export interface SplitFrame {
  fields: string[];
  items: Record<string, unknown>[];
  /** The texts' UTF-8 bytes back to back. */
  text: Uint8Array;
}

/** The parts of a frame, every range checked; throws a clear Error when the frame does not hold together. */
export function splitFrame(bytes: Uint8Array): SplitFrame {
  if (bytes.length < 4) throw malformed(`${bytes.length} bytes is shorter than the header`);
  const indexLength = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(0, true);
  const textStart = 4 + indexLength;
  if (textStart > bytes.length) {
    throw malformed(`an index of ${indexLength} bytes does not fit in ${bytes.length - 4}`);
  }
  const { texts, items } = parseIndex(textDecoder().decode(bytes.subarray(4, textStart)));
  const textBytes = bytes.length - textStart;
  items.forEach((item, i) => {
    for (const field of texts) {
      const range = item[field];
      if (range === null) continue;
      const fits =
        Array.isArray(range) &&
        range.length === 2 &&
        Number.isInteger(range[0]) &&
        Number.isInteger(range[1]) &&
        0 <= range[0] &&
        range[0] <= range[1] &&
        range[1] <= textBytes;
      if (!fits) {
        throw malformed(`item ${i}: ${field} ${JSON.stringify(range)} is not a range of the ${textBytes} text bytes`);
      }
    }
  });
  return { fields: texts, items, text: bytes.subarray(textStart) };
}

// ignoreBOM keeps a byte-order mark at the start of a text: a file's contents arrive as stored.
export const textDecoder = () => new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

/** The items of a frame with their texts decoded; throws a clear Error when the frame does not hold together. */
export function decodeFrame<T>(bytes: Uint8Array): T[] {
  const { fields, items, text } = splitFrame(bytes);
  const decoder = textDecoder();
  for (const item of items) {
    for (const field of fields) {
      if (item[field] === null) continue;
      const [start, end] = item[field] as [number, number];
      item[field] = decoder.decode(text.subarray(start, end));
    }
  }
  return items as T[];
}

/** The whole body, read with one reader into one buffer sized from Content-Length. */
export async function readBody(response: Response): Promise<Uint8Array> {
  const declared = Number(response.headers.get("Content-Length"));
  let buffer = new Uint8Array(Number.isSafeInteger(declared) && declared > 0 ? declared : 0);
  let length = 0;
  if (!response.body) return buffer;
  const reader = response.body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (length + value.length > buffer.length) {
      // Only when the length was not given (or was wrong): grow by doubling.
      const grown = new Uint8Array(Math.max(length + value.length, buffer.length * 2));
      grown.set(buffer.subarray(0, length));
      buffer = grown;
    }
    buffer.set(value, length);
    length += value.length;
  }
  if (declared > 0 && length < declared) throw malformed(`the body ended after ${length} of ${declared} bytes`);
  return length === buffer.length ? buffer : buffer.subarray(0, length);
}
