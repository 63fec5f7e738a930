// The assistant's text as Markdown. The text carries repository content, so it is treated as
// outside input: raw HTML is dropped, images are never loaded, and only http(s) links open, in
// the user's browser.
import Markdown, { type Components } from "react-markdown";
import { openExternalUrl } from "@/lib/externalLinks";

export function isWebLink(href: string | undefined): href is string {
  return typeof href === "string" && /^https?:\/\//i.test(href);
}

const components: Components = {
  a({ href, children }) {
    if (!isWebLink(href)) return <span>{children}</span>;
    return (
      <a
        href={href}
        className="text-primary underline"
        onClick={(event) => {
          event.preventDefault();
          void openExternalUrl(href);
        }}
      >
        {children}
      </a>
    );
  },
  img({ alt }) {
    return alt ? <span>{alt}</span> : null;
  },
};

export function ChatMarkdown({ text }: { text: string }) {
  return (
    <div className="chat-markdown space-y-2 break-words text-sm [&_code]:rounded [&_code]:bg-muted [&_code]:px-1 [&_ol]:list-decimal [&_ol]:pl-5 [&_pre]:overflow-x-auto [&_ul]:list-disc [&_ul]:pl-5">
      <Markdown skipHtml components={components}>
        {text}
      </Markdown>
    </div>
  );
}
