// The composer as other views mount it.
export { Composer, type ComposerProps } from "./Composer";
export { useComposerBinding } from "./binding";
