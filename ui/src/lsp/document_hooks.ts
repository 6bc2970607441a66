// What opening a file tells the language servers ahead of its editor (a server to start, the text read
// ahead). The servers' manager comes with the editor's views after the start and says here where it
// is; until then no server runs and there is nothing to tell, and the file opener (on the first
// screen, under the Explorer) does not bring the manager's code with it.

interface DocumentHooks {
  opening(path: string): void;
  read(path: string, text: string): void;
}

let hooks: DocumentHooks | null = null;

export function setDocumentHooks(next: DocumentHooks | null): void {
  hooks = next;
}

export function documentOpening(path: string): void {
  hooks?.opening(path);
}

export function documentRead(path: string, text: string): void {
  hooks?.read(path, text);
}
