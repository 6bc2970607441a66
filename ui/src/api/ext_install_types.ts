// The shapes of the installed-extension commands (`ext_installed`, `ext_install`), keys as the back
// end writes them.

// One installed editor extension, as `ext_installed` lists it.
export interface InstalledExtension {
  id: string;
  version: string;
  displayName: string;
  description: string;
  publisher: string;
  // The extension's folder.
  dir: string;
  installedMs: number | null;
  // The icon as a data URL, or null.
  icon: string | null;
  // The package.json as it stands.
  manifest: unknown;
}

// A dependency that could not be installed; the extension asked for was installed all the same.
export interface FailedDependency {
  id: string;
  neededBy: string;
  error: string;
}

// What `ext_install` did: the ids installed (the one asked for first), and the dependencies that failed.
export interface InstallOutcome {
  installed: string[];
  failed: FailedDependency[];
}
