// The editor's calls to extensions' language providers through the host: the editor's cancellation
// becomes the call's ({t: "c"} to the host), and a failure is written to the console as
// "[exthost] {method}: {message}" and gives the editor nothing.

import { isCanceled, type ExtHostConnection } from "./connection";
import { describe } from "./host";

// The editor's cancellation token, as much of it as is needed here.
export interface EditorToken {
  readonly isCancellationRequested: boolean;
  onCancellationRequested(listener: () => void): unknown;
}

export function cancelSignal(token: EditorToken | undefined): AbortSignal | undefined {
  if (!token) return undefined;
  const controller = new AbortController();
  if (token.isCancellationRequested) controller.abort();
  else token.onCancellationRequested(() => controller.abort());
  return controller.signal;
}

export async function askHost<T = any>(connection: ExtHostConnection, method: string, args: unknown[], token?: EditorToken): Promise<T | null> {
  if (connection.closed) return null;
  try {
    return (await connection.call<T>(method, args, cancelSignal(token))) ?? null;
  } catch (error) {
    if (!isCanceled(error)) console.error(`[exthost] ${method}: ${describe(error)}`);
    return null;
  }
}

// The editor is done with a list the host holds objects of.
export function releaseCache(connection: ExtHostConnection, cacheId: number | null): void {
  if (cacheId !== null && !connection.closed) connection.notify("cache.release", [cacheId]);
}
