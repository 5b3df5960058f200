// The types need @types/node (an optional peer dependency of the package).
/// <reference types="node" />

/**
 * What the first call of a drag function throws when the module cannot be opened: an Error
 * whose `code` is 'unsupported-platform' (the package carries builds for other platforms
 * only), 'not-built' (a folder without a built module, such as the package's source or a
 * bundle's output) or 'load-failed' (the module is there and did not load; `cause` is the
 * loader's error). The same error is thrown again at each later call.
 */
export interface DragLoadError extends Error {
  code: 'unsupported-platform' | 'not-built' | 'load-failed';
}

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

/** Why this process cannot drag: no X display, windows that are native Wayland surfaces, an X server without XInput 2.1, or a call off the thread that may use the windows. */
export type DragUnusableReason = 'no-display' | 'native-wayland' | 'no-xinput' | 'off-main-thread' | 'no-application';

/** Whether this process can drag its windows from the calling thread. */
export interface DragSupport {
  usable: boolean;
  backend: 'x11' | 'appkit';
  /** null when usable */
  reason: DragUnusableReason | null;
  /** One sentence for a person; null when usable. */
  problem: string | null;
}

/** Whether this process can drag, and why not; opens the X display as the first drag would, and touches no window. */
export declare function canDrag(): DragSupport;
