// Answers the terminal emulator sends by itself to queries in the output: cursor-position and
// device-attribute reports, and OSC and DCS replies. Replayed output must not trigger them again.

const REPORTS = [
  /^\x1b\[\d+;\d+R$/, // cursor position
  /^\x1b\[\?[\d;]*c$/, // primary device attributes
  /^\x1b\[>[\d;]*c$/, // secondary device attributes
  /^\x1b\[\??\d+(;\d+)*\$y$/, // mode reports
  /^\x1b\[\d*n$/, // status report
  /^\x1b\[[IO]$/, // focus in and out
  /^\x1b\][^\x07\x1b]*(\x07|\x1b\\)$/, // OSC replies (colours, titles)
  /^\x1bP[^\x1b]*\x1b\\$/, // DCS replies
];

export function isAutomaticReply(data: string): boolean {
  return REPORTS.some((pattern) => pattern.test(data));
}
