// The toasts at the bottom right; a description from git or gh keeps its lines.
import { Toaster } from "sonner";

export function AppToaster() {
  return <Toaster position="bottom-right" richColors closeButton theme="light" toastOptions={{ classNames: { description: "whitespace-pre-line break-words" } }} />;
}
