# SQLCipher for the Windows builds, made from Debian's source packages by
# scripts/build-sqlcipher-windows.sh at build time and imported as a static library, so that db/
# links it the way the Linux build links pkg-config's sqlcipher.

set(KELVARA_SQLCIPHER_SOURCES_DIR "${CMAKE_BINARY_DIR}/sqlcipher-sources" CACHE PATH
    "Unpacked SQLCipher and libtomcrypt sources and the amalgamation, shareable between builds")
set(_prefix "${CMAKE_BINARY_DIR}/sqlcipher")
set(_script "${PROJECT_SOURCE_DIR}/scripts/build-sqlcipher-windows.sh")
set(_library "${_prefix}/lib/libsqlcipher.a")

# The imported target's include folder must exist when the build is generated.
file(MAKE_DIRECTORY "${_prefix}/include")

add_custom_command(
  OUTPUT "${_library}" "${_prefix}/include/sqlite3.h"
  COMMAND bash "${_script}" --host "${KELVARA_MINGW_HOST}" --sources "${KELVARA_SQLCIPHER_SOURCES_DIR}"
          --prefix "${_prefix}"
  DEPENDS "${_script}" "${PROJECT_SOURCE_DIR}/scripts/sqlcipher-windows/win-randomness.patch"
  COMMENT "SQLCipher for ${KELVARA_MINGW_HOST}"
  VERBATIM)
add_custom_target(kelvara_sqlcipher_build DEPENDS "${_library}")

add_library(SqlCipher::SqlCipher STATIC IMPORTED GLOBAL)
set_target_properties(SqlCipher::SqlCipher PROPERTIES
  IMPORTED_LOCATION "${_library}"
  INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include"
  # BCryptGenRandom seeds SQLite's randomness.
  INTERFACE_LINK_LIBRARIES bcrypt)
add_dependencies(SqlCipher::SqlCipher kelvara_sqlcipher_build)
