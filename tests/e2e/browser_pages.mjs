// A loopback HTTP server of small pages for the Browser pane tests: two pages to move between, a form
// that echoes what was typed, a page with console errors, an uncaught exception and a failed request,
// a download, and a colourful page to take pictures of.
import { createServer } from "node:http";

const page = (title, body) =>
  `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head>` +
  `<body style="margin:0;font:16px sans-serif">${body}</body></html>`;

const escape = (text) => text.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);

export const DOWNLOAD_NAME = "report.bin";
export const DOWNLOAD_BYTES = Buffer.from("the fixture's download\n".repeat(64));

const pages = {
  "/": () => page("Fixture Home", `<h1>Home</h1><a id="next" href="/second">Second</a>`),
  "/second": () => page("Second Page", `<h1>Second</h1><a href="/">Home</a>`),
  "/form": () =>
    page("Form", `<form action="/echo" method="get"><input id="name" name="name" autofocus><button>Send</button></form>`),
  "/errors": () =>
    page(
      "Errors",
      `<h1>Errors</h1><script>
        console.error("fixture console error", 42);
        console.warn("fixture warning");
        fetch("/missing.json").catch(() => {});
        setTimeout(() => { throw new Error("fixture uncaught"); }, 0);
      </script>`,
    ),
  "/colours": () =>
    page(
      "Colours",
      `<div style="display:grid;grid-template-columns:repeat(4,1fr);height:100vh">` +
        ["#d33", "#3a3", "#33d", "#dd3", "#3dd", "#d3d", "#222", "#eee"].map((c) => `<div style="background:${c}"></div>`).join("") +
        `</div>`,
    ),
};

export function startPageServer() {
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://localhost");
    if (url.pathname === "/echo") {
      const name = url.searchParams.get("name") ?? "";
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end(page(`Echo ${escape(name)}`, `<p id="echo">${escape(name)}</p>`));
      return;
    }
    if (url.pathname === `/${DOWNLOAD_NAME}`) {
      res.writeHead(200, {
        "Content-Type": "application/octet-stream",
        "Content-Disposition": `attachment; filename="${DOWNLOAD_NAME}"`,
        "Content-Length": DOWNLOAD_BYTES.length,
      });
      res.end(DOWNLOAD_BYTES);
      return;
    }
    const make = pages[url.pathname];
    if (!make) {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not here");
      return;
    }
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
    res.end(make());
  });
  return new Promise((resolve, reject) => {
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      resolve({ base: `http://127.0.0.1:${port}`, host: `127.0.0.1:${port}`, close: () => new Promise((r) => server.close(() => r())) });
    });
  });
}
