// Work done while the module is being loaded, before any export can run. The module-wide lock is a
// global of the support library and is constructed during the same static initialisation.
#include "support/registry.h"

namespace {

struct ModuleStartup {
    ModuleStartup() { InitOsVersionFlag(); }
};

const ModuleStartup g_moduleStartup;

}  // namespace
