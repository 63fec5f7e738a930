// Parameter schemas as declared to the model, and the helpers that build them.
import { MAX_LIMIT } from "./toolShared";

export type JsonSchema = Record<string, unknown>;

export const limitParameter: JsonSchema = {
  type: "integer",
  description: `How many entries to return. Default 25, maximum ${MAX_LIMIT}. The result always reports the untruncated total.`,
};

export const languagesParameter: JsonSchema = {
  type: "array",
  items: { type: "string" },
  description:
    'Language folder names to include, e.g. ["de","it"]. Omit for the languages the user is currently looking at; pass ["all"] for every language in the project.',
};

export const keyParameter: JsonSchema = {
  type: "string",
  description: "Full key id in `<namespace>:<keyPath>` form, e.g. `common:cta.label`.",
};

export function text(description: string, values?: readonly string[]): JsonSchema {
  return values ? { type: "string", description, enum: [...values] } : { type: "string", description };
}

export function boolean(description: string): JsonSchema {
  return { type: "boolean", description };
}

export function keyList(description: string): JsonSchema {
  return { type: "array", items: keyParameter, description };
}

export function objectList(description: string, item: JsonSchema): JsonSchema {
  return { type: "array", items: item, description };
}

/** An object schema; `required` only when something is. */
export function object(properties: Record<string, JsonSchema>, required: readonly string[] = []): JsonSchema {
  return required.length > 0 ? { type: "object", properties, required: [...required] } : { type: "object", properties };
}
