// The built-in file icons: an icon-font glyph and a colour tone for each kind of file, chosen by the
// file's whole name first (package.json, Dockerfile), then by its extension.

export type IconTone = "blue" | "yellow" | "orange" | "red" | "green" | "purple" | "teal" | "grey" | "plain";

export interface FileIconChoice {
  // A codicon name.
  icon: string;
  tone: IconTone;
}

const BY_NAME: Record<string, FileIconChoice> = {
  "package.json": { icon: "package", tone: "green" },
  "package-lock.json": { icon: "lock", tone: "grey" },
  "cargo.toml": { icon: "package", tone: "orange" },
  "cargo.lock": { icon: "lock", tone: "grey" },
  "go.mod": { icon: "package", tone: "teal" },
  dockerfile: { icon: "file-code", tone: "blue" },
  makefile: { icon: "gear", tone: "orange" },
  "cmakelists.txt": { icon: "gear", tone: "green" },
  license: { icon: "law", tone: "yellow" },
  "license.md": { icon: "law", tone: "yellow" },
  "license.txt": { icon: "law", tone: "yellow" },
  copying: { icon: "law", tone: "yellow" },
  "readme.md": { icon: "book", tone: "blue" },
  readme: { icon: "book", tone: "blue" },
  ".gitignore": { icon: "git-commit", tone: "orange" },
  ".gitattributes": { icon: "git-commit", tone: "orange" },
  ".gitmodules": { icon: "git-commit", tone: "orange" },
  ".env": { icon: "key", tone: "yellow" },
  ".editorconfig": { icon: "gear", tone: "grey" },
};

const GROUPS: [string[], FileIconChoice][] = [
  [["ts", "tsx", "mts", "cts"], { icon: "file-code", tone: "blue" }],
  [["js", "jsx", "mjs", "cjs"], { icon: "file-code", tone: "yellow" }],
  [["json", "jsonc", "json5"], { icon: "json", tone: "yellow" }],
  [["md", "mdx", "markdown", "rst", "adoc"], { icon: "markdown", tone: "teal" }],
  [["py", "pyi", "pyw"], { icon: "python", tone: "blue" }],
  [["rb", "erb", "gemspec"], { icon: "ruby", tone: "red" }],
  [["rs"], { icon: "file-code", tone: "orange" }],
  [["go"], { icon: "file-code", tone: "teal" }],
  [["c", "h", "cc", "cpp", "cxx", "hh", "hpp", "hxx", "m", "mm"], { icon: "file-code", tone: "purple" }],
  [["java", "kt", "kts", "scala", "groovy", "gradle"], { icon: "file-code", tone: "red" }],
  [["cs", "fs", "vb"], { icon: "file-code", tone: "purple" }],
  [["swift", "dart", "php", "lua", "pl", "r", "jl", "ex", "exs", "erl", "hs", "clj", "zig", "nim"], { icon: "file-code", tone: "orange" }],
  [["css", "scss", "sass", "less", "styl"], { icon: "symbol-color", tone: "purple" }],
  [["html", "htm", "xhtml", "vue", "svelte", "astro", "xml", "xsl", "plist"], { icon: "code", tone: "orange" }],
  [["sh", "bash", "zsh", "fish", "ps1", "bat", "cmd"], { icon: "terminal", tone: "green" }],
  [["yml", "yaml", "toml", "ini", "cfg", "conf", "properties", "cmake"], { icon: "settings-gear", tone: "purple" }],
  [["sql", "db", "sqlite", "sqlite3"], { icon: "database", tone: "yellow" }],
  [["csv", "tsv", "xls", "xlsx", "ods"], { icon: "table", tone: "green" }],
  [["png", "jpg", "jpeg", "gif", "webp", "bmp", "ico", "avif", "tif", "tiff", "svg"], { icon: "file-media", tone: "purple" }],
  [["mp3", "wav", "ogg", "flac", "m4a", "mp4", "webm", "mov", "mkv", "avi"], { icon: "file-media", tone: "teal" }],
  [["pdf"], { icon: "file-pdf", tone: "red" }],
  [["zip", "tar", "gz", "tgz", "xz", "bz2", "7z", "rar", "zst", "deb", "rpm", "jar"], { icon: "file-zip", tone: "grey" }],
  [["lock"], { icon: "lock", tone: "grey" }],
  [["pem", "key", "crt", "pub", "asc"], { icon: "key", tone: "yellow" }],
  [["exe", "bin", "so", "dll", "dylib", "o", "a", "wasm", "class", "pyc"], { icon: "file-binary", tone: "grey" }],
  [["txt", "log", "text"], { icon: "file", tone: "plain" }],
];

const BY_EXTENSION = new Map<string, FileIconChoice>(GROUPS.flatMap(([exts, choice]) => exts.map((e) => [e, choice] as const)));

const PLAIN: FileIconChoice = { icon: "file", tone: "plain" };

export function fileIconFor(name: string): FileIconChoice {
  const lower = name.toLowerCase();
  const named = BY_NAME[lower];
  if (named) return named;
  if (lower.startsWith(".env.")) return BY_NAME[".env"];
  if (lower.startsWith("dockerfile.") || lower.endsWith(".dockerfile")) return BY_NAME.dockerfile;
  const dot = lower.lastIndexOf(".");
  if (dot <= 0 || dot === lower.length - 1) return PLAIN;
  return BY_EXTENSION.get(lower.slice(dot + 1)) ?? PLAIN;
}

export function folderIconFor(expanded: boolean): FileIconChoice {
  return { icon: expanded ? "folder-opened" : "folder", tone: "plain" };
}
