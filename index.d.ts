// Type declarations of the vatcore addons. Each property is exactly the addon's native
// exports object; an addon that has not been built is absent.
import type { Rasterpack } from './types/rasterpack';

export declare const rasterpack: Rasterpack | undefined;
export declare const supportscan: import('./types/supportscan').Supportscan | undefined;
export declare const minimascan: import('./types/minimascan').Minimascan | undefined;
