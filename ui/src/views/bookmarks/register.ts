import { registerPaneKind } from "../../layout/registry";
import { BookmarksPane } from "./BookmarksPane";

registerPaneKind({ type: "bookmarks", component: BookmarksPane });
