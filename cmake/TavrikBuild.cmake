# Build rules shared by every directory of the project.

# The version is the one in include/tavrik.h (TAVRIK_VERSION_MAJOR/MINOR/PATCH);
# pyproject.toml reads the same three lines.
function(tavrik_read_version header out_var)
  file(STRINGS ${header} lines REGEX "^#define TAVRIK_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+$")
  foreach(part MAJOR MINOR PATCH)
    set(${part})
    foreach(line IN LISTS lines)
      if(line MATCHES "^#define TAVRIK_VERSION_${part} +([0-9]+)$")
        set(${part} ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(${part} STREQUAL "")
      message(FATAL_ERROR "${header} defines no TAVRIK_VERSION_${part}")
    endif()
  endforeach()
  set(${out_var} "${MAJOR}.${MINOR}.${PATCH}" PARENT_SCOPE)
endfunction()

# Results are bit-exact to a fixed order of arithmetic: no contraction into
# fused multiply-adds and no value-changing optimisations. Every target that
# compiles library code or compares its bits (library, tests, benchmarks,
# fuzz harnesses, examples) takes these flags from here.
function(tavrik_exact_arithmetic target)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-ffp-contract=off -fno-fast-math>)
  set_property(TARGET ${target} PROPERTY TAVRIK_EXACT_ARITHMETIC ON)
endfunction()

# Stops the configuration when a target that compiles code in `dir` or below
# has not taken tavrik_exact_arithmetic, so that no new target can compile
# with contraction quietly left on.
function(tavrik_require_exact_arithmetic dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(exact ${target} TAVRIK_EXACT_ARITHMETIC)
    if(type MATCHES "^(EXECUTABLE|(STATIC|SHARED|MODULE|OBJECT)_LIBRARY)$" AND NOT exact)
      message(FATAL_ERROR "target ${target} compiles without tavrik_exact_arithmetic(${target})")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    tavrik_require_exact_arithmetic(${subdirectory})
  endforeach()
endfunction()
