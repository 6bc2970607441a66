// Every view folder's registration but the first screen's (views/index.ts): loaded as one chunk.
import.meta.glob(["./*/register.ts", "!./common/register.ts", "!./explorer/register.ts", "!./activity/register.ts", "!./problems/register.ts"], { eager: true });
