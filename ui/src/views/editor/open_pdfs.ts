// The PDFs shown in viewers, by path, so that commands can hand one (or pictures of its pages) to an
// agent without holding the viewer. Types only, so the PDF library is not loaded early.

export interface OpenPdf {
  pageCount: number;
  // A PNG picture of one page (numbers start at 1).
  renderPage(page: number): Promise<Blob>;
}

const byPath = new Map<string, OpenPdf>();

export function registerOpenPdf(path: string, pdf: OpenPdf): () => void {
  byPath.set(path, pdf);
  return () => {
    if (byPath.get(path) === pdf) byPath.delete(path);
  };
}

export function openPdf(path: string): OpenPdf | undefined {
  return byPath.get(path);
}
