# talven_compile_resources(TARGET SCRIPT): compiles a resource script with talven-rc into
# the binary resources and links them into an object library TARGET that defines
# TvModuleResources and TvModuleResourcesSize (see platform/module_format.h).
function(talven_compile_resources target script)
  get_filename_component(name ${script} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND talven-rc --cpp -o ${out} ${script}
    DEPENDS talven-rc ${script}
    COMMENT "Compiling resources ${name}"
    VERBATIM)
  add_library(${target} OBJECT ${out})
endfunction()
