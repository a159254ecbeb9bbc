# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# The platform's exploit mitigations for our own code, as Debian builds its packages and as the
# OpenSSF compiler hardening guide recommends: a stack protector and stack clash probes,
# control-flow protection on x86, fortified C library calls, bounds-checked standard containers,
# format-string faults as errors, a position-independent executable, and a relocation table that
# is read-only once the program has started. Qt and OpenSSL come hardened from Debian already.
#
# The flags go in front of the ones a packager passes (CXXFLAGS and CPPFLAGS, LDFLAGS), so that
# the packager's are kept and win where the two disagree. CMake reads CXXFLAGS and LDFLAGS itself
# and CPPFLAGS not at all, so CPPFLAGS is read here; CFLAGS is for C, which this project has none
# of.
option(DYNDESK_HARDENING "Build with the platform's exploit mitigations" ON)

set(DYNDESK_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING
    "Preprocessor flags for our own code (CPPFLAGS at the first configure)")
set(packager_cxxflags "${DYNDESK_CPPFLAGS} ${CMAKE_CXX_FLAGS}")

set(hardening_compile)
set(hardening_link)
if(DYNDESK_HARDENING)
  list(APPEND hardening_compile -fstack-protector-strong -fstack-clash-protection
       -D_GLIBCXX_ASSERTIONS -Wformat -Werror=format-security)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
    list(APPEND hardening_compile -fcf-protection)
  endif()
  list(APPEND hardening_link -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)

  # _FORTIFY_SOURCE checks only what the optimiser can see, and glibc warns without optimisation,
  # so it is left to the optimised build types. A packager's own level is kept as it is. The
  # sanitizer builds leave it out: the fortified calls (__memcpy_chk …) go past AddressSanitizer's
  # interceptors, so an overflow there would end in glibc's abort instead of the sanitizer's report.
  # DYNDESK_HARDENING_FORTIFY tells the installed binary's test whether to expect fortified calls.
  set(DYNDESK_HARDENING_FORTIFY OFF)
  if(packager_cxxflags MATCHES "-D *_FORTIFY_SOURCE=[1-9]")
    set(DYNDESK_HARDENING_FORTIFY ON)
  elseif(NOT DYNDESK_SANITIZE AND NOT DYNDESK_FUZZ
         AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    add_compile_definitions(_FORTIFY_SOURCE=2)
    set(DYNDESK_HARDENING_FORTIFY ON)
  endif()

  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()

list(JOIN hardening_compile " " hardening_compile)
list(JOIN hardening_link " " hardening_link)
set(CMAKE_CXX_FLAGS "${hardening_compile} ${DYNDESK_CPPFLAGS} ${CMAKE_CXX_FLAGS}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS "${hardening_link} ${CMAKE_${kind}_LINKER_FLAGS}")
endforeach()
