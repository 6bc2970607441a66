// A little Markdown for agent answers: fenced code, headings, lists, quotes and inline code, bold,
// italics and links. Built as React elements from the text (never as HTML), so nothing an agent
// writes can run or reach the page.

import { Fragment, type ReactNode } from "react";
import { openLink } from "../../ui/links";

export type Block =
  | { type: "code"; lang: string; text: string }
  | { type: "heading"; level: number; text: string }
  | { type: "list"; ordered: boolean; items: string[] }
  | { type: "quote"; text: string }
  | { type: "rule" }
  | { type: "para"; text: string };

const FENCE = /^(\s*)(`{3,}|~{3,})\s*([\w+#.-]*)\s*$/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const BULLET = /^\s*[-*+]\s+(.*)$/;
const NUMBERED = /^\s*\d+[.)]\s+(.*)$/;

export function parseBlocks(source: string): Block[] {
  const lines = source.replace(/\r\n?/g, "\n").split("\n");
  const blocks: Block[] = [];
  let para: string[] = [];
  const flush = () => {
    if (para.length) blocks.push({ type: "para", text: para.join("\n") });
    para = [];
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const fence = FENCE.exec(line);
    if (fence) {
      flush();
      const marker = fence[2];
      const body: string[] = [];
      i++;
      // An unclosed fence (an answer still streaming) runs to the end.
      while (i < lines.length && !(lines[i].trim().startsWith(marker) && lines[i].trim().replace(/[`~]/g, "") === "")) body.push(lines[i++]);
      blocks.push({ type: "code", lang: fence[3], text: body.join("\n") });
      continue;
    }
    if (!line.trim()) {
      flush();
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      flush();
      blocks.push({ type: "heading", level: heading[1].length, text: heading[2] });
      continue;
    }
    if (/^\s*([-*_])(\s*\1){2,}\s*$/.test(line)) {
      flush();
      blocks.push({ type: "rule" });
      continue;
    }
    const bullet = BULLET.exec(line);
    const numbered = bullet ? null : NUMBERED.exec(line);
    if (bullet || numbered) {
      flush();
      const ordered = !!numbered;
      const last = blocks[blocks.length - 1];
      const itemText = (bullet ?? numbered)![1];
      if (last && last.type === "list" && last.ordered === ordered) last.items.push(itemText);
      else blocks.push({ type: "list", ordered, items: [itemText] });
      continue;
    }
    if (line.startsWith(">")) {
      flush();
      const text = line.replace(/^>\s?/, "");
      const last = blocks[blocks.length - 1];
      if (last && last.type === "quote") last.text += `\n${text}`;
      else blocks.push({ type: "quote", text });
      continue;
    }
    // A continuation line of a list item joins it.
    const last = blocks[blocks.length - 1];
    if (!para.length && last && last.type === "list" && /^\s{2,}/.test(line)) {
      last.items[last.items.length - 1] += ` ${line.trim()}`;
      continue;
    }
    para.push(line);
  }
  flush();
  return blocks;
}

const INLINE = /(`+)([\s\S]*?[^`])\1(?!`)|\*\*([^*]+)\*\*|__([^_]+)__|(?<![\w*])\*([^*\s][^*]*)\*(?!\w)|\[([^\]]+)\]\(([^)\s]+)\)/g;

export function renderInline(text: string): ReactNode[] {
  const out: ReactNode[] = [];
  let last = 0;
  let key = 0;
  for (const m of text.matchAll(INLINE)) {
    if (m.index! > last) out.push(text.slice(last, m.index));
    if (m[1]) out.push(<code key={key++}>{m[2]}</code>);
    else if (m[3] || m[4]) out.push(<strong key={key++}>{m[3] ?? m[4]}</strong>);
    else if (m[5]) out.push(<em key={key++}>{m[5]}</em>);
    else if (m[6])
      out.push(
        <span
          key={key++}
          className="zv-chat-link"
          role="link"
          tabIndex={0}
          title={m[7]}
          data-link={m[7]}
          onClick={() => void openLink(m[7])}
          onKeyDown={(e) => {
            if (e.key === "Enter") void openLink(m[7]);
          }}
        >
          {m[6]}
        </span>,
      );
    last = m.index! + m[0].length;
  }
  if (last < text.length) out.push(text.slice(last));
  return out;
}

function lines(text: string): ReactNode {
  const parts = text.split("\n");
  return parts.map((part, i) => (
    <Fragment key={i}>
      {renderInline(part)}
      {i < parts.length - 1 && <br />}
    </Fragment>
  ));
}

export function Markdown({ text }: { text: string }) {
  return (
    <div className="zv-md">
      {parseBlocks(text).map((b, i) => {
        switch (b.type) {
          case "code":
            return (
              <pre key={i} className="zv-md-code" data-lang={b.lang || undefined}>
                <code>{b.text}</code>
              </pre>
            );
          case "heading": {
            const Tag = `h${Math.min(b.level + 2, 6)}` as "h3";
            return <Tag key={i}>{renderInline(b.text)}</Tag>;
          }
          case "list": {
            const Tag = b.ordered ? "ol" : "ul";
            return (
              <Tag key={i}>
                {b.items.map((item, j) => (
                  <li key={j}>{renderInline(item)}</li>
                ))}
              </Tag>
            );
          }
          case "quote":
            return <blockquote key={i}>{lines(b.text)}</blockquote>;
          case "rule":
            return <hr key={i} />;
          case "para":
            return <p key={i}>{lines(b.text)}</p>;
        }
      })}
    </div>
  );
}
