// Lint rules that catch dead code and wiring faults the type checker lets through:
// unused variables, exports and props, import cycles, hooks that miss a dependency, query keys
// written outside their factory and the IPC transport reached outside shell/.
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import react from "eslint-plugin-react";
import { importX } from "eslint-plugin-import-x";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";

const KEY_FROM_FACTORY = {
  selector: "Property[key.name=/^(queryKey|mutationKey)$/] > ArrayExpression",
  message: "Take the key from the feature's key factory.",
};
const TRANSPORT_IN_SHELL = {
  selector: "MemberExpression[property.name='__TOLVANE_IPC__']",
  message: "Reach the window shell through shell/.",
};

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks, react, "import-x": importX },
    settings: {
      react: { version: "detect" },
      // Without these the import rules skip every .ts/.tsx file they reach.
      "import-x/extensions": [".ts", ".tsx", ".js"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createTypeScriptImportResolver({ project: "tsconfig.json" })],
    },
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" }],
      // TypeScript already checks names; this rule knows nothing of its globals.
      "no-undef": "off",
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "react/no-unused-prop-types": "error",
      // Type-only imports count too: a circle of types is still a circle a reader has to untangle.
      "import-x/no-cycle": ["error", { includeTypes: true }],
    },
  },
  {
    // Keys come from each feature's key factory, so a key's shape is written once; and only
    // shell/ knows the IPC transport.
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/**/*.test.{ts,tsx}"],
    rules: { "no-restricted-syntax": ["error", KEY_FROM_FACTORY, TRANSPORT_IN_SHELL] },
  },
  {
    // The test helpers stand in for the shell.
    files: ["src/shell/**/*.{ts,tsx}", "src/test-support/**/*.{ts,tsx}"],
    ignores: ["src/**/*.test.{ts,tsx}"],
    rules: { "no-restricted-syntax": ["error", KEY_FROM_FACTORY] },
  },
);
