// Icons of pane types and side-bar views.

import {
  Activity, BookMarked, Bot, Bug, Files, FileText, Folder, GitBranch, GitCompare, GitMerge, Globe, History, LayoutGrid,
  ListChecks, Package, Plug, Puzzle, Search, Settings, ShieldCheck, SquareTerminal, Target, Users, Brain, ScrollText,
  type LucideIcon,
} from "lucide-react";

const PANE_ICONS: Record<string, LucideIcon> = {
  session: SquareTerminal, editor: FileText, diff: GitCompare, merge: GitMerge, browser: Globe, explorer: Files,
  search: Search, git: GitBranch, problems: ListChecks, output: ScrollText, settings: Settings, audit: ShieldCheck,
  sessions: History, bookmarks: BookMarked, extension: Puzzle, review: GitCompare, mcp: Plug, plugin: Package,
  webview: Globe, pty: SquareTerminal, kestravo: Target, debugConsole: Bug,
};

export function PaneIcon({ type, agentColour }: { type: string; agentColour?: string }) {
  if (agentColour) return <Bot size={14} className="tab-icon tab-icon-agent" style={{ color: agentColour }} aria-hidden />;
  const Icon = PANE_ICONS[type] ?? LayoutGrid;
  return <Icon size={14} className="tab-icon" aria-hidden />;
}

export const VIEW_ICONS: Record<string, LucideIcon> = {
  explorer: Files, search: Search, scm: GitBranch, debug: Bug, workspaces: Folder, team: Users, kestravo: Target,
  memory: Brain, extensions: Puzzle, activity: Activity, agents: Bot,
};
