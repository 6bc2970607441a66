// Checks a name for a new or renamed entry before anything is asked of the back end, so the user
// learns at once why a name cannot be used (and files stay portable to Windows machines).

const FORBIDDEN = /[<>:"/\\|?*\u0000-\u001f\u007f]/;
const DEVICE = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$/i;

// Answers the message explaining why `name` cannot be used in a folder holding `siblings`, or null.
// `current` is the entry's own name when renaming (keeping it, or changing only its case, is allowed).
export function validateNewName(name: string, siblings: readonly string[], current?: string): string | null {
  if (name.length === 0) return "A name is required.";
  if (FORBIDDEN.test(name)) return 'Names cannot contain < > : " / \\ | ? *.';
  if (name.endsWith(".") || name.endsWith(" ")) return "Names cannot end with a dot or space.";
  if (DEVICE.test(name)) return "That name is reserved on Windows.";
  const lower = name.toLowerCase();
  const own = current?.toLowerCase();
  for (const sibling of siblings) {
    const other = sibling.toLowerCase();
    if (other === lower && other !== own) return `"${name}" already exists here.`;
  }
  return null;
}

// The delete question's wording for the entries given ("Trash" or a permanent delete).
export function deleteQuestion(names: readonly string[], permanent: boolean): { title: string; message: string; button: string } {
  const what = names.length === 1 ? `"${names[0]}"` : `${names.length} items`;
  if (permanent) {
    return {
      title: "Delete permanently",
      message: `Permanently delete ${what}? This cannot be undone.`,
      button: "Delete Permanently",
    };
  }
  return { title: "Move to Trash", message: `Move ${what} to the Trash? You can restore it from there.`, button: "Move to Trash" };
}
