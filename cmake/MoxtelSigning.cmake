# moxtel_sign_executable(target [IDENTIFIER id] [TEAM team])
# Signs an executable after linking: writes the ".moxtel_signature" section (key=value lines
# with the signing identifier and the team identifier). TEAM defaults to MOXTEL_TEAM_IDENTIFIER;
# an empty TEAM leaves the executable unsigned.
find_program(MOXTEL_OBJCOPY NAMES objcopy REQUIRED)

function(moxtel_sign_executable target)
  cmake_parse_arguments(ARG "" "IDENTIFIER;TEAM" "" ${ARGN})
  if(NOT DEFINED ARG_IDENTIFIER)
    set(ARG_IDENTIFIER "${target}")
  endif()
  if(NOT DEFINED ARG_TEAM AND NOT "TEAM" IN_LIST ARG_KEYWORDS_MISSING_VALUES)
    set(ARG_TEAM "${MOXTEL_TEAM_IDENTIFIER}")
  endif()
  if("${ARG_TEAM}" STREQUAL "")
    return()
  endif()
  # A value the signature's lines or the requirement's quotes cannot carry would sign the
  # program for nobody.
  foreach(value IN ITEMS "${ARG_IDENTIFIER}" "${ARG_TEAM}")
    if(NOT value MATCHES "^[A-Za-z0-9._-]+$")
      message(FATAL_ERROR "moxtel_sign_executable(${target}): invalid identifier \"${value}\"")
    endif()
  endforeach()
  set(signature "${CMAKE_CURRENT_BINARY_DIR}/${target}.signature")
  # Written only when it changes; a changed signature relinks, and so re-signs, the program.
  file(CONFIGURE OUTPUT "${signature}"
       CONTENT "identifier=${ARG_IDENTIFIER}\nteamid=${ARG_TEAM}\n" @ONLY)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${signature}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${MOXTEL_OBJCOPY}" --remove-section=.moxtel_signature "$<TARGET_FILE:${target}>"
    COMMAND "${MOXTEL_OBJCOPY}" --add-section ".moxtel_signature=${signature}"
            --set-section-flags .moxtel_signature=noload,readonly "$<TARGET_FILE:${target}>"
    COMMENT "Signing ${target} for team ${ARG_TEAM}"
    VERBATIM)
endfunction()
