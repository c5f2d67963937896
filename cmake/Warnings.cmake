# Warnings and sanitizers in one place: every target of ours links
# cantorello_options.
add_library(cantorello_options INTERFACE)
target_compile_options(cantorello_options INTERFACE
  $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wall -Wextra -Wno-unused-parameter>
  $<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:-Wall -Wextra -Wno-unused-parameter>)
if(CANTORELLO_WERROR)
  target_compile_options(cantorello_options INTERFACE -Werror)
endif()
if(CANTORELLO_SANITIZE)
  target_compile_options(cantorello_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(cantorello_options INTERFACE -fsanitize=address,undefined)
endif()
# ThreadSanitizer, for hunting races between the engine's threads (not
# together with CANTORELLO_SANITIZE).
option(CANTORELLO_TSAN "Build with ThreadSanitizer" OFF)
if(CANTORELLO_TSAN)
  target_compile_options(cantorello_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(cantorello_options INTERFACE -fsanitize=thread)
endif()
