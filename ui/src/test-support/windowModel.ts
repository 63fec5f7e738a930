// The locale model whole, as the window tests and benchmarks load it into the real web view
// (tests/e2e/lib/model-bundle.mjs builds this file into one script).
export * from "@/editor/model/baseDiff";
export * from "@/editor/model/cellKeys";
export * from "@/editor/model/displayWidth";
export * from "@/editor/model/drafts";
export * from "@/editor/model/formatChecks";
export * from "@/editor/model/languageCells";
export * from "@/editor/model/localeModel";
export * from "@/editor/model/localeWriter";
export * from "@/editor/model/orderedJson";
export * from "@/editor/model/rowFilter";
export * from "@/editor/model/types";
export * from "@/editor/model/pluralForms";
export * from "@/lib/textDirection";
