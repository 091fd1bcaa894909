# The app-bundle layout that the programs rely on: the tool finds the app's version in the
# Info.plist two directories above its own, and moxtel-open beside itself.
#
#   <prefix>/lib/moxtel/Moxtel.app/Contents/Info.plist
#   <prefix>/lib/moxtel/Moxtel.app/Contents/Resources/bin/{moxtel,MoxtelBroker,moxtel-open}
#   <prefix>/bin/moxtel -> the bundle's moxtel
#
# The build tree holds the same shape in ${MOXTEL_BUNDLE_BUILD_DIR}, so tests and the demo run
# the programs from a bundle.

set(MOXTEL_BUNDLE_NAME "Moxtel.app")
set(MOXTEL_BUNDLE_IDENTIFIER "com.moxtel.Moxtel")
set(MOXTEL_BUNDLE_PROGRAM_SUBDIR "Contents/Resources/bin")
# Relative to the install prefix.
set(MOXTEL_BUNDLE_INSTALL_DIR "lib/moxtel/${MOXTEL_BUNDLE_NAME}")
set(MOXTEL_BUNDLE_BUILD_DIR "${PROJECT_BINARY_DIR}/${MOXTEL_BUNDLE_NAME}")
set(MOXTEL_BUNDLE_BUILD_PROGRAM_DIR "${MOXTEL_BUNDLE_BUILD_DIR}/${MOXTEL_BUNDLE_PROGRAM_SUBDIR}")

file(CONFIGURE OUTPUT "${MOXTEL_BUNDLE_BUILD_DIR}/Contents/Info.plist" @ONLY CONTENT [[
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>@MOXTEL_BUNDLE_IDENTIFIER@</string>
	<key>CFBundleName</key>
	<string>Moxtel</string>
	<key>CFBundlePackageType</key>
	<string>APPL</string>
	<key>CFBundleShortVersionString</key>
	<string>@PROJECT_VERSION@</string>
	<key>CFBundleVersion</key>
	<string>@PROJECT_VERSION@</string>
</dict>
</plist>
]])
install(FILES "${MOXTEL_BUNDLE_BUILD_DIR}/Contents/Info.plist"
        DESTINATION "${MOXTEL_BUNDLE_INSTALL_DIR}/Contents")

# moxtel_install_in_bundle(target [COMMAND_LINK])
# Builds the executable straight into the build tree's bundle (so $<TARGET_FILE> is the bundled
# program, beside the others) and installs it into the bundle's program directory, without its
# symbols and debug information but with its signature. COMMAND_LINK also installs
# <prefix>/bin/<name> as a relative symbolic link to it.
#
# The bundle's programs link the C++ runtime statically: the dynamic loader's work on libstdc++
# costs more than a short run. libc stays shared, since the tool loads libplist with dlopen
# (and a static-pie build started no faster). Only the libraries a program uses are loaded:
# the driver names libm for every C++ program, and loading it costs a tenth of a short run.
# std::to_chars for doubles calls fegetround and fesetround, which live in libm: those two
# small functions are linked in from the static libm, so libm still stays unloaded.
function(moxtel_install_in_bundle target)
  cmake_parse_arguments(ARG "COMMAND_LINK" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${MOXTEL_BUNDLE_BUILD_PROGRAM_DIR}")
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed
                      -Wl,--undefined=fegetround,--undefined=fesetround -l:libm.a)
  set(program_dir "${MOXTEL_BUNDLE_INSTALL_DIR}/${MOXTEL_BUNDLE_PROGRAM_SUBDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION "${program_dir}")
  set(name "$<TARGET_FILE_NAME:${target}>")
  install(CODE "
    set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program_dir}/${name}\")
    execute_process(COMMAND \"${MOXTEL_OBJCOPY}\" --strip-all --keep-section=.moxtel_signature
                            \"\${program}\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"cannot strip \${program}\")
    endif()")
  if(ARG_COMMAND_LINK)
    file(RELATIVE_PATH to_bundle "/prefix/${CMAKE_INSTALL_BINDIR}"
         "/prefix/${MOXTEL_BUNDLE_INSTALL_DIR}/${MOXTEL_BUNDLE_PROGRAM_SUBDIR}")
    install(CODE "
      set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(REMOVE \"\${link}\")
      message(STATUS \"Installing: \${link} -> ${to_bundle}/${name}\")
      file(CREATE_LINK \"${to_bundle}/${name}\" \"\${link}\" SYMBOLIC)")
  endif()
endfunction()
