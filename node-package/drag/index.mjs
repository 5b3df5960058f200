// The ES module entry re-exports the CommonJS one: one instance for both ways of loading.
import drag from './index.js';

export const { install, setEnabled, setWindow, canDrag } = drag;
export default drag;
