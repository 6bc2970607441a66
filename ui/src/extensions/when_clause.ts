// `when` clauses of extension manifests (menus, keybindings), evaluated against a context of keys:
// "!", "&&", "||", parentheses, "==" / "!=" / "===" / "!==", "<" "<=" ">" ">=", "=~ /regex/flags",
// "in" / "not in", and the literals true, false, numbers and quoted or bare strings. A key the
// context lacks is undefined, so a clause about a state this program does not have is false where it
// asks for that state. A clause that cannot be read is false. Pure, so that it is tested without a window.

export type WhenContext = (key: string) => unknown;

type Token = { kind: "op"; text: string } | { kind: "word"; text: string } | { kind: "string"; text: string } | { kind: "regex"; source: string; flags: string };

const OPERATORS = ["===", "!==", "==", "!=", "=~", "<=", ">=", "&&", "||", "<", ">", "!", "(", ")"];

function tokenize(text: string): Token[] | null {
  const out: Token[] = [];
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (/\s/.test(ch)) {
      i++;
      continue;
    }
    if (ch === "'" || ch === '"') {
      const end = text.indexOf(ch, i + 1);
      if (end < 0) return null;
      out.push({ kind: "string", text: text.slice(i + 1, end) });
      i = end + 1;
      continue;
    }
    // A regular expression only right after "=~".
    const previous = out[out.length - 1];
    if (ch === "/" && previous?.kind === "op" && previous.text === "=~") {
      let j = i + 1;
      let inClass = false;
      while (j < text.length && (text[j] !== "/" || inClass)) {
        if (text[j] === "\\") j++;
        else if (text[j] === "[") inClass = true;
        else if (text[j] === "]") inClass = false;
        j++;
      }
      if (j >= text.length) return null;
      const flags = /^[gimsuy]*/.exec(text.slice(j + 1))?.[0] ?? "";
      out.push({ kind: "regex", source: text.slice(i + 1, j), flags });
      i = j + 1 + flags.length;
      continue;
    }
    const op = OPERATORS.find((o) => text.startsWith(o, i));
    if (op) {
      out.push({ kind: "op", text: op });
      i += op.length;
      continue;
    }
    let j = i;
    while (j < text.length && !/\s/.test(text[j]) && !OPERATORS.some((o) => text.startsWith(o, j)) && text[j] !== "'" && text[j] !== '"') j++;
    out.push({ kind: "word", text: text.slice(i, j) });
    i = j;
  }
  return out;
}

function literal(word: string): unknown {
  if (word === "true") return true;
  if (word === "false") return false;
  if (/^-?\d+(\.\d+)?$/.test(word)) return Number(word);
  return word;
}

// Reads and evaluates at once; throws on a clause it cannot read.
class Reader {
  private at = 0;
  constructor(
    private readonly tokens: Token[],
    private readonly context: WhenContext,
  ) {}

  done(): boolean {
    return this.at >= this.tokens.length;
  }
  private peek(): Token | undefined {
    return this.tokens[this.at];
  }
  private isOp(text: string): boolean {
    const token = this.peek();
    return token?.kind === "op" && token.text === text;
  }

  or(): boolean {
    let value = this.and();
    while (this.isOp("||")) {
      this.at++;
      const right = this.and();
      value = value || right;
    }
    return value;
  }
  private and(): boolean {
    let value = this.unary();
    while (this.isOp("&&")) {
      this.at++;
      const right = this.unary();
      value = value && right;
    }
    return value;
  }
  private unary(): boolean {
    if (this.isOp("!")) {
      this.at++;
      return !this.unary();
    }
    if (this.isOp("(")) {
      this.at++;
      const value = this.or();
      if (!this.isOp(")")) throw new Error("unclosed parenthesis");
      this.at++;
      return value;
    }
    return this.comparison();
  }
  private operand(): unknown {
    const token = this.tokens[this.at++];
    if (!token) throw new Error("missing operand");
    if (token.kind === "string") return token.text;
    if (token.kind === "word") return literal(token.text);
    throw new Error("unexpected operator");
  }
  private comparison(): boolean {
    const token = this.tokens[this.at++];
    if (!token || token.kind !== "word") throw new Error("missing key");
    const known = literal(token.text);
    const value = typeof known === "string" ? this.context(token.text) : known;
    const next = this.peek();
    if (next?.kind === "word" && (next.text === "in" || next.text === "not")) {
      this.at++;
      const negated = next.text === "not";
      if (negated) {
        const inWord = this.tokens[this.at++];
        if (inWord?.kind !== "word" || inWord.text !== "in") throw new Error("expected in");
      }
      const listKey = this.tokens[this.at++];
      if (!listKey || listKey.kind !== "word") throw new Error("missing list key");
      const list = this.context(listKey.text);
      const found = Array.isArray(list) ? list.includes(value) : list && typeof list === "object" ? Object.prototype.hasOwnProperty.call(list, String(value)) : false;
      return negated ? !found : found;
    }
    if (next?.kind !== "op" || ["&&", "||", ")", "!", "("].includes(next.text)) return !!value;
    this.at++;
    if (next.text === "=~") {
      const pattern = this.tokens[this.at++];
      if (!pattern || pattern.kind !== "regex") throw new Error("missing regular expression");
      return typeof value === "string" && new RegExp(pattern.source, pattern.flags.replace("g", "")).test(value);
    }
    const right = this.operand();
    switch (next.text) {
      case "==":
      case "===":
        return value === right || (value !== undefined && String(value) === String(right));
      case "!=":
      case "!==":
        return !(value === right || (value !== undefined && String(value) === String(right)));
      case "<":
        return Number(value) < Number(right);
      case "<=":
        return Number(value) <= Number(right);
      case ">":
        return Number(value) > Number(right);
      case ">=":
        return Number(value) >= Number(right);
      default:
        throw new Error(`unexpected ${next.text}`);
    }
  }
}

export function evaluateWhen(clause: string, context: WhenContext): boolean {
  const tokens = tokenize(clause);
  if (!tokens || tokens.length === 0) return false;
  try {
    const reader = new Reader(tokens, context);
    const value = reader.or();
    return reader.done() ? value : false;
  } catch {
    return false;
  }
}
