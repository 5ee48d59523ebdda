// The module's entry point for the plug-in client host, for callers linked with the module's code.
#pragma once

#include "host/plugin_client.h"
#include "platform/callconv.h"

// Creates a collection ability and stores its ITgEngClient sub-object in `*out`. Always true. The
// caller owns the object and deletes it through the ITgEngClient destructor.
ORV_EXPORT bool CreatePluginClientObject(ITgEngClient** out);
