// A view whose code loads the first time it is shown: the shell's start then parses only the views
// it shows at once. Each view gets a Suspense boundary of its own, so that a view still loading does
// not blank the panes and side bars around it.

import { lazy, Suspense, type ComponentType, type ReactElement } from "react";

// Shown in the view's place for the moment its code is on the way.
function Loading() {
  return <div className="lazy-view-loading" aria-busy="true" />;
}

export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): (props: P) => ReactElement {
  // React caches the loaded module: the first show loads it, later shows render it at once. A load that
  // fails rejects during render, so the pane's own fault boundary shows the error.
  const Loaded = lazy(async () => ({ default: await load() })) as unknown as ComponentType<P & object>;
  function LazyView(props: P) {
    return (
      <Suspense fallback={<Loading />}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  return LazyView;
}
