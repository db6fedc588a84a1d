// Type declarations of the vatcore addons. Each property is exactly the addon's native
// exports object; an addon that has not been built is absent.
export declare const supportscan: import('./types/supportscan').Supportscan | undefined;
export declare const minimascan: import('./types/minimascan').Minimascan | undefined;
export declare const meshkit: import('./types/meshkit').Meshkit | undefined;
export declare const rasterpack: import('./types/rasterpack').Rasterpack | undefined;
