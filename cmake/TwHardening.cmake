# Every library and program is built as Debian hardens its packages: a strong
# stack protector, fortified C library calls, stack-clash and control-flow
# protection, and full RELRO with immediate binding (the relocation tables
# become read-only before any code of ours runs).
add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat
                    -Werror=format-security)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  add_compile_options(-fcf-protection)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)

# The fortified calls need optimisation (the C library's headers warn, and
# warnings are errors, without it): the Debug trees, among them the sanitizer
# trees, go without them, as does any file compiled with -O0 (tests/).
set(TW_FORTIFIED OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(TW_FORTIFIED ON)
  add_compile_definitions(_FORTIFY_SOURCE=2)
endif()
