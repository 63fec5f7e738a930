export declare const LAYERS: Record<string, string[]>;
export declare const SHARED: string[];
export declare function reachOf(layers: Record<string, string[]>): Map<string, Set<string>>;
export declare function checkLayers(
  files: Record<string, string>,
  layers?: Record<string, string[]>,
): { breaches: string[]; figures: { across: number; sharedToFeature: number; pairs: string[]; circles: string[][] } };
