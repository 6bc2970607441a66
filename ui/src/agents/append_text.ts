// Text added to a message box that may already hold some: one space between, never a run of spaces,
// and a space after so the user can go on typing.
export function appendToMessage(current: string, added: string): string {
  if (!current) return `${added} `;
  return /\s$/.test(current) ? `${current}${added} ` : `${current} ${added} `;
}
