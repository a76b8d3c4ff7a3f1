# KELMARIS.DLL: the module's four folders, its compiled resources and the ordinal table.
# The sources of host/, detect/, modes/ and ui/, listed by name: a file belongs to the
# module when it is named here, not because it lies in one of its folders.
set(KELMARIS_SOURCES
  host/apply_mode.cpp
  host/boot_drive.cpp
  host/entry_points.cpp
  host/host_params.cpp
  host/module_state.cpp
  host/primary_install.cpp
  host/secondary.cpp
  detect/detection_script.cpp
  detect/detection_session.cpp
  detect/kept_mode_data.cpp
  detect/mode_data.cpp
  detect/read_buffer.cpp
  detect/startup_files.cpp
  detect/text_search.cpp
  modes/mode_text.cpp
  modes/offered_modes.cpp
  ui/messages.cpp
  ui/own_strings.cpp
  ui/placement.cpp
  ui/resource_module.cpp
  ui/utility_choice.cpp
  ui/utility_location.cpp)
list(TRANSFORM KELMARIS_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)

# The module is plain procedures: no exceptions, no run-time type information, and only
# the entry points (and the ordinal and resource tables) visible outside.
add_library(kelmaris_objects OBJECT ${KELMARIS_SOURCES})
target_include_directories(kelmaris_objects PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(kelmaris_objects PRIVATE -fno-exceptions -fno-rtti
                       -fvisibility=hidden -fvisibility-inlines-hidden)

talven_compile_resources(kelmaris_resources ${PROJECT_SOURCE_DIR}/resources/kelmaris.rc)

add_library(kelmaris SHARED $<TARGET_OBJECTS:kelmaris_objects>)
target_link_libraries(kelmaris PRIVATE kelmaris_resources talven)
set_target_properties(kelmaris PROPERTIES OUTPUT_NAME KELMARIS PREFIX "" SUFFIX ".DLL")
# -Bsymbolic: the module binds its own symbols (its resources among them), whatever a
# host that loads it exports under the same names.
target_link_options(kelmaris PRIVATE -Wl,-soname,KELMARIS.DLL -Wl,--no-undefined -Wl,-Bsymbolic)

# The same objects as a static library, for the tests that call the module's parts
# directly (the conformance tests load the real KELMARIS.DLL instead).
add_library(kelmaris_parts STATIC $<TARGET_OBJECTS:kelmaris_objects>)
target_include_directories(kelmaris_parts PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kelmaris_parts PUBLIC kelmaris_resources talven)
