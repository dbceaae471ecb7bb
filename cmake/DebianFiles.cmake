# Run by CPack on the staged package tree before it is packed (see
# Packaging.cmake): strips the programs and the library the way dh_strip
# does, and adds /usr/share/doc/bmpview/{copyright,changelog.gz} and, when
# packaging/lintian-overrides exists, the lintian overrides (lintian finds
# nothing to report today, so there is none).
# Without dpkg-shlibdeps CPack would only warn and pack the viewer with no
# Depends line: it would install and then fail to start for want of its GL
# libraries. No package rather than that one.
cmake_policy(SET CMP0109 NEW)  # a program must be executable, as for CPack
find_program(IMAGECODEC_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT IMAGECODEC_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps not found (Debian package dpkg-dev): it works out the package's "
                      "Depends line, and no package is built without one. Install it with "
                      "scripts/install-deps.sh package, or use scripts/package.sh.")
endif()

set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
if(NOT IS_DIRECTORY "${usr}/bin")
  message(FATAL_ERROR "DebianFiles.cmake: no staged tree at ${usr}")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "DebianFiles.cmake: '${command}' failed")
  endif()
endfunction()

# The .comment and .note sections only name the compiler; deterministic
# archives carry no time stamps or owners.
file(GLOB programs "${usr}/bin/*")
foreach(program IN LISTS programs)
  run("${CPACK_IMAGECODEC_STRIP}" --remove-section=.comment --remove-section=.note "${program}")
endforeach()
file(GLOB archives "${usr}/${CPACK_IMAGECODEC_LIBDIR}/*.a")
foreach(archive IN LISTS archives)
  run("${CPACK_IMAGECODEC_STRIP}" --strip-debug --remove-section=.comment --remove-section=.note
      --enable-deterministic-archives "${archive}")
endforeach()

# (file(INSTALL) would put the files under $DESTDIR, which CPack has set.)
set(doc "${usr}/share/doc/bmpview")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_IMAGECODEC_PACKAGING_DIR}/copyright" "${doc}/copyright")
# -n: no name or time stamp inside, so that two builds give the same bytes.
execute_process(COMMAND "${CPACK_IMAGECODEC_GZIP}" -9 -n -c "${CPACK_IMAGECODEC_PACKAGING_DIR}/changelog"
                OUTPUT_FILE "${doc}/changelog.gz" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "DebianFiles.cmake: cannot compress the changelog")
endif()
set(files "${doc}/copyright" "${doc}/changelog.gz")
if(EXISTS "${CPACK_IMAGECODEC_PACKAGING_DIR}/lintian-overrides")
  set(overrides "${usr}/share/lintian/overrides")
  file(MAKE_DIRECTORY "${overrides}")
  file(COPY_FILE "${CPACK_IMAGECODEC_PACKAGING_DIR}/lintian-overrides" "${overrides}/bmpview")
  list(APPEND files "${overrides}/bmpview")
endif()
file(CHMOD ${files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
