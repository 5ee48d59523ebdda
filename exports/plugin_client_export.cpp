#include "exports/plugin_client_export.h"

#include "ability/ability.h"

ORV_EXPORT bool CreatePluginClientObject(ITgEngClient** out)
{
    *out = static_cast<ITgEngClient*>(new OrvCollectInfoAblility());
    return true;
}
