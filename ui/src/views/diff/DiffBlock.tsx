// A unified diff's text, each line coloured by its kind (added, removed, hunk header, file header, context).
import { diffLineKind } from "../scm/model";

export function DiffBlock({ text, className = "" }: { text: string; className?: string }) {
  return (
    <pre className={`zv-pre${className ? ` ${className}` : ""}`}>
      {text.split("\n").map((line, i) => (
        <span key={i} className={`zv-line-${diffLineKind(line)}`}>
          {line || " "}
        </span>
      ))}
    </pre>
  );
}
