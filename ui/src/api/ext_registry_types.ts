// Registry commands of editor extensions: search pages, summaries, details, updates, the VS Code list.

export interface ExtensionSummary {
  id: string;
  namespace: string;
  name: string;
  version: string;
  displayName: string;
  description: string;
  verified: boolean;
  deprecated: boolean;
  downloads: number;
  rating: number | null;
  reviewCount: number;
  iconUrl: string | null;
}

export interface ExtensionSearchPage {
  total: number;
  offset: number;
  items: ExtensionSummary[];
}

export interface ExtensionDetails extends ExtensionSummary {
  publisher: string | null;
  license: string | null;
  categories: string[];
  tags: string[];
  repository: string | null;
  homepage: string | null;
  published: string | null;
  targetPlatform: string | null;
  versions: string[];
  dependencies: string[];
  bundled: string[];
  readme: string | null;
  changelog: string | null;
  fileBase: string | null;
  manifest: unknown;
}

// An installed extension with a newer version at the registry.
export interface ExtensionUpdate {
  id: string;
  current: string;
  latest: string;
}

// [id, version] of one extension installed for VS Code.
export type VscodeExtensionPair = [string, string];
