# The loader's tests copy the trust test modules into install trees; they must be built first.
get_property(_trust_modules GLOBAL PROPERTY ORV_TRUST_TEST_MODULES)
if(_trust_modules)
  add_dependencies(${ORV_TEST_TARGET} ${_trust_modules})
endif()
