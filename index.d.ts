// Type declarations of the vatcore addons. Each property is exactly the addon's native
// exports object; loading the package throws when an addon is not available.
import type { Supportscan } from './types/supportscan';
import type { Minimascan } from './types/minimascan';
import type { Meshkit } from './types/meshkit';
import type { Rasterpack } from './types/rasterpack';
import type { Slicekit } from './types/slicekit';

export type * from './types/supportscan';
export type * from './types/minimascan';
export type * from './types/meshkit';
export type * from './types/rasterpack';
export type * from './types/slicekit';

export declare const supportscan: Supportscan;
export declare const minimascan: Minimascan;
export declare const meshkit: Meshkit;
export declare const rasterpack: Rasterpack;
export declare const slicekit: Slicekit;
