# Every symbol that the objects in OBJECTS define with external or vague
# linkage (functions, inline functions kept out of line, template
# instances, data) must lie in NAMESPACE. Code compiled for one instruction
# set then cannot be merged by the linker with another target's copy of the
# same inline function and reach a caller built for less.
find_program(NM nm REQUIRED)
# Compiler-generated, and the same whatever the instruction set: the
# personality routine's address and clang's call of std::terminate.
set(allowed "DW.ref.__gxx_personality_v0" "__clang_call_terminate")
set(stray)
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} --defined-only -C ${object}
    OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REPLACE "\n" ";" nm_lines "${nm_out}")
  foreach(line IN LISTS nm_lines)
    # "<address> <type> <name>"; upper-case types and u, v, w are not local.
    if(line MATCHES "^[0-9a-fA-F]+ ([A-Zuvw]) (.+)$")
      set(name "${CMAKE_MATCH_2}")
      # A function template's instance names its return type first; symbols
      # about an entity ("vtable for ...") a phrase of their own.
      if(NOT name MATCHES "^([A-Za-z0-9_:]+[ *&]+|[a-z ]+ for )?${NAMESPACE}" AND NOT name IN_LIST allowed)
        list(APPEND stray "${name}")
      endif()
    endif()
  endforeach()
endforeach()
if(stray)
  string(REPLACE ";" "\n  " stray_text "${stray}")
  message(FATAL_ERROR "symbols outside ${NAMESPACE}\n  ${stray_text}")
endif()
message(STATUS "every symbol defined in ${NAMESPACE}")
