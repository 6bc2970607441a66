// The search form and its latest answer, kept outside the view so other views can start a search
// ("Find in Folder…") and so the form survives the side bar being switched.
import { create } from "zustand";
import { useUi } from "../../ui/store";

export interface SearchMatch {
  line: number;
  column: number;
  length: number;
  preview: string;
  previewStart: number;
}

export interface FileMatches {
  path: string;
  matches: SearchMatch[];
}

export interface SearchResults {
  files: FileMatches[];
  totalMatches: number;
  filesSearched: number;
  truncated: boolean;
  durationMs: number;
}

export interface SearchForm {
  pattern: string;
  replacement: string;
  isRegex: boolean;
  caseSensitive: boolean;
  wholeWord: boolean;
  include: string;
  exclude: string;
  showReplace: boolean;
  showGlobs: boolean;
}

interface SearchState extends SearchForm {
  results: SearchResults | null;
  searching: boolean;
  error: string | null;
  collapsed: Record<string, boolean>;
  // Bumped to ask the view to focus its pattern field.
  focusTick: number;
}

export const useSearch = create<SearchState>(() => ({
  pattern: "",
  replacement: "",
  isRegex: false,
  caseSensitive: false,
  wholeWord: false,
  include: "",
  exclude: "",
  showReplace: false,
  showGlobs: false,
  results: null,
  searching: false,
  error: null,
  collapsed: {},
  focusTick: 0,
}));

// Shows a side-bar view (without hiding it when it is the one already shown).
export function showSideView(id: string): void {
  useUi.setState({ sidebarVisible: true, sidebarView: id, settingsOpen: false });
}

// "Find in Folder…": limits the search to one folder and brings the search view forward.
export function findInFolder(relativeFolder: string): void {
  useSearch.setState((s) => ({
    include: relativeFolder ? `${relativeFolder}/**` : "",
    showGlobs: true,
    focusTick: s.focusTick + 1,
  }));
  showSideView("search");
}
