// Addresses in the Browser pane: which ones open there, what the address bar makes of what was
// typed, and the pane's title.

// http and https only, as the back end admits them: leading white space and the scheme's case ignored.
export function isWebAddress(text: string | null | undefined): boolean {
  if (typeof text !== "string") return false;
  const rest = text.replace(/^\s+/u, "").replace(/[A-Z]/g, (c) => c.toLowerCase());
  return rest.startsWith("http://") || rest.startsWith("https://");
}

const LOCAL_HOST = /^(localhost|127\.\d+\.\d+\.\d+|\[::1\]|[a-z0-9-]+\.localhost)(:\d+)?(\/|$)/i;

// What the address bar opens for the typed text: a web address as it is; a bare host gets a scheme
// (plain http for this machine's own servers, https elsewhere); anything else is refused.
export function addressFromInput(typed: string): { url: string } | { error: string } {
  const text = typed.trim();
  if (!text) return { error: "Type an address to open." };
  if (isWebAddress(text)) return { url: text };
  if (/^[a-z][a-z0-9+.-]*:/i.test(text) && !/^[^/:]+:\d+(\/|$)/.test(text)) {
    return { error: "Only http and https addresses open in the Browser pane." };
  }
  if (/\s/.test(text) || !/^[^/]*[.:]|^localhost/i.test(text)) return { error: `"${text}" is not a web address.` };
  return { url: `${LOCAL_HOST.test(text) ? "http" : "https"}://${text}` };
}

// The pane's title: the page's host, else "Browser".
export function hostTitle(url: string | null | undefined): string {
  if (!url || !isWebAddress(url)) return "Browser";
  try {
    return new URL(url.trim()).host || "Browser";
  } catch {
    return "Browser";
  }
}
