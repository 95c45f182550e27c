# Replays the committed corpora in the unit-test build (GCC, ASan and UBSan):
# one ctest test per fuzz target. Included from tests/unit/CMakeLists.txt.
set(FUZZ_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz)
include(${FUZZ_DIR}/targets.cmake)
foreach(target ${VERDANE_FUZZ_TARGETS})
  set(sources ${VERDANE_FUZZ_SOURCES_${target}})
  list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/)
  add_executable(replay_${target} ${FUZZ_DIR}/${target}_fuzz.cpp ${FUZZ_DIR}/replay_main.cpp ${sources})
  target_include_directories(replay_${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(replay_${target} PRIVATE PkgConfig::GLIB PkgConfig::SODIUM nlohmann_json::nlohmann_json)
  target_compile_options(replay_${target} PRIVATE ${VERDANE_WARNINGS} ${SANITIZE})
  target_link_options(replay_${target} PRIVATE ${SANITIZE})
  add_test(NAME fuzz_replay_${target} COMMAND replay_${target} ${FUZZ_DIR}/corpus/${target})
endforeach()
