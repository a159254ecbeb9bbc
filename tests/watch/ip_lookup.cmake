# Tests of the public address lookup, included by tests/watch/CMakeLists.txt.
if(TARGET dyndesk_testsupport)
  dyndesk_add_test(ip_lookup_test SOURCES ip_lookup_test.cpp LIBS dyndesk_watch dyndesk_testsupport)
  target_compile_definitions(ip_lookup_test PRIVATE DYNDESK_ECHO_HOST="${ECHO_HOST}")
endif()
