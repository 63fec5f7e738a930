// The locale model whole, as the window tests and benchmarks load it into the real web view
// (tests/e2e/lib/model-bundle.mjs builds this file into one script).
export * from "@/locale/baseDiff";
export * from "@/locale/cellKeys";
export * from "@/locale/cellQueries";
export * from "@/locale/displayWidth";
export * from "@/locale/drafts";
export * from "@/locale/formatChecks";
export * from "@/locale/languageCells";
export * from "@/locale/localeModel";
export * from "@/locale/localeReader";
export * from "@/locale/localeWriter";
export * from "@/locale/newKeys";
export * from "@/locale/orderedJson";
export * from "@/locale/rowFilter";
export * from "@/locale/types";
export * from "@/locale/pluralForms";
export * from "@/lib/textDirection";
