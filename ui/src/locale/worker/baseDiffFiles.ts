// The working tree's files on their way to the comparison's worker. A file whose text the page
// still holds as the bytes it was read as travels as those bytes, each buffer once and moved, not
// copied by the message: the page then neither decodes thousands of texts nor has the engine
// serialise megabytes (which it does far slower than a plain copy) before the worker can start.
import { textDecoder } from "@/shell/frame";
import type { LocaleFile } from "../types";

/** Where a file's text can be decoded from: a range of UTF-8 bytes. */
export interface TextSource {
  bytes: Uint8Array;
  start: number;
  end: number;
}

/** A file without its text, and its text as it is or as [buffer, start, end] in `buffers`. */
type PackedFile = Omit<LocaleFile, "contents"> & { contents: string | [number, number, number] };

export interface PackedFiles {
  files: PackedFile[];
  /** Copies the packing owns: they can be moved to the worker. */
  buffers: Uint8Array[];
}

/** `files` for a worker; `sourceOf` tells the bytes a file's text is still held as, if any. */
export function packFiles(files: readonly LocaleFile[], sourceOf: (file: LocaleFile) => TextSource | undefined = () => undefined): PackedFiles {
  const buffers: Uint8Array[] = [];
  const bufferAt = new Map<Uint8Array, number>();
  const packed = files.map((file): PackedFile => {
    // Named one by one: spreading the file would read its text.
    const { language, namespace, path, lastModified } = file;
    const source = sourceOf(file);
    if (!source) return { language, namespace, path, lastModified, contents: file.contents };
    let at = bufferAt.get(source.bytes);
    if (at === undefined) {
      at = buffers.push(source.bytes.slice()) - 1;
      bufferAt.set(source.bytes, at);
    }
    return { language, namespace, path, lastModified, contents: [at, source.start, source.end] };
  });
  return { files: packed, buffers };
}

/** What a message can move of `packed` instead of copying it. */
export const movableOf = (packed: PackedFiles): ArrayBuffer[] => packed.buffers.map((b) => b.buffer as ArrayBuffer);

/** The files `packFiles` packed, every text decoded as the page would have decoded it. */
export function unpackFiles({ files, buffers }: PackedFiles): LocaleFile[] {
  const decoder = textDecoder();
  return files.map(({ contents, ...id }) => ({
    ...id,
    contents: typeof contents === "string" ? contents : decoder.decode(buffers[contents[0]]!.subarray(contents[1], contents[2])),
  }));
}
