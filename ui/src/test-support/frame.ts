// Bulk-path frames built the way the back end builds them: a 4-byte little-endian index length,
// the JSON index, then the texts back to back.

/** A frame of `index` (JSON text) and the texts' bytes as given, ranges or not. */
export function rawFrame(index: string, ...texts: Uint8Array[]): Uint8Array<ArrayBuffer> {
  const indexBytes = new TextEncoder().encode(index);
  const total = 4 + indexBytes.length + texts.reduce((n, t) => n + t.length, 0);
  const out = new Uint8Array(total);
  new DataView(out.buffer).setUint32(0, indexBytes.length, true);
  out.set(indexBytes, 4);
  let at = 4 + indexBytes.length;
  for (const t of texts) {
    out.set(t, at);
    at += t.length;
  }
  return out;
}

/** A frame of `items` whose `texts` fields are moved to the texts, each left as its [start, end] range (null stays null). */
export function frame(texts: string[], items: Record<string, unknown>[]): Uint8Array<ArrayBuffer> {
  const encoder = new TextEncoder();
  const parts: Uint8Array[] = [];
  let size = 0;
  const indexed = items.map((item) => {
    const out: Record<string, unknown> = { ...item };
    for (const field of texts) {
      if (item[field] === null) continue;
      const bytes = encoder.encode(String(item[field]));
      out[field] = [size, size + bytes.length];
      parts.push(bytes);
      size += bytes.length;
    }
    return out;
  });
  return rawFrame(JSON.stringify({ texts, items: indexed }), ...parts);
}
