// The assistant's text as Markdown. The text carries repository content, so it is treated as
// outside input: its hidden characters are written out, raw HTML is dropped, images are never
// loaded, and only http(s) links open, in the user's browser, once the user has seen the whole
// address and its real host and agreed.
import { useState, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import { Button } from "@/components/Button";
import { ModalDialog } from "@/components/ModalDialog";
import { openExternalUrl, webAddressParts } from "@/lib/externalLinks";
import { visibleControls, visibleControlsInLines } from "@/lib/outsideName";

export function isWebLink(href: string | undefined): href is string {
  return typeof href === "string" && /^https?:\/\//i.test(href);
}

/** The host a link really opens, apart from anything written before "@" in its address. */
function LinkHost({ href }: { href: string }) {
  const { host, beforeAt } = webAddressParts(href);
  if (host === null) return null;
  return (
    <>
      <span className="block font-sans" data-testid="link-host">
        Host: <strong className="font-mono">{visibleControls(host)}</strong>
      </span>
      {beforeAt !== null ? (
        <span className="block font-sans text-amber-800" role="note">
          “{visibleControls(beforeAt)}” is written before “@”: it is not the host. This link opens {visibleControls(host)}.
        </span>
      ) : null}
    </>
  );
}

/** A link the model wrote: its full address shows on hover and focus; a press asks before opening. */
function ModelLink({ href, children, onOpen }: { href: string; children: ReactNode; onOpen: (href: string) => void }) {
  const address = visibleControls(href);
  return (
    <span className="group relative">
      <a
        href={href}
        title={address}
        className="text-primary underline"
        onClick={(event) => {
          event.preventDefault();
          onOpen(href);
        }}
      >
        {children}
      </a>
      <span
        role="tooltip"
        className="absolute left-0 top-full z-10 hidden max-w-[280px] break-all rounded border border-border bg-background p-1 font-mono text-xs shadow group-focus-within:block"
      >
        {address}
        <LinkHost href={href} />
      </span>
    </span>
  );
}

function OpenLinkDialog({ href, onClose }: { href: string | null; onClose: () => void }) {
  return (
    <ModalDialog open={href !== null} onCancel={onClose} title="Open this link?">
      <div className="space-y-3 p-4 text-sm">
        <p>The AI wrote this link. It opens in your browser at this address:</p>
        <p className="break-all rounded bg-muted p-2 font-mono text-xs" data-testid="link-address">
          {href !== null ? visibleControls(href) : ""}
        </p>
        {href !== null ? (
          <p className="text-xs">
            <LinkHost href={href} />
          </p>
        ) : null}
        <div className="flex justify-end gap-2">
          <Button variant="outline" size="sm" onClick={onClose}>
            Cancel
          </Button>
          <Button
            size="sm"
            onClick={() => {
              if (href !== null) void openExternalUrl(href);
              onClose();
            }}
          >
            Open link
          </Button>
        </div>
      </div>
    </ModalDialog>
  );
}

export function ChatMarkdown({ text }: { text: string }) {
  const [asking, setAsking] = useState<string | null>(null);
  const components: Components = {
    a({ href, children }) {
      if (!isWebLink(href)) return <span>{children}</span>;
      return (
        <ModelLink href={href} onOpen={setAsking}>
          {children}
        </ModelLink>
      );
    },
    img({ alt }) {
      return alt ? <span>{alt}</span> : null;
    },
  };
  return (
    <div className="chat-markdown space-y-2 break-words text-sm [&_code]:rounded [&_code]:bg-muted [&_code]:px-1 [&_ol]:list-decimal [&_ol]:pl-5 [&_pre]:overflow-x-auto [&_ul]:list-disc [&_ul]:pl-5">
      <Markdown skipHtml components={components}>
        {visibleControlsInLines(text)}
      </Markdown>
      <OpenLinkDialog href={asking} onClose={() => setAsking(null)} />
    </div>
  );
}
