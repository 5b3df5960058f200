// The ES module entry re-exports the CommonJS one: one instance for both ways of loading.
import sensor from './index.js';

export const { start, ActivitySensor, SensorError } = sensor;
export default sensor;
