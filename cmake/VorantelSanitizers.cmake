# VORANTEL_SANITIZE: sanitizers every target is built with, e.g. "address,undefined" (empty: none).
# Any report stops the program (no recovery), so a test with one fails. Warnings stay errors.
set(VORANTEL_SANITIZE "" CACHE STRING "Sanitizers of the whole build, e.g. address,undefined")

if(VORANTEL_SANITIZE)
  add_compile_options(-fsanitize=${VORANTEL_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VORANTEL_SANITIZE})
endif()
