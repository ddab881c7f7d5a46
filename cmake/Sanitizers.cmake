# VORNA_SANITIZE=address builds everything with AddressSanitizer and UBSan,
# VORNA_SANITIZE=thread with ThreadSanitizer.
if(VORNA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VORNA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VORNA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VORNA_SANITIZE must be empty, address or thread")
endif()
