// Colour themes of editor extensions apply from the start, whether or not extensions may run code.
import { startColorThemes } from "../../extensions/color_theme_apply";

startColorThemes();
