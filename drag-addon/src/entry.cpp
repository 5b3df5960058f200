// The two symbols a Node-API host looks up when it loads drag-addon.node.
#include <node_api.h>

#include "bindings.h"

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1(void) { return NAPI_VERSION; }

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  return drag_addon::registerModule(env, exports);
}
}
