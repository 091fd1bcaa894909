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
  set(signature "${CMAKE_CURRENT_BINARY_DIR}/${target}.signature")
  file(WRITE "${signature}" "identifier=${ARG_IDENTIFIER}\nteamid=${ARG_TEAM}\n")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${MOXTEL_OBJCOPY}" --remove-section=.moxtel_signature "$<TARGET_FILE:${target}>"
    COMMAND "${MOXTEL_OBJCOPY}" --add-section ".moxtel_signature=${signature}"
            --set-section-flags .moxtel_signature=noload,readonly "$<TARGET_FILE:${target}>"
    COMMENT "Signing ${target} for team ${ARG_TEAM}"
    VERBATIM)
endfunction()
