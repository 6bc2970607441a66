// Loads every view folder's registration (views/<name>/register.ts) so the shell can show it.
import.meta.glob("./*/register.ts", { eager: true });
