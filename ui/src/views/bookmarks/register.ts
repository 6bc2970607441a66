import { lazyView } from "../../layout/lazy_view";
import { registerPaneKind } from "../../layout/registry";

// Loaded the first time it is shown.
const BookmarksPane = lazyView(() => import("./BookmarksPane").then((m) => m.BookmarksPane));

registerPaneKind({ type: "bookmarks", component: BookmarksPane });
