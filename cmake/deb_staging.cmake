# Run by CPack after the install rules have filled its staging tree, before
# the Debian package is made of it: the program stripped, the manual page
# compressed, and the package's documentation (the user's manual, copyright,
# change log) added. Compressed with gzip -9n, as Debian wants: best
# compression, no name or time stamp in the header, so that the same sources
# give the same package.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(source ${CPACK_PROGONKA_SOURCE_DIR})
set(doc ${root}/share/doc/progonka)

function(compress file)
  execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

execute_process(COMMAND ${CPACK_PROGONKA_STRIP} --remove-section=.comment --remove-section=.note
                        ${root}/bin/progonka COMMAND_ERROR_IS_FATAL ANY)
compress(${root}/share/man/man1/progonka.1)
file(MAKE_DIRECTORY ${doc})
# The README's user's manual with its Linux paragraphs (tools/user_manual.py).
find_program(python NAMES python3 REQUIRED)
execute_process(COMMAND ${python} ${source}/tools/user_manual.py linux
                        --version ${CPACK_PACKAGE_VERSION} ${source}/README.md ${doc}/README.md
                COMMAND_ERROR_IS_FATAL ANY)
file(COPY ${source}/packaging/copyright DESTINATION ${doc})
file(COPY_FILE ${source}/packaging/changelog ${doc}/changelog)
compress(${doc}/changelog)

# The permissions of Debian's packages, whatever the umask and the permissions
# of the checked-out sources: directories and programs rwxr-xr-x, every other
# file rw-r--r--.
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/*)
foreach(entry ${root} ${entries})
  if(IS_DIRECTORY ${entry} OR entry MATCHES "/bin/[^/]+$")
    file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
