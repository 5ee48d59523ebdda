# The layer graph: for each top-level folder of the project, the other folders whose headers its files
# include. This file is the graph's only statement; two readers take it from here:
#   - the build (cmake/OrvLibrary.cmake): the library of each of the module's folders links exactly the
#     libraries of the folders it names, so the links are the includes;
#   - the test "layering" (tests/unit/layering/check_layering.cmake): an include of another folder's
#     header ("<folder>/...") that its line does not name fails, and so does one of a folder not listed
#     here.
# ORV_LAYERS lists the folders bottom up; a folder names only folders listed before it, so dependencies
# point downward and there is no cycle (the test checks that too). An include that no longer needs an
# entry here should take the entry out with it.
set(ORV_LAYERS platform support engine host countstore ability proxy exports tools samples sandbox tests)

# The module's folders, one library each (orv_<folder>).
set(ORV_LAYER_platform "")
set(ORV_LAYER_support  platform)
set(ORV_LAYER_engine   support)
# host's interfaces hand out engine's objects (COutputData), which they only declare.
set(ORV_LAYER_host     engine support platform)
# The reference counts of the data files: the count file's text and the store that keeps it.
set(ORV_LAYER_countstore platform)
set(ORV_LAYER_ability  countstore host engine support platform)
set(ORV_LAYER_proxy    host engine support)
set(ORV_LAYER_exports  ability countstore proxy host support platform)

# Around the module. samples/ and sandbox/ stand for other vendors' modules and hosts: they use the
# module's headers (interfaces and platform/ helpers that need no library) and link none of its code.
set(ORV_LAYER_tools    countstore support platform)
set(ORV_LAYER_samples  host platform)
# samples: the sample manager's interface (collect_manager_api.h, through the include path); tools: the
# operator's data-directory inspector, which checks what a run left over.
set(ORV_LAYER_sandbox  samples tools proxy host engine platform)
set(ORV_LAYER_tests    sandbox tools samples exports proxy ability countstore host engine support platform)
