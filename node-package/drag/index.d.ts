// The types need @types/node (an optional peer dependency of the package).
/// <reference types="node" />

/** Called synchronously when a native drag of the window begins, before the window moves. */
export type DragBeganCallback = () => void;

/** Called synchronously once the drag that began has ended (the left button went up). */
export type DragEndedCallback = () => void;

/** Registers the callbacks (the first ones supplied stay for the process) and starts the event monitor; returns true. */
export declare function install(dragBegan?: DragBeganCallback, dragEnded?: DragEndedCallback): true;
/** Switches dragging on for exactly one argument `true`, and off for anything else; returns true. */
export declare function setEnabled(enabled: boolean): true;
/** Names the window to drag by its native handle (Electron's `getNativeWindowHandle()`); returns whether a window is now set. */
export declare function setWindow(handle: Buffer): boolean;
