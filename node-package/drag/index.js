'use strict';
// companion-native/drag: the drag module, opened here, so that a failure to load it comes
// at once to the host that asked for it.

const { drag, loadDrag } = require('../lib/drag');

loadDrag();
module.exports = drag;
