// The PDF viewer: loaded on first use with its worker; CMaps, standard fonts, the colour profile and
// the WebAssembly decoders come from the page's own "/pdfjs/" folders.
import * as pdfjs from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { useEffect, useRef, useState } from "react";
import { useMediaUrl } from "./MediaViewer";
import { registerOpenPdf } from "./open_pdfs";

pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;

const asset = (folder: string) => new URL(`/pdfjs/${folder}/`, location.href).href;

export default function PdfViewer({ path }: { path: string }) {
  const { url, error } = useMediaUrl(path);
  const [doc, setDoc] = useState<pdfjs.PDFDocumentProxy | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [scale, setScale] = useState(1.25);

  useEffect(() => {
    if (!url) return;
    let alive = true;
    const task = pdfjs.getDocument({
      url,
      cMapUrl: asset("cmaps"),
      cMapPacked: true,
      standardFontDataUrl: asset("standard_fonts"),
      iccUrl: asset("iccs"),
      wasmUrl: asset("wasm"),
      isEvalSupported: false,
    });
    task.promise.then(
      (loaded) => (alive ? setDoc(loaded) : void loaded.destroy()),
      (e) => alive && setFailure(String(e?.message ?? e)),
    );
    return () => {
      alive = false;
      void task.destroy();
    };
  }, [url]);

  useEffect(() => (doc ? registerOpenPdf(path, { pageCount: doc.numPages, renderPage: (page) => pagePicture(doc, page) }) : undefined), [doc, path]);

  if (error || failure) {
    return (
      <div className="zv-open-failure" role="alert">
        The PDF could not be shown. <span className="zv-muted">{error ?? failure}</span>
      </div>
    );
  }
  if (!doc) return <div className="zv-muted zv-pad">Loading…</div>;
  return (
    <div className="zv-pdf" data-viewer="pdf" data-pages={doc.numPages}>
      <div className="zv-view-toolbar">
        <span>{doc.numPages} page{doc.numPages === 1 ? "" : "s"}</span>
        <span className="zv-spacer" />
        <button className="zv-small" aria-label="Zoom out" onClick={() => setScale((s) => Math.max(0.25, s - 0.25))}>
          −
        </button>
        <span>{Math.round(scale * 100)}%</span>
        <button className="zv-small" aria-label="Zoom in" onClick={() => setScale((s) => Math.min(5, s + 0.25))}>
          +
        </button>
      </div>
      <div className="zv-pdf-pages">
        {Array.from({ length: doc.numPages }, (_, i) => (
          <PdfPage key={i} doc={doc} number={i + 1} scale={scale} />
        ))}
      </div>
    </div>
  );
}

function PdfPage({ doc, number, scale }: { doc: pdfjs.PDFDocumentProxy; number: number; scale: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const holder = useRef<HTMLDivElement>(null);
  const [visible, setVisible] = useState(number <= 2);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);

  // Pages far from view are drawn only when they scroll near.
  useEffect(() => {
    const el = holder.current;
    if (!el || visible) return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setVisible(true), {
      rootMargin: "400px",
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [visible]);

  useEffect(() => {
    if (!visible) return;
    let cancelled = false;
    let render: pdfjs.RenderTask | null = null;
    void doc.getPage(number).then((page) => {
      if (cancelled || !canvas.current) return;
      const viewport = page.getViewport({ scale });
      const ratio = window.devicePixelRatio || 1;
      const el = canvas.current;
      el.width = Math.floor(viewport.width * ratio);
      el.height = Math.floor(viewport.height * ratio);
      el.style.width = `${Math.floor(viewport.width)}px`;
      el.style.height = `${Math.floor(viewport.height)}px`;
      setSize({ width: viewport.width, height: viewport.height });
      render = page.render({
        canvas: el,
        viewport,
        transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : undefined,
      });
      render.promise.then(
        () => !cancelled && el.setAttribute("data-rendered", "1"),
        () => {},
      );
    });
    return () => {
      cancelled = true;
      render?.cancel();
    };
  }, [doc, number, scale, visible]);

  return (
    <div ref={holder} className="zv-pdf-page" data-page={number} style={size ? undefined : { minHeight: 400 }}>
      <canvas ref={canvas} />
    </div>
  );
}

// A page drawn at twice its size (readable for an agent, well under the size of an inline image).
async function pagePicture(doc: pdfjs.PDFDocumentProxy, number: number): Promise<Blob> {
  const page = await doc.getPage(number);
  const viewport = page.getViewport({ scale: 2 });
  const canvas = document.createElement("canvas");
  canvas.width = Math.floor(viewport.width);
  canvas.height = Math.floor(viewport.height);
  await page.render({ canvas, viewport }).promise;
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(`page ${number} could not be drawn`))), "image/png"),
  );
}
