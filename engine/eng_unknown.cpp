#include "engine/eng_unknown.h"

bool IEngUnknown2::SetEngContext(const char16_t* /*key*/, void* /*value*/)
{
    return false;
}
