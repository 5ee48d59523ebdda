#include "exports/module_version.h"

#include "orv_revision.h"
#include "orv_version.h"

ORV_VERSION_ENTRY const char* OrvCollectInfoVersion()
{
    return ORV_VERSION_TEXT "+" ORV_SOURCE_REVISION;
}
