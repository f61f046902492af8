# VORANTEL_SANITIZE: sanitizers every target is built with, e.g. "address,undefined" (empty: none).
# Any report stops the program (no recovery), so a test with one fails. Warnings stay errors, but
# one (below).
set(VORANTEL_SANITIZE "" CACHE STRING "Sanitizers of the whole build, e.g. address,undefined")

if(VORANTEL_SANITIZE)
  add_compile_options(-fsanitize=${VORANTEL_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VORANTEL_SANITIZE})
  # The instrumentation makes g++ 12 see uninitialised members in <regex>'s own state objects
  # (std::function inside _State): a false -Wmaybe-uninitialized, the one warning not kept an error.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
endif()
