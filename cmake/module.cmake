# KELMARIS.DLL: the module's four folders, its compiled resources and the ordinal table.
# Every .cpp file of host/, detect/, modes/ and ui/ belongs to the module.
file(GLOB KELMARIS_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/host/*.cpp ${PROJECT_SOURCE_DIR}/detect/*.cpp
     ${PROJECT_SOURCE_DIR}/modes/*.cpp ${PROJECT_SOURCE_DIR}/ui/*.cpp)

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
