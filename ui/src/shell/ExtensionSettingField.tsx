// The input of one setting of an editor extension: a check box, a drop-down list, a number or text
// field, or JSON text for lists, objects and settings of several types. Fields apply on leaving them
// or on Enter (JSON on leaving or Ctrl+Enter); a refused text says why under the field.

import { useEffect, useState } from "react";
import { jsonText, numberFieldValue, numberProblem, parseJsonField, validateExtensionValue, type ExtensionSettingDef } from "../settings/extension_settings";
import { setSetting } from "../settings/effective";

type Scope = "user" | "workspace";

export function ExtensionSettingField({ def, value, scope }: { def: ExtensionSettingDef; value: unknown; scope: Scope }) {
  const spec = def.spec;
  const label = `${def.section}: ${def.label}`;
  const usesJson = spec.type === "array" || spec.type === "object" || spec.type === "json";
  const shown = usesJson ? jsonText(value) : value === null || value === undefined ? "" : String(value);
  const [text, setText] = useState(shown);
  useEffect(() => setText(shown), [shown]);

  if (spec.type === "boolean")
    return <input type="checkbox" aria-label={label} checked={value === true} onChange={(e) => void setSetting(scope, def.key, e.target.checked)} />;
  if (spec.type === "enum")
    return (
      <select className="input" aria-label={label} value={String(value ?? "")} onChange={(e) => void setSetting(scope, def.key, e.target.value)}>
        {spec.values.map((v) => (
          <option key={v} value={v}>
            {spec.labels?.[v] ?? v}
          </option>
        ))}
      </select>
    );

  let parsed: unknown;
  let problem: string | null = null;
  if (spec.type === "number") {
    parsed = numberFieldValue(spec, text);
    if (validateExtensionValue(spec, parsed) === undefined) problem = numberProblem(spec);
  } else if (usesJson) {
    parsed = parseJsonField(text);
    if (parsed === undefined) problem = "Must be valid JSON";
    else if (validateExtensionValue(spec, parsed) === undefined) problem = spec.type === "array" ? "Must be a JSON list" : "Must be a JSON object";
  } else {
    parsed = text;
    if (validateExtensionValue(spec, parsed) === undefined) problem = `Must be at most ${spec.type === "string" ? spec.maxLength ?? 10000 : 10000} characters`;
  }
  const apply = () => {
    if (problem || JSON.stringify(parsed) === JSON.stringify(value)) return;
    void setSetting(scope, def.key, parsed);
  };
  const field = usesJson ? (
    <textarea
      className="input setting-json"
      aria-label={label}
      rows={Math.min(8, Math.max(2, text.split("\n").length))}
      value={text}
      spellCheck={false}
      onChange={(e) => setText(e.target.value)}
      onBlur={apply}
      onKeyDown={(e) => e.key === "Enter" && e.ctrlKey && apply()}
    />
  ) : (
    <input
      className={`input${spec.type === "number" ? " number" : ""}`}
      aria-label={label}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={apply}
      onKeyDown={(e) => e.key === "Enter" && apply()}
    />
  );
  return (
    <>
      {field}
      {problem && <div className="field-problem">{problem}</div>}
    </>
  );
}
