// Images, video and sound, shown from the media server's address for the file.
import { useEffect, useState } from "react";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { basename } from "../common/paths";
import type { ViewerKind } from "./media";

export function useMediaUrl(path: string): { url: string | null; error: string | null } {
  const [state, setState] = useState<{ url: string | null; error: string | null }>({ url: null, error: null });
  useEffect(() => {
    let alive = true;
    setState({ url: null, error: null });
    api.media.media_url<string>({ path }).then(
      (url) => alive && setState({ url, error: null }),
      (error) => alive && setState({ url: null, error: errorMessage(error) }),
    );
    return () => {
      alive = false;
    };
  }, [path]);
  return state;
}

export function MediaViewer({ path, kind }: { path: string; kind: ViewerKind }) {
  const { url, error } = useMediaUrl(path);
  const [broken, setBroken] = useState(false);
  if (error) return <div className="zv-open-failure" role="alert">The file could not be opened. <span className="zv-muted">{error}</span></div>;
  if (!url) return <div className="zv-muted zv-pad">Loading…</div>;
  return (
    <div className={`zv-media zv-media-${kind}`} data-viewer={kind}>
      {broken && <div className="zv-muted zv-pad">This file could not be shown.</div>}
      {kind === "image" && <img src={url} alt={basename(path)} onError={() => setBroken(true)} />}
      {kind === "video" && <video src={url} controls onError={() => setBroken(true)} />}
      {kind === "audio" && <audio src={url} controls onError={() => setBroken(true)} />}
    </div>
  );
}
